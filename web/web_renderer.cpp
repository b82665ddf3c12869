/*
 * Turns scene JSON and decoded images into rendered frames: the scene is prepared against the
 * declared controls, images are converted to the host's pixel layout, and the frame pipeline runs
 * through a WebFrameHost. setControls must come before setScene, which must come before render,
 * and new controls drop the prepared scene. Converted images are cached per role until the image
 * changes or the depth, alpha mode or downsample differ. fileBytes8 packs the reused output buffer
 * into 8-bit RGBA rows.
 */
#include "web/web_renderer.h"

#include "core/pixel_conversion.h"
#include "imageio/tool_errors.h"
#include "pipeline/render_frame.h"
#include "scene/scene_file.h"
#include "web/web_frame_host.h"

namespace stratova::web {

using cli::UsageError;
using hostmath::BitDepth;

namespace {

// Float picks the 128-bit ARGB code and Sixteen the 64-bit one; any other depth falls back to the
// 32-bit code.
uint32_t formatCodeOf(BitDepth depth) {
  return depth == BitDepth::Float     ? kPixelFormatArgb128
         : depth == BitDepth::Sixteen ? kPixelFormatArgb64
                                      : kPixelFormatArgb32;
}

// The source layer's size at full resolution in composition pixels, as the host reports it: its footage's
// width times its pixel aspect, and its height.
std::array<float, 2> layerSize(int32_t width, int32_t height, const std::array<int, 2>& aspect) {
  float factor = 1.0f;
  // A zero denominator or a non-positive ratio leaves the factor at 1; for example, aspect {2,1}
  // on a 100x50 image gives 200x50.
  if (aspect[1] != 0) {
    const float q = static_cast<float>(aspect[0]) / static_cast<float>(aspect[1]);
    if (q > 0.0f) factor = q;
  }
  return {static_cast<float>(width) * factor, static_cast<float>(height)};
}

}  // namespace

WebRenderer::WebRenderer(int threads) : pool_(threads) {}

void WebRenderer::setControls(const std::string& controlsJson) {
  controls_ = declaredControlsOfJson(controlsJson);
  // The prepared scene was built against the old controls, so it is dropped, and render refuses
  // until setScene runs again.
  prepared_.reset();
}

void WebRenderer::setImage(ImageRole role, DecodedImage image) {
  images_[role] = std::move(image);
  kept_.erase(role);
}

void WebRenderer::clearImage(ImageRole role) {
  images_.erase(role);
  kept_.erase(role);
}

void WebRenderer::setScene(const std::string& sceneJson) {
  if (!controls_) throw UsageError("the controls are not known yet");
  prepared_ = prepareScene(cli::parseScene(sceneJson, "the scene", "/"), *controls_);
}

const HostPixels& WebRenderer::imageAt(ImageRole role, int32_t downsample) {
  const cli::Scene& scene = prepared_->scene;
  const auto depth = static_cast<BitDepth>(scene.bitsPerChannel);
  const auto kept = kept_.find(role);
  if (kept != kept_.end() && kept->second.depth == depth &&
      kept->second.premultiplied == scene.premultiplied && kept->second.downsample == downsample)
    return kept->second.pixels;
  // The stale entry is erased first because std::map::emplace does not replace an existing entry
  // for the same role.
  kept_.erase(role);
  const DecodedImage& image = images_.at(role);
  return kept_
      .emplace(role, Kept{depth, scene.premultiplied, downsample,
                          hostPixelsOf(image, depth, scene.premultiplied, downsample)})
      .first->second.pixels;
}

const HostPixels& WebRenderer::transparentInput(int32_t downsample) {
  const cli::Scene& scene = prepared_->scene;
  const auto depth = static_cast<BitDepth>(scene.bitsPerChannel);
  const int32_t width = hostmath::downsampledSide(scene.compW, downsample);
  const int32_t height = hostmath::downsampledSide(scene.compH, downsample);
  // The comparison uses the downsampled size, so a new resolution that gives the same pixel size
  // at the same depth reuses the buffer.
  if (transparent_.width != width || transparent_.height != height || transparent_.depth != depth)
    transparent_ = transparentPixels(scene.compW, scene.compH, depth, downsample);
  return transparent_;
}

const RenderedFrame& WebRenderer::render(long frame, int32_t downsample) {
  if (!prepared_) throw UsageError("there is no scene to render");
  if (downsample < 1 || downsample > 64) throw UsageError("the resolution must be 1/1 to 1/64");
  const PreparedScene& prepared = *prepared_;
  const cli::Scene& scene = prepared.scene;
  const auto depth = static_cast<BitDepth>(scene.bitsPerChannel);
  // The values are filled first because the render settings and the host below both read them from
  // frame_.
  frame_.values = valuesAt(prepared, frame);

  // The effect's layer: its input file, or a transparent layer of the composition's size.
  const bool hasInput = !scene.input.empty();
  if (hasInput && !images_.count(ImageRole::Input))
    throw UsageError("the scene's input " + scene.input + " is not loaded");
  const bool hasSource = !scene.source.empty();
  if (hasSource && !images_.count(ImageRole::Source))
    throw UsageError("the scene's source " + scene.source + " is not loaded");
  const HostPixels& input = hasInput ? imageAt(ImageRole::Input, downsample) : transparentInput(downsample);
  const HostPixels* source = hasSource ? &imageAt(ImageRole::Source, downsample) : nullptr;

  // The size reported for the source layer: the source's footage, or the effect layer's own.
  std::array<float, 2> layer{};
  // Only source footage uses the scene's pixel aspect; the input file and the composition fallback
  // are treated as square pixels (1:1).
  if (hasSource) {
    const DecodedImage& file = images_.at(ImageRole::Source);
    layer = layerSize(file.width, file.height, scene.sourcePixelAspect);
  } else if (hasInput) {
    const DecodedImage& file = images_.at(ImageRole::Input);
    layer = layerSize(file.width, file.height, {1, 1});
  } else {
    layer = layerSize(scene.compW, scene.compH, {1, 1});
  }

  // The output has the input's size; the frame writes every pixel of it.
  HostPixels& output = frame_.output;
  output.width = input.width;
  output.height = input.height;
  output.depth = depth;
  output.bytes.resize(static_cast<size_t>(output.rowBytes()) * output.height);
  FrameInputs inputs;
  inputs.settings = renderSettingsOf(frame_.values.render);
  inputs.input = {input.view(), nullptr};
  if (source) inputs.source = {source->view(), nullptr};
  inputs.output = output.view();
  // The host holds references to prepared, frame_.values and pool_, so it must not outlive this
  // call.
  WebFrameHost host(prepared, frame_.values, layer[0], layer[1], formatCodeOf(depth), downsample, pool_);
  renderFrame(inputs, host);
  return frame_;
}

std::vector<unsigned char> fileBytes8(const RenderedFrame& frame, bool premultiplied) {
  std::vector<unsigned char> rgba;
  fileBytes8(frame, premultiplied, rgba);
  return rgba;
}

void fileBytes8(const RenderedFrame& frame, bool premultiplied, std::vector<unsigned char>& rgba) {
  const HostPixels& out = frame.output;
  // Output rows are packed with no padding at 4 bytes per pixel, so a 3x2 frame needs 24 bytes,
  // while the source rows step by rowBytes.
  rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int32_t y = 0; y < out.height; ++y) {
    const unsigned char* row = out.bytes.data() + static_cast<size_t>(y) * out.rowBytes();
    unsigned char* to = rgba.data() + static_cast<size_t>(y) * out.width * 4;
    // 8-bit rows are converted in one call per row; 16-bit and float pixels are converted one at a
    // time to floats and then quantized.
    if (out.depth == BitDepth::Eight) {
      hostmath::fileBytesOfRow8(row, out.width, premultiplied, to);
      continue;
    }
    float pixel[4];
    for (int32_t x = 0; x < out.width; ++x) {
      if (out.depth == BitDepth::Sixteen)
        hostmath::fileRgbaOf<BitDepth::Sixteen>(row, x, premultiplied, pixel);
      else
        hostmath::fileRgbaOf<BitDepth::Float>(row, x, premultiplied, pixel);
      // Each channel is quantized with 255 as its top value and stored as one byte.
      for (int c = 0; c < 4; ++c)
        to[4 * x + c] = static_cast<unsigned char>(hostmath::quantizeChannel(pixel[c], 255.0));
    }
  }
}

}  // namespace stratova::web
