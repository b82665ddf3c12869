#include "sequence/render_memory.h"

#include <algorithm>
#include <string>

#include "imageio/image_memory.h"

namespace stratova::cli {

namespace {

struct Size {
  uint64_t width = 0, height = 0;
  uint64_t pixels() const { return width * height; }
};

Size sizeOf(const ImageHeader& header) {
  return {static_cast<uint64_t>(header.width), static_cast<uint64_t>(header.height)};
}

// The size at 1/n resolution, as the host makes its images.
Size downsampled(Size full, int n) {
  const uint64_t k = static_cast<uint64_t>(std::max(n, 1));
  return {(full.width + k - 1) / k, (full.height + k - 1) / k};
}

uint64_t hostImageBytes(Size size, uint64_t bytesPerPixel) {
  return cli::hostImageBytes(size.width, size.height, bytesPerPixel);
}

}  // namespace

RenderMemory estimateRenderMemory(const RenderShape& shape) {
  const int n = shape.downsample;
  const uint64_t depthBytes = shape.bitsPerChannel == 32 ? 16 : shape.bitsPerChannel == 16 ? 8 : 4;
  const uint64_t frames = static_cast<uint64_t>(std::max(shape.framesInFlight, 1));
  RenderMemory m;
  m.framesInFlight = static_cast<int>(frames);

  // Files are decoded straight into the host's images at full resolution, which layers at full
  // resolution show themselves; below it a layer is a copy of every n-th pixel.
  const auto layerCopy = [&](Size full) {
    return n > 1 ? hostImageBytes(downsampled(full, n), depthBytes) : 0;
  };

  // The effect layer: its file, or a transparent layer of the composition's size.
  const Size layer = shape.input
                         ? sizeOf(*shape.input)
                         : Size{static_cast<uint64_t>(shape.compW), static_cast<uint64_t>(shape.compH)};
  const Size output = downsampled(layer, n);
  if (shape.input) {
    m.files += hostImageBytes(layer, depthBytes) + shape.input->readingBytes;
    m.hostImages += layerCopy(layer);  // the effect's input, kept
  } else {
    m.hostImages += hostImageBytes(output, depthBytes);
  }
  m.hostImages += (frames + 1) * hostImageBytes(output, depthBytes);  // outputs rendering, and one written

  // What the module extrudes: the source layer's image, or the effect's own input.
  Size extruded = output;
  if (shape.source) {
    const Size source = sizeOf(*shape.source);
    const uint64_t decoded = hostImageBytes(source, depthBytes);
    extruded = downsampled(source, n);
    if (shape.sourceIsSequence) {
      // The first file, kept for the sequence's size and shown as the footage; then a file and its layer
      // for every frame in flight.
      m.files += decoded + frames * (decoded + shape.source->readingBytes);
      m.hostImages += frames * layerCopy(source);
    } else {
      m.files += decoded + shape.source->readingBytes;
      m.hostImages += layerCopy(source);
    }
  }
  // A CPU frame is cast in bands of 16 rows, 4 floats a pixel, each freed once written: at most one band on
  // every render thread and every frame's own thread at once, and never more than the frames themselves.
  const uint64_t bandFloats = 16 * 16 * output.width;
  const uint64_t bands =
      std::min(static_cast<uint64_t>(std::max(shape.renderThreads, 1) + frames) * bandFloats,
               frames * 16 * output.pixels());
  const uint64_t field = 4 * extruded.pixels();  // the bevel's distance field, one float a pixel
  // The caster's tables: a byte per tile and slice (at most one per output pixel) and the source's block
  // tables, under half a byte per pixel.
  const uint64_t tables = output.pixels() + extruded.pixels() / 2;
  // A frame for the GPU is staged as floats: the source uploaded and the frame read back, one frame at a
  // time.
  const uint64_t staging = 16 * extruded.pixels() + 16 * output.pixels();
  m.module = bands + frames * (field + tables) + (shape.gpuMayRun ? staging : 0);
  if (shape.gpu) m.gpuBuffers = staging + field;

  if (isVideo(shape.output)) {
    m.writing = output.pixels() * (shape.bitsPerChannel > 8 ? 8 : 4);
  } else {
    m.writing = imageWritingBytes(shape.output == OutputKind::Exr ? FileFormat::Exr : FileFormat::Png,
                                  static_cast<int>(output.width), static_cast<int>(output.height),
                                  shape.bitsPerChannel);
  }
  return m;
}

void checkRenderMemory(const RenderMemory& m, uint64_t limit) {
  if (m.total() <= limit) return;
  std::string parts = "decoded files " + mebibytes(m.files) + ", the host's images " +
                      mebibytes(m.hostImages) + ", the module's buffers " + mebibytes(m.module) + " for " +
                      std::to_string(m.framesInFlight) +
                      (m.framesInFlight == 1 ? " frame in flight" : " frames in flight");
  if (m.gpuBuffers > 0) parts += ", GPU buffers " + mebibytes(m.gpuBuffers);
  if (m.writing > 0) parts += ", writing " + mebibytes(m.writing);
  throw MemoryLimitError("the render needs " + mebibytes(m.total()) + " of images (" + parts +
                         "), more than the memory limit of " + mebibytes(limit));
}

}  // namespace stratova::cli
