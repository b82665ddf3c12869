// PNG with libpng (8 and 16 bits per channel) and OpenEXR with the OpenEXR library (read in each channel's
// own type, written as half or float).
#include <Iex.h>
#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imageio/image_codecs.h"
#include "imageio/tool_errors.h"

namespace stratova::cli {

namespace {

// --- PNG ---------------------------------------------------------------------------------------------
// libpng reports errors by longjmp; the two functions that may be jumped out of touch no C++ object whose
// state matters after the jump.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[256] = "";
};

void pngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "%s", message);
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

struct PngLayout {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0;    // after expansion: 8 or 16
  int storedBits = 0;  // bits per pixel as the file stores them
  bool interlaced = false;
  size_t rowBytes = 0;
};

// Limits on what libpng itself allocates: no ancillary chunk (text, colour profile, ...) may claim more
// than this, nor may a file carry more than this many of them.
constexpr png_alloc_size_t kMaxPngChunkBytes = 16 * 1024 * 1024;
constexpr png_uint_32 kMaxPngAncillaryChunks = 1000;

bool pngReadHeader(PngReadState* s, FILE* file, PngLayout* layout) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_init_io(s->png, file);
  png_set_sig_bytes(s->png, 8);
  // Sides one past the host's limit still reach our own check, which names the limit.
  png_set_user_limits(s->png, kMaxImageSide + 1, kMaxImageSide + 1);
  png_set_chunk_malloc_max(s->png, kMaxPngChunkBytes);
  png_set_chunk_cache_max(s->png, kMaxPngAncillaryChunks);
  // libpng only warns about an oversized ancillary chunk, then allocates for it anyway: such a file is
  // refused instead.
  png_set_benign_errors(s->png, 0);
  png_read_info(s->png, s->info);
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(s->png, s->info, &layout->width, &layout->height, &bitDepth, &colorType, &interlace, nullptr,
               nullptr);
  layout->storedBits = bitDepth * png_get_channels(s->png, s->info);
  layout->interlaced = interlace != PNG_INTERLACE_NONE;
  if (layout->width > kMaxImageSide || layout->height > kMaxImageSide) return true;  // refused by the caller
  png_set_expand(s->png);
  png_set_gray_to_rgb(s->png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(s->png, s->info, PNG_INFO_tRNS))
    png_set_add_alpha(s->png, bitDepth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
  if (bitDepth == 16) png_set_swap(s->png);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  layout->bitDepth = png_get_bit_depth(s->png, s->info);
  layout->rowBytes = png_get_rowbytes(s->png, s->info);
  return true;
}

bool pngReadRows(PngReadState* s, png_bytep* rows) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_image(s->png, rows);
  png_read_end(s->png, nullptr);
  return true;
}

// Reads the next row of a non-interlaced image into `row`.
bool pngReadRow(PngReadState* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_row(s->png, row, nullptr);
  return true;
}

bool pngReadEnd(PngReadState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_end(s->png, nullptr);
  return true;
}

// The bytes left in the file after the header, where the compressed pixels must be.
uint64_t bytesLeft(FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return UINT64_MAX;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end > here ? static_cast<uint64_t>(end - here) : 0;
}

// A libpng reader that is destroyed with its owner.
struct PngReader {
  PngReadState state;
  PngReader() {
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  }
  ~PngReader() { png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

// Reads the header and refuses what no PNG of the host's may claim, before anything is allocated for it.
PngLayout checkedPngHeader(const std::string& path, PngReadState& state, FILE* file) {
  if (state.info == nullptr) throw UsageError(path + ": cannot read PNG: out of memory");
  PngLayout layout;
  if (!pngReadHeader(&state, file, &layout))
    throw UsageError(path + ": not a readable PNG (" + state.error + ")");
  checkImageSize(path, layout.width, layout.height);
  if (layout.rowBytes != static_cast<size_t>(layout.width) * 4 * (layout.bitDepth / 8))
    throw UsageError(path + ": unsupported PNG layout");
  // A short file cannot hold a huge picture: refuse the claim before allocating for it.
  const uint64_t storedBytes = static_cast<uint64_t>(layout.height) *
                               ((static_cast<uint64_t>(layout.width) * layout.storedBits + 7) / 8);
  const uint64_t left = bytesLeft(file);
  if (left < UINT64_MAX / kMaxDeflateRatio && storedBytes > left * kMaxDeflateRatio)
    throw UsageError(path + ": truncated or corrupt PNG (its header claims " + std::to_string(layout.width) +
                     " x " + std::to_string(layout.height) + " pixels, more than its " +
                     std::to_string(left) + " bytes of data can hold)");
  return layout;
}

}  // namespace

ImageHeader readPngHeader(const std::string& path, FILE* file) {
  PngReader reader;
  const PngLayout layout = checkedPngHeader(path, reader.state, file);
  // An interlaced image is decoded whole before it is converted.
  return {static_cast<int>(layout.width), static_cast<int>(layout.height),
          layout.interlaced ? static_cast<uint64_t>(layout.rowBytes) * layout.height : 0};
}

void readPng(const std::string& path, FILE* file, DecodedRows& rows) {
  PngReader reader;
  PngReadState& state = reader.state;
  const PngLayout layout = checkedPngHeader(path, state, file);
  rows.start(path, static_cast<int>(layout.width), static_cast<int>(layout.height));
  const SampleType type = layout.bitDepth == 16 ? SampleType::Uint16 : SampleType::Uint8;
  if (!layout.interlaced) {
    // One row at a time, each handed on as soon as it is decoded.
    std::vector<unsigned char> row(layout.rowBytes);
    for (png_uint_32 y = 0; y < layout.height; ++y) {
      if (!pngReadRow(&state, row.data()))
        throw UsageError(path + ": truncated or corrupt PNG (" + state.error + ")");
      rows.row(static_cast<int>(y), type, row.data());
    }
    if (!pngReadEnd(&state)) throw UsageError(path + ": truncated or corrupt PNG (" + state.error + ")");
    return;
  }

  // Interlaced: every pass touches every row, so the whole image is decoded first.
  std::vector<unsigned char> bytes(layout.rowBytes * layout.height);
  std::vector<png_bytep> pointers(layout.height);
  for (png_uint_32 y = 0; y < layout.height; ++y) pointers[y] = bytes.data() + y * layout.rowBytes;
  if (!pngReadRows(&state, pointers.data()))
    throw UsageError(path + ": truncated or corrupt PNG (" + state.error + ")");
  for (png_uint_32 y = 0; y < layout.height; ++y) rows.row(static_cast<int>(y), type, pointers[y]);
}

namespace {

struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[256] = "";
};

// The bytes go through the FileWriter, which keeps the system's reason for a failed write.
void pngWriteData(png_structp png, png_bytep data, size_t size) {
  if (!static_cast<FileWriter*>(png_get_io_ptr(png))->write(data, size)) pngError(png, "write failed");
}
void pngFlush(png_structp) {}

// The header, then the rows one by one: each step may be jumped out of, and touches no C++ object.
bool pngWriteHeader(PngWriteState* s, FileWriter* file, png_uint_32 width, png_uint_32 height, int bitDepth) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, file, pngWriteData, pngFlush);
  png_set_IHDR(s->png, s->info, width, height, bitDepth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Rendered frames are written at speed: every row with the "sub" filter and run-length deflate. That
  // is several times faster than libpng's default (a filter tried per row and deflate level 6), for
  // files a few per cent larger on the rendered frames of an extrusion.
  png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_strategy(s->png, Z_RLE);
  png_set_compression_level(s->png, 1);
  png_write_info(s->png, s->info);
  if (bitDepth == 16) png_set_swap(s->png);
  return true;
}

bool pngWriteRow(PngWriteState* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_row(s->png, row);
  return true;
}

bool pngWriteEnd(PngWriteState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_end(s->png, nullptr);
  return true;
}

}  // namespace

void writePng(const TemporaryFile& temporary, const std::string& target, const ImageRows& image, int bits) {
  const int bitDepth = bits == 8 ? 8 : 16;
  std::vector<float> floats;
  std::vector<unsigned char> bytes(static_cast<size_t>(image.width) * 4 * (bitDepth / 8));

  FileWriter file(temporary, target);
  PngWriteState state;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  struct Cleanup {
    PngWriteState& s;
    ~Cleanup() { png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr); }
  } cleanup{state};
  if (state.info == nullptr) throw RenderError(target + ": cannot write PNG: out of memory");
  const auto fail = [&] {
    if (file.failed()) file.throwFailure();
    throw RenderError(target + ": cannot write PNG (" + state.error + ")");
  };
  if (!pngWriteHeader(&state, &file, image.width, image.height, bitDepth)) fail();
  for (int y = 0; y < image.height; ++y) {
    quantizedRow(image, y, bitDepth, floats, bytes.data());
    if (!pngWriteRow(&state, bytes.data())) fail();
  }
  if (!pngWriteEnd(&state)) fail();
  file.close();
}

// --- OpenEXR -----------------------------------------------------------------------------------------
namespace {

// The data window's sides, refused when they are not the host's.
std::pair<long long, long long> checkedExrSize(const std::string& path, const Imath::Box2i& window) {
  const long long width = static_cast<long long>(window.max.x) - window.min.x + 1;
  const long long height = static_cast<long long>(window.max.y) - window.min.y + 1;
  checkImageSize(path, width, height);
  return {width, height};
}

// Where a file's R, G, B and A come from: its colour channels (any of R, G and B; a file of alpha alone is
// a black matte), its luminance alone (grey), or luminance with subsampled chroma, which only OpenEXR's
// RGBA interface turns into colour, in halves, as such files store it.
enum class ExrColour { Rgb, Luminance, LuminanceChroma };

ExrColour exrColourOf(const std::string& path, const Imf::ChannelList& channels) {
  const auto has = [&](const char* name) { return channels.findChannel(name) != nullptr; };
  if (has("R") || has("G") || has("B")) return ExrColour::Rgb;
  if (has("RY") || has("BY")) return ExrColour::LuminanceChroma;
  if (has("Y")) return ExrColour::Luminance;
  if (has("A")) return ExrColour::Rgb;
  std::string names;
  auto c = channels.begin();
  for (int shown = 0; c != channels.end() && shown < 6; ++c, ++shown)
    names += (shown > 0 ? ", " : "") + std::string(c.name());
  if (c != channels.end()) names += ", ...";
  throw UsageError(path + ": the image has no R, G, B, Y or A channel to read" +
                   (names.empty() ? std::string() : " (its channels: " + names + ")"));
}

// The bytes of one pixel of every channel the file holds, as its scan lines store them.
uint64_t exrBytesPerPixel(const Imf::ChannelList& channels) {
  uint64_t bytes = 0;
  for (auto c = channels.begin(); c != channels.end(); ++c) bytes += c.channel().type == Imf::HALF ? 2 : 4;
  return bytes;
}

// Refuses a NaN or infinite value in row y of R, G, B, A floats, naming the first pixel that holds one.
void checkFinite(const std::string& path, const float* rgba, long long width, long long y) {
  for (long long i = 0; i < width * 4; ++i) {
    if (std::isfinite(rgba[i])) continue;
    throw UsageError(path + ": pixel (" + std::to_string(i / 4) + ", " + std::to_string(y) + ") holds " +
                     (std::isnan(rgba[i]) ? "NaN" : "an infinite value") +
                     "; only finite values can be rendered");
  }
}

// Reads the file's rows y0 ... y0 + count - 1 into the first rows of `band`, R, G, B, A floats a pixel.
// Every channel is read in its own type and converted by the library: float channels bit for bit, half
// ones exactly, unsigned integers to the nearest float. Missing colour channels are 0, missing alpha 1;
// luminance is read into red and copied into green and blue.
void readExrBand(Imf::InputFile& file, ExrColour colour, const Imath::Box2i& window, int y0, int count,
                 float* band) {
  const Imath::Box2i rows({window.min.x, y0}, {window.max.x, y0 + count - 1});
  const size_t width = static_cast<size_t>(window.max.x - window.min.x) + 1;
  const bool grey = colour == ExrColour::Luminance;
  const char* names[4] = {grey ? "Y" : "R", grey ? nullptr : "G", grey ? nullptr : "B", "A"};
  Imf::FrameBuffer frame;
  for (int c = 0; c < 4; ++c)
    if (names[c] != nullptr)
      frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, band + c, rows, 4 * sizeof(float),
                                              4 * sizeof(float) * width, 1, 1, c == 3 ? 1.0 : 0.0));
  file.setFrameBuffer(frame);
  file.readPixels(y0, y0 + count - 1);
  if (grey)
    for (size_t i = 0; i < width * static_cast<size_t>(count); ++i)
      band[4 * i + 1] = band[4 * i + 2] = band[4 * i];
}

// The same through the library's RGBA interface, which turns luminance and subsampled chroma into colour
// in `halves`, a band of the image's width.
void readExrChromaBand(Imf::RgbaInputFile& file, Imf::Array2D<Imf::Rgba>& halves, const Imath::Box2i& window,
                       int y0, int count, float* band) {
  const long width = halves.width();
  // The frame buffer's origin placed so that file row y0 lands in the band's first row.
  file.setFrameBuffer(&halves[0][0] - window.min.x - static_cast<ptrdiff_t>(y0) * width, 1,
                      static_cast<size_t>(width));
  file.readPixels(y0, y0 + count - 1);
  for (long i = 0; i < count * width; ++i, band += 4) {
    const Imf::Rgba& p = halves[i / width][i % width];
    band[0] = float(p.r);
    band[1] = float(p.g);
    band[2] = float(p.b);
    band[3] = float(p.a);
  }
}

}  // namespace

// OpenEXR files are read in bands of this many rows, as R, G, B, A floats.
constexpr long long kExrBandRows = 64;
// What the library itself holds while it reads, in rows of every channel of the file: its line buffers,
// compressed and not, for up to 256 rows (the most any compression groups).
constexpr uint64_t kExrLineBufferRows = 2 * 256;

ImageHeader readExrHeader(const std::string& path) {
  try {
    const Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    const auto [width, height] = checkedExrSize(path, header.dataWindow());
    // Luminance and chroma come through the library's half pixels first.
    const uint64_t bandBytesPerPixel =
        4 * sizeof(float) +
        (exrColourOf(path, header.channels()) == ExrColour::LuminanceChroma ? sizeof(Imf::Rgba) : 0);
    const uint64_t band = static_cast<uint64_t>(std::min(height, kExrBandRows));
    return {static_cast<int>(width), static_cast<int>(height),
            static_cast<uint64_t>(width) *
                (band * bandBytesPerPixel + kExrLineBufferRows * exrBytesPerPixel(header.channels()))};
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    throw UsageError(path + ": not a readable OpenEXR image (" + e.what() + ")");
  }
}

void readExr(const std::string& path, DecodedRows& rows) {
  try {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    const auto [width, height] = checkedExrSize(path, window);
    const ExrColour colour = exrColourOf(path, file.header().channels());
    rows.start(path, static_cast<int>(width), static_cast<int>(height));
    const long long band = std::min(height, kExrBandRows);
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    std::vector<float> floats(static_cast<size_t>(band) * rowFloats);
    std::unique_ptr<Imf::RgbaInputFile> chroma;
    Imf::Array2D<Imf::Rgba> halves;
    if (colour == ExrColour::LuminanceChroma) {
      chroma = std::make_unique<Imf::RgbaInputFile>(path.c_str());
      halves.resizeErase(band, width);
    }
    for (long long top = 0; top < height; top += band) {
      const int y0 = static_cast<int>(window.min.y + top);
      const int count = static_cast<int>(std::min(band, height - top));
      if (chroma) {
        readExrChromaBand(*chroma, halves, window, y0, count, floats.data());
      } else {
        readExrBand(file, colour, window, y0, count, floats.data());
      }
      for (int y = 0; y < count; ++y) {
        const float* row = floats.data() + static_cast<size_t>(y) * rowFloats;
        checkFinite(path, row, width, top + y);
        rows.row(static_cast<int>(top + y), SampleType::Float, row);
      }
    }
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    throw UsageError(path + ": not a readable OpenEXR image (" + e.what() + ")");
  }
}

namespace {

// The OpenEXR library's output through a FileWriter. The library writes the file's offset table when the
// OutputFile is destroyed and ignores any error there: the writer keeps it for close() to report. The first
// failure is thrown to stop the writing; after it every step does nothing, as the destructor's may not throw.
class ExrFileStream : public Imf::OStream {
 public:
  ExrFileStream(const TemporaryFile& temporary, const std::string& target)
      : Imf::OStream(target.c_str()), file_(temporary, target) {}
  void write(const char c[], int n) override {
    if (!file_.failed() && !file_.write(c, static_cast<size_t>(n))) throw Iex::IoExc("write failed");
  }
  uint64_t tellp() override {
    const off_t at = file_.failed() ? 0 : ftello(file_.file());
    return at > 0 ? static_cast<uint64_t>(at) : 0;
  }
  void seekp(uint64_t pos) override {
    if (!file_.failed() && !file_.check(fseeko(file_.file(), static_cast<off_t>(pos), SEEK_SET) == 0))
      throw Iex::IoExc("seek failed");
  }
  FileWriter& file() { return file_; }

 private:
  FileWriter file_;
};

}  // namespace

// PNG rows are written one at a time; an OpenEXR file is written from the whole image, as floats or halves.
uint64_t imageWritingBytes(FileFormat format, int width, int height, int bits) {
  if (format == FileFormat::Png) return 0;
  return uint64_t(width) * uint64_t(height) * 4 * (bits == 32 ? sizeof(float) : sizeof(half));
}

void writeExr(const TemporaryFile& temporary, const std::string& target, const ImageRows& image, int bits) {
  ExrFileStream stream(temporary, target);
  try {
    Imf::Header header(image.width, image.height);
    const Imf::PixelType type = bits == 32 ? Imf::FLOAT : Imf::HALF;
    const char* names[4] = {"R", "G", "B", "A"};
    for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
    const size_t channels = static_cast<size_t>(image.width) * 4;
    std::vector<float> floats(type == Imf::FLOAT ? channels * image.height : channels);
    std::vector<half> halves(type == Imf::FLOAT ? 0 : channels * image.height);
    for (int y = 0; y < image.height; ++y) {
      float* row = type == Imf::FLOAT ? floats.data() + channels * y : floats.data();
      image.fill(y, row);
      if (type == Imf::HALF)
        std::copy_n(row, channels, halves.begin() + static_cast<std::ptrdiff_t>(channels * y));
    }
    char* base =
        type == Imf::FLOAT ? reinterpret_cast<char*>(floats.data()) : reinterpret_cast<char*>(halves.data());
    const size_t size = type == Imf::FLOAT ? sizeof(float) : sizeof(half);
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c)
      frame.insert(names[c], Imf::Slice(type, base + c * size, 4 * size, 4 * size * image.width));
    Imf::OutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writePixels(image.height);
  } catch (const std::exception& e) {
    if (stream.file().failed()) stream.file().throwFailure();
    throw RenderError(target + ": cannot write OpenEXR (" + e.what() + ")");
  }
  stream.file().close();
}

}  // namespace stratova::cli
