#include "serve/preview_session.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "imageio/cleanup_on_signal.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"
#include "scene/scene_file.h"
#include "scene/scene_project.h"
#include "scene/scene_writer.h"
#include "sequence/frame_sink.h"
#include "sequence/render_memory.h"
#include "sequence/sequence_renderer.h"
#include "serve/controls_json.h"

namespace stratova::cli {

namespace {

// A folder only this user can enter, for the uploads and the frames being encoded.
std::string makePrivateFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stratova-preview-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw RenderError("cannot make a private temporary folder");
  return pattern;
}

// Writes `bytes` into a new file, or throws RenderError with the system's reason, leaving nothing of it.
void writeNewFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  for (size_t written = 0; fd >= 0 && error == 0 && written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0)
      written += static_cast<size_t>(n);
    else if (n == 0)
      error = ENOSPC;
    else if (errno != EINTR)
      error = errno;
  }
  if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return;
  std::error_code ignored;
  if (fd >= 0) std::filesystem::remove(path, ignored);
  throw RenderError(std::string("cannot keep the uploaded file: ") + std::strerror(error));
}

// Numbered source files, read frame by frame, unless the scene takes the name as written.
bool numberedSource(const Scene& scene) {
  return !scene.sourceStill && hasFramePlaceholder(scene.source);
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw RenderError("cannot read back the frame just written");
  return bytes.str();
}

}  // namespace

PreviewSession::PreviewSession(const PreviewSettings& settings) : settings_(settings) {
  if (!settings.sceneFile.empty()) {
    scene_ = readSceneFile(settings.sceneFile);
    scene_.file.clear();  // the page edits a copy; its saved text names no file of its own
  }
  // Absolute paths, so that the saved scene renders from any folder.
  const auto absolute = [](const std::string& p) {
    return p.empty() ? p : std::filesystem::absolute(p).lexically_normal().string();
  };
  scene_.input = absolute(scene_.input);
  if (!scene_.source.empty()) givenPaths_.insert(absolute(scene_.source));
  if (!settings.source.empty()) {
    // A file of that very name is a still, its name taken as written, as `stratova render` takes a
    // SOURCE: only a name with # that names no file stands for numbered frames, read as they are shown.
    std::error_code ec;
    scene_.sourceStill = hasFramePlaceholder(settings.source) && std::filesystem::exists(settings.source, ec);
    scene_.source = settings.source;
    // A bad still is refused before the page opens.
    if (!numberedSource(scene_)) readImageHeader(settings.source);
  }
  scene_.source = absolute(scene_.source);
  for (const std::string& path : {scene_.source, scene_.input})
    if (!path.empty()) givenPaths_.insert(path);
  controlsJson_ = stratova::cli::controlsJson(settings.modulePath);
  // Made under the registry's lock, so that an interrupt finds it registered or not yet there; the
  // cleanup removes it with whatever is in it.
  const auto lock = lockCleanupRegistry();
  folder_ = makePrivateFolder();
  registerTemporaryFolder(folder_);
}

PreviewSession::~PreviewSession() {
  const auto lock = lockCleanupRegistry();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  forgetTemporaryFolder(folder_);
}

void PreviewSession::removeFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

uint64_t PreviewSession::memoryLimit() const {
  return settings_.memoryLimit > 0 ? settings_.memoryLimit : defaultMemoryLimit();
}

void PreviewSession::checkMemory(const Scene& scene, int downsample, std::optional<long> frame) const {
  RenderShape shape;
  shape.sourceIsSequence = numberedSource(scene);
  if (!scene.source.empty() && (!shape.sourceIsSequence || frame))
    shape.source = readImageHeader(shape.sourceIsSequence ? framePath(scene.source, *frame) : scene.source);
  if (!scene.input.empty()) shape.input = readImageHeader(scene.input);
  shape.compW = scene.compW;
  shape.compH = scene.compH;
  shape.downsample = downsample;
  shape.bitsPerChannel = scene.bitsPerChannel;
  shape.renderThreads = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
  shape.gpuMayRun = true;  // a hardware device, when there is one
  checkRenderMemory(estimateRenderMemory(shape), memoryLimit());
}

std::string PreviewSession::sceneText(bool forSaving) const {
  const std::lock_guard lock(sceneMutex_);
  if (!forSaving) return sceneFileText(scene_);
  Scene saved = scene_;
  for (std::string* path : {&saved.source, &saved.input})
    if (const auto upload = uploadNames_.find(*path); upload != uploadNames_.end()) *path = upload->second;
  return sceneFileText(saved);
}

void PreviewSession::putScene(const std::string& text) {
  Scene scene = parseScene(text, "the scene", "/");
  const std::lock_guard lock(sceneMutex_);
  // A scene saved from this page names an upload by its file name: that is the upload again.
  for (std::string* path : {&scene.source, &scene.input})
    for (const auto& [copy, name] : uploadNames_)
      if (!path->empty() && !givenPaths_.contains(*path) &&
          std::filesystem::path(*path).filename().string() == name)
        *path = copy;
  for (const auto& [path, what] : {std::pair{scene.source, "source"}, std::pair{scene.input, "input"}})
    if (!path.empty() && !givenPaths_.contains(path))
      throw UsageError("the scene's " + std::string(what) + " " + path +
                       " is not a file given to this preview: upload it from the page, or start the preview "
                       "with it");
  // An upload is one image, whatever its name.
  if (uploadNames_.contains(scene.source)) scene.sourceStill = true;
  checkMemory(scene, 1, std::nullopt);
  scene_ = std::move(scene);
}

void PreviewSession::putSource(const std::string& bytes, const std::string& name) {
  if (bytes.size() > settings_.uploadLimit)
    throw UsageError("the uploaded file is larger than " + std::to_string(settings_.uploadLimit >> 20) +
                     " MiB");
  const bool png = bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
  const bool exr = bytes.rfind("\x76\x2f\x31\x01", 0) == 0;
  if (!png && !exr) throw UsageError("the uploaded file is not a PNG or OpenEXR image");
  const std::lock_guard lock(sceneMutex_);
  const std::string path = folder_ + "/upload-" + std::to_string(++uploads_) + (png ? ".png" : ".exr");
  writeNewFile(path, bytes);
  Scene scene = scene_;
  scene.source = path;
  scene.sourceStill = true;
  try {
    readImageHeader(path);
    checkMemory(scene, 1, std::nullopt);
  } catch (const MemoryLimitError&) {
    removeFile(path);
    throw;
  } catch (const UsageError& e) {
    removeFile(path);
    std::string reason = e.what();
    throw UsageError("the uploaded file" + reason.substr(std::min(reason.size(), path.size())));
  }
  givenPaths_.insert(path);
  const std::string shown = std::filesystem::path(name).filename().string();
  uploadNames_[path] = shown.empty() || shown == "." || shown == ".."
                           ? std::filesystem::path(path).filename().string()
                           : shown;
  scene_ = std::move(scene);
}

void PreviewSession::startRender(const std::string& output, const std::string& frames) {
  if (output.empty()) throw UsageError("-o: give the output's name");
  Scene scene;
  {
    const std::lock_guard lock(sceneMutex_);
    scene = scene_;
  }
  renderJob_.start(scene, std::filesystem::absolute(output).lexically_normal().string(), frames, memoryLimit());
}

std::string PreviewSession::givenFileBytes(const std::string& path, long frame) const {
  {
    const std::lock_guard lock(sceneMutex_);
    if (!givenPaths_.contains(path)) throw UsageError(path + " is not a file given to this preview");
  }
  const std::string file = fileOfFrame(path, FrameNaming::Numbered, frame);
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(file, error);
  if (error) throw UsageError(file + ": cannot be read (" + error.message() + ")");
  if (size > settings_.uploadLimit)
    throw UsageError(file + ": larger than " + std::to_string(settings_.uploadLimit >> 20) + " MiB");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw UsageError(file + ": cannot be read");
  return bytes.str();
}

std::string PreviewSession::renderFrame(long frame, int downsample, const std::function<bool()>& superseded) {
  if (downsample < 1 || downsample > 64) throw UsageError("scale must be a whole number from 1 to 64");
  Scene scene;
  {
    const std::lock_guard lock(sceneMutex_);
    scene = scene_;
  }
  try {
    checkFramesInScene(scene, {frame});
  } catch (const UsageError& e) {
    const std::string message = e.what();  // said of --frames: here it is the page's frame
    throw UsageError(message.substr(message.rfind("--frames: ", 0) == 0 ? 10 : 0));
  }
  frameDepthOf(scene.bitsPerChannel);
  if (numberedSource(scene)) checkFramePattern("source", scene.source);
  checkMemory(scene, downsample, frame);

  const std::lock_guard lock(renderMutex_);
  if (superseded && superseded()) return "";
  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(settings_.modulePath);
  // As `stratova render` chooses by default: a hardware device, else the CPU.
  host->setGpuChoice(hostsim::GpuChoice::HardwareOnly);
  const SceneSetup setup = setUpScene(*host, scene, frame, memoryLimit(), FrameNaming::Numbered);
  SequenceJob job;
  job.effect = setup.effect;
  job.frames = {frame};
  job.downsample = downsample;
  if (setup.sourceFrames) {
    job.beforeFrame = [&](long f) { setup.sourceFrames->load(f); };
    job.afterFrame = [&](long f) { setup.sourceFrames->release(f); };
  }
  const std::string path = folder_ + "/frame.png";
  struct Removal {
    PreviewSession& session;
    const std::string& path;
    ~Removal() { session.removeFile(path); }
  } removal{*this, path};
  const std::unique_ptr<FrameSink> sink = makeFrameSink(
      {path, scene.bitsPerChannel, scene.premultiplied, scene.frameRate, FrameNaming::AsWritten, {}});
  SilentProgress progress;
  renderSequence(*host, job, *sink, progress);
  host->globalSetdown();
  if (const std::vector<std::string> violations = host->violations(); !violations.empty())
    throw RenderError("the module broke the host's rules: " + violations.front());
  return readBytes(path);
}

}  // namespace stratova::cli
