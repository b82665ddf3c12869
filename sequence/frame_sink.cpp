#include "sequence/frame_sink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "imageio/file_pixels.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/temporary_file.h"
#include "imageio/tool_errors.h"
#include "imageio/utf8_path.h"
#include "sequence/video_sink.h"

namespace stratova::cli {

namespace {

// Numbered image files, each written under a temporary name and renamed into place.
class ImageFileSink : public FrameSink {
 public:
  explicit ImageFileSink(const SinkSettings& settings) : settings_(settings) {}
  std::string write(long frame, const hostsim::HostImage& image) override {
    const std::string path = fileOfFrame(settings_.output, settings_.naming, frame);
    writeImageFile(path, fileRowsOf(image, settings_.premultiplied), settings_.bitsPerChannel);
    return path;
  }

 private:
  SinkSettings settings_;
};

// Refuses, before any frame renders, an output that cannot be written: a folder under its name, a name the
// system refuses (too long, a loop of symbolic links), a folder that cannot be written into (or that is
// gone, as a deleted working folder).
void checkWritable(const std::string& file) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(pathFromUtf8(file), ec);
  if (ec && status.type() != std::filesystem::file_type::not_found)
    throw UsageError(file + ": cannot write: " + ec.message());
  if (std::filesystem::is_directory(status)) throw UsageError(file + ": cannot write: it is a folder");
  try {
    const TemporaryFile probe(file);
  } catch (const RenderError& e) {
    throw UsageError(e.what());
  }
}

}  // namespace

OutputKind outputKindFor(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".mp4") return OutputKind::Mp4;
  if (ext == ".mov") return OutputKind::Mov;
  if (ext == ".exr") return OutputKind::Exr;
  if (ext == ".png") return OutputKind::Png;
  throw UsageError(path + ": unsupported output extension '" + ext + "' (use .png, .exr, .mp4 or .mov)");
}

std::unique_ptr<FrameSink> makeFrameSink(const SinkSettings& settings) {
  const OutputKind kind = outputKindFor(settings.output);
  // The output's folder is made when missing, as for a sequence into a new folder.
  const std::filesystem::path folder = pathFromUtf8(settings.output).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) throw UsageError(settings.output + ": cannot make its folder: " + ec.message());
  }
  checkWritable(isVideo(kind) ? settings.output : framePath(settings.output, 0));
  if (isVideo(kind)) return makeVideoSink(settings);
  return std::make_unique<ImageFileSink>(settings);
}

}  // namespace stratova::cli
