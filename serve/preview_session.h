// What one preview session holds and does, without HTTP: the scene being designed, the controls the module
// declared, the files the user gave (on the command line or uploaded) and rendering one frame of the
// scene through the module into PNG bytes, exactly as `stratova render --scene` writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "scene/scene.h"
#include "serve/render_job.h"

namespace stratova::cli {

struct PreviewSettings {
  std::string modulePath;
  std::string source;        // a source image given by the user; empty for none
  std::string sceneFile;     // a scene file given by the user; empty for the default scene
  int port = 0;              // 0: any free port
  std::string exportFolder;  // --export: write the page's files there instead of serving them
  uint64_t uploadLimit = uint64_t{64} << 20;
  uint64_t memoryLimit = 0;  // bytes a frame's images may take, as render's --max-memory; 0: the default
};

class PreviewSession {
 public:
  // Reads the scene file and the source, and lists the module's controls through the simulated host.
  // Throws UsageError for bad input, RenderError when the module fails.
  explicit PreviewSession(const PreviewSettings& settings);
  ~PreviewSession();
  PreviewSession(const PreviewSession&) = delete;
  PreviewSession& operator=(const PreviewSession&) = delete;

  const PreviewSettings& settings() const { return settings_; }
  // The controls as JSON: groups, names, types, ranges, defaults, the guide's words, and the expressions
  // the control null's button sets.
  const std::string& controlsJson() const { return controlsJson_; }
  // The scene as a scene file's text. For saving, an uploaded file is named by the name it was uploaded
  // under (the scene is kept beside it), not by the session's private copy, which goes with the session.
  std::string sceneText(bool forSaving = false) const;
  // Replaces the scene with a scene file's text. Refuses (UsageError) a scene naming a file the user did
  // not give: the page cannot make the server read any other path; and (MemoryLimitError) one whose
  // frames at full resolution would need more memory than the limit allows, as `stratova render` would.
  void putScene(const std::string& text);
  // Keeps an uploaded image (PNG or OpenEXR bytes) in the session's private folder and makes it the
  // scene's source; `name` is the file's name on the user's side (its last component is kept). Throws
  // UsageError for a file that is too large, not an image or too large for the memory limit, RenderError
  // when it cannot be kept (nothing of it stays then).
  void putSource(const std::string& bytes, const std::string& name = "");
  // The bytes of an image file the user gave (a path of the scene's, on the command line or uploaded), for
  // the page's renderer; for a numbered name, the file of composition frame `frame`. Throws UsageError for
  // any other path and for a file that cannot be read.
  std::string givenFileBytes(const std::string& path, long frame) const;
  // One frame of the scene at 1/downsample resolution as PNG bytes at the scene's bits per channel.
  // Throws UsageError for a frame outside the composition or a bad scene, MemoryLimitError for a frame
  // whose images would exceed the memory limit, RenderError when the module fails. One frame renders at a
  // time (the simulated host is one per process); a request whose `superseded` says true when its turn
  // comes renders nothing and gets an empty string.
  std::string renderFrame(long frame, int downsample, const std::function<bool()>& superseded = {});
  // Starts rendering the scene's frames (as --frames takes them; empty: the whole composition) into
  // `output` (as -o takes it, relative to the folder the preview was started in), as `stratova render
  // --scene` renders them. Throws UsageError for bad input or while another render runs.
  void startRender(const std::string& output, const std::string& frames);
  RenderProgress renderProgress() const { return renderJob_.progress(); }

 private:
  uint64_t memoryLimit() const;
  // Refuses (MemoryLimitError) a frame of `scene` at 1/downsample that would exceed the memory limit, told
  // from the files' headers as `stratova render` tells it; a numbered source is measured by `frame`'s
  // file, when given.
  void checkMemory(const Scene& scene, int downsample, std::optional<long> frame) const;
  void removeFile(const std::string& path);

  PreviewSettings settings_;
  std::string controlsJson_;
  std::string folder_;  // private (0700), removed with the session
  mutable std::mutex sceneMutex_;
  Scene scene_;
  std::set<std::string> givenPaths_;                // the paths a scene may name
  std::map<std::string, std::string> uploadNames_;  // an upload's private copy -> its name on the user's side
  int uploads_ = 0;
  std::mutex renderMutex_;
  RenderJob renderJob_{settings_.modulePath, renderMutex_};  // ends before the uploads go
};

}  // namespace stratova::cli
