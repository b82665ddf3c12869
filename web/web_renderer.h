// The page's renderer: the frame pipeline driven as the simulated host drives the module, from a scene
// and its images given as bytes. What a frame needs is kept between frames (the controls, the scene made
// ready, the images in the host's layout at the resolution asked for), so a changed value costs one frame.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/png_image.h"
#include "web/scene_evaluation.h"
#include "web/task_pool.h"

namespace stratova::web {

enum class ImageRole { Source, Input };

// One rendered frame: the output in the host's layout and depth, and the values it was rendered with.
struct RenderedFrame {
  HostPixels output;
  FrameValues values;
};

class WebRenderer {
 public:
  // Frames are spread over `threads` threads, the calling one included.
  explicit WebRenderer(int threads = 1);

  // Each throws UsageError naming the problem; nothing changes then.
  void setControls(const std::string& controlsJson);
  void setImage(ImageRole role, DecodedImage image);
  void clearImage(ImageRole role);
  // A scene file's text (paths in it are not read: its images are the ones given).
  void setScene(const std::string& sceneJson);

  const PreparedScene* scene() const { return prepared_ ? &*prepared_ : nullptr; }
  // The frame, valid until the next render: its buffers are kept for the next frame, which overwrites every
  // pixel (a changed value costs the cast and nothing else). Throws UsageError for a frame outside the
  // composition or a missing scene, std::bad_alloc (or std::length_error, beyond what 32-bit memory
  // addresses) when memory runs out.
  const RenderedFrame& render(long frame, int32_t downsample);

 private:
  const HostPixels& imageAt(ImageRole role, int32_t downsample);
  const HostPixels& transparentInput(int32_t downsample);

  TaskPool pool_;
  std::optional<DeclaredControls> controls_;
  std::optional<PreparedScene> prepared_;
  std::map<ImageRole, DecodedImage> images_;
  // The images as the last frame used them, remade when the depth, the alpha or the resolution changes.
  struct Kept {
    hostmath::BitDepth depth;
    bool premultiplied;
    int32_t downsample;
    HostPixels pixels;
  };
  std::map<ImageRole, Kept> kept_;
  HostPixels transparent_;  // the effect layer without an input file, at the last frame's resolution
  RenderedFrame frame_;
};

// The frame as an 8-bit file of the scene would hold it: R, G, B, A bytes, straight (or premultiplied when
// the scene says so), rows packed; other depths quantized to 8 bits. Written into `rgba`, whose memory is
// kept from frame to frame.
void fileBytes8(const RenderedFrame& frame, bool premultiplied, std::vector<unsigned char>& rgba);
std::vector<unsigned char> fileBytes8(const RenderedFrame& frame, bool premultiplied);

}  // namespace stratova::web
