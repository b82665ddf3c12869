#include "imageio/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "hostsim/regular_file.h"
#include "imageio/image_codecs.h"
#include "imageio/image_memory.h"
#include "imageio/temporary_file.h"
#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"

#if defined(_WIN32)
#include <io.h>

#include "hostsim/windows_text.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace stratova::cli {

namespace {

FilePtr openStream(const std::string& path, const char* mode) {
#if defined(_WIN32)
  // Any characters, through the UTF-16 name.
  return FilePtr(_wfopen(hostsim::widen(path).c_str(), hostsim::widen(mode).c_str()), std::fclose);
#else
  return FilePtr(std::fopen(path.c_str(), mode), std::fclose);
#endif
}

}  // namespace

// Opens a file; errors name it as `shownAs` (the path the user gave, not a temporary one).
FilePtr openFile(const std::string& path, const char* mode, const std::string& shownAs) {
  FilePtr file = openStream(path, mode);
  if (file == nullptr) throw UsageError(shownAs + ": cannot open: " + std::strerror(errno));
  return file;
}

namespace {

FilePtr streamOf(const TemporaryFile& file) {
#if defined(_WIN32)
  const int fd = _dup(file.descriptor());
  FILE* stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (stream == nullptr && fd >= 0) _close(fd);
#else
  const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr && fd >= 0) ::close(fd);
#endif
  return FilePtr(stream, std::fclose);
}

}  // namespace

FileWriter::FileWriter(const TemporaryFile& file, const std::string& shownAs)
    : file_(streamOf(file)), shownAs_(shownAs) {
  if (file_ == nullptr) throw RenderError(shownAs + ": cannot write: " + std::strerror(errno));
}

bool FileWriter::check(bool ok) {
  if (!ok && error_ == 0) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

void FileWriter::throwFailure() const {
  throw RenderError(shownAs_ + ": cannot write: " + std::strerror(error_));
}

void FileWriter::close() {
  check(std::fflush(file_.get()) == 0);
  check(std::fclose(file_.release()) == 0);
  if (failed()) throwFailure();
}

void quantizedRow(const ImageRows& image, int y, int bits, std::vector<float>& floats, unsigned char* out) {
  if (bits == 8 && image.fill8) {
    image.fill8(y, out);
    return;
  }
  floats.resize(static_cast<size_t>(image.width) * 4);
  image.fill(y, floats.data());
  if (bits == 8) {
    for (const float f : floats) *out++ = static_cast<unsigned char>(quantizeChannel(f, 255.0));
    return;
  }
  for (const float f : floats) {
    const uint16_t v = quantizeChannel(f, 65535.0);
    std::memcpy(out, &v, 2);
    out += 2;
  }
}

ImageRows rowsOf(const FileImage& image) {
  return {image.width,
          image.height,
          [&image](int y, float* rgba) {
            const size_t rowFloats = static_cast<size_t>(image.width) * 4;
            std::copy_n(image.rgba.data() + rowFloats * static_cast<size_t>(y), rowFloats, rgba);
          },
          {}};
}

namespace {

bool isPngSignature(const unsigned char* bytes) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return std::memcmp(bytes, kSignature, 8) == 0;
}

std::string lowerExtension(const std::string& path) {
  std::string ext = utf8Of(pathFromUtf8(path).extension());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

FileFormat outputFormatFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".png") return FileFormat::Png;
  if (ext == ".exr") {
    if (!openExrSupported())
      throw UsageError(path +
                       ": this build cannot write OpenEXR (there is no OpenEXR library for it); use .png");
    return FileFormat::Exr;
  }
  throw UsageError(path + ": unsupported output extension '" + ext + "' (use " +
                   imageFormatHelp().outputExtensions + ")");
}

namespace {

// Opens an image file and tells its format by its first bytes; a PNG file is left open after its
// signature, an OpenEXR one closed (its library opens it again).
FileFormat openImage(const std::string& path, FilePtr& file) {
  if (const std::string problem = hostsim::notARegularFile(path); !problem.empty())
    throw UsageError(path + ": " + problem);
  file = openFile(path, "rb", path);
  unsigned char signature[8] = {};
  const size_t n = std::fread(signature, 1, sizeof signature, file.get());
  if (n == 8 && isPngSignature(signature)) return FileFormat::Png;
  if (n >= 4 && signature[0] == 0x76 && signature[1] == 0x2f && signature[2] == 0x31 &&
      signature[3] == 0x01) {
    file.reset();
    return FileFormat::Exr;
  }
  throw UsageError(path + ": not a PNG or OpenEXR image");
}

}  // namespace

void readImageFile(const std::string& path, DecodedRows& rows) {
  FilePtr file(nullptr, std::fclose);
  if (openImage(path, file) == FileFormat::Png) {
    readPng(path, file.get(), rows);
  } else {
    readExr(path, rows);
  }
}

namespace {

// The rows as floats in [0, 1] for integer samples, appended to a FileImage.
class FloatRows final : public DecodedRows {
 public:
  using DecodedRows::DecodedRows;
  void start(const std::string& path, int width, int height) override {
    checkImageMemory(path, width, height, decodedImageBytes(width, height), memoryLimit());
    image.width = width;
    image.height = height;
    // Reserved, not filled: memory is taken as the rows arrive.
    image.rgba.reserve(static_cast<size_t>(width) * height * 4);
  }
  void row(int, SampleType type, const void* rgba) override {
    const size_t channels = static_cast<size_t>(image.width) * 4;
    if (type == SampleType::Float) {
      const auto* v = static_cast<const float*>(rgba);
      image.rgba.insert(image.rgba.end(), v, v + channels);
    } else if (type == SampleType::Uint16) {
      const auto* v = static_cast<const uint16_t*>(rgba);
      for (size_t i = 0; i < channels; ++i) image.rgba.push_back(static_cast<float>(v[i] / 65535.0));
    } else {
      const auto* v = static_cast<const unsigned char*>(rgba);
      for (size_t i = 0; i < channels; ++i) image.rgba.push_back(static_cast<float>(v[i] / 255.0));
    }
  }
  FileImage image;
};

}  // namespace

FileImage readImageFile(const std::string& path, uint64_t memoryLimit) {
  FloatRows rows(memoryLimit);
  readImageFile(path, rows);
  return std::move(rows.image);
}

ImageHeader readImageHeader(const std::string& path) {
  FilePtr file(nullptr, std::fclose);
  if (openImage(path, file) == FileFormat::Png) return readPngHeader(path, file.get());
  return readExrHeader(path);
}

void writeImageFile(const std::string& path, const ImageRows& image, int bits) {
  const FileFormat format = outputFormatFor(path);
  TemporaryFile temporary(path);
  if (format == FileFormat::Png) {
    writePng(temporary, path, image, bits);
  } else {
    writeExr(temporary, path, image, bits);
  }
  temporary.commit();
}

}  // namespace stratova::cli
