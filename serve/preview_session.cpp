#include "serve/preview_session.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "imageio/cleanup_on_signal.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"
#include "scene/scene_file.h"
#include "scene/scene_project.h"
#include "scene/scene_writer.h"
#include "sequence/frame_sink.h"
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
    // A bad still is refused before the page opens; numbered frames are read as they are shown.
    if (!hasFramePlaceholder(settings.source)) readImageHeader(settings.source);
    scene_.source = settings.source;
  }
  scene_.source = absolute(scene_.source);
  for (const std::string& path : {scene_.source, scene_.input})
    if (!path.empty()) givenPaths_.insert(path);
  controlsJson_ = stratova::cli::controlsJson(settings.modulePath);
  folder_ = makePrivateFolder();
  const auto lock = lockCleanupRegistry();
  registerTemporaryFile(folder_);
}

PreviewSession::~PreviewSession() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  const auto lock = lockCleanupRegistry();
  forgetTemporaryFile(folder_);
}

// A file in the private folder, registered for removal on an interrupt before the folder, which is
// registered again after it: the cleanup removes what is registered in order.
std::string PreviewSession::privateFile(const std::string& name) {
  const std::string path = folder_ + "/" + name;
  const auto lock = lockCleanupRegistry();
  registerTemporaryFile(path);
  forgetTemporaryFile(folder_);
  registerTemporaryFile(folder_);
  return path;
}

void PreviewSession::removeFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const auto lock = lockCleanupRegistry();
  forgetTemporaryFile(path);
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
  const std::string path = privateFile("upload-" + std::to_string(++uploads_) + (png ? ".png" : ".exr"));
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw RenderError("cannot keep the uploaded file: the disk refused it");
  }
  try {
    readImageHeader(path);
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
  scene_.source = path;
}

void PreviewSession::startRender(const std::string& output, const std::string& frames) {
  if (output.empty()) throw UsageError("-o: give the output's name");
  Scene scene;
  {
    const std::lock_guard lock(sceneMutex_);
    scene = scene_;
  }
  renderJob_.start(scene, std::filesystem::absolute(output).lexically_normal().string(), frames);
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
  if (hasFramePlaceholder(scene.source)) checkFramePattern("source", scene.source);

  const std::lock_guard lock(renderMutex_);
  if (superseded && superseded()) return "";
  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(settings_.modulePath);
  // As `stratova render` chooses by default: a hardware device, else the CPU.
  host->setGpuChoice(hostsim::GpuChoice::HardwareOnly);
  const SceneSetup setup = setUpScene(*host, scene, frame, defaultMemoryLimit(), FrameNaming::Numbered);
  SequenceJob job;
  job.effect = setup.effect;
  job.frames = {frame};
  job.downsample = downsample;
  if (setup.sourceFrames) {
    job.beforeFrame = [&](long f) { setup.sourceFrames->load(f); };
    job.afterFrame = [&](long f) { setup.sourceFrames->release(f); };
  }
  const std::string path = privateFile("frame.png");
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
