// The entry points the page's render worker calls (through emscripten's cwrap). Each answers an error in
// words as its result (an empty text when all went well): bad input as the tools word it, memory running
// out as such; the module stays usable after either.
#include <emscripten/emscripten.h>

#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "imageio/tool_errors.h"
#include "web/web_renderer.h"

namespace {

using stratova::web::ImageRole;
using stratova::web::RenderedFrame;
using stratova::web::WebRenderer;

std::unique_ptr<WebRenderer> gRenderer;
const RenderedFrame* gFrame = nullptr;
std::vector<unsigned char> gBytes;
std::string gValues;
std::string gError;

constexpr const char* kNoMemory =
    "not enough memory for this frame in the browser (lower the resolution or the composition's size)";

template <typename Work>
const char* answer(Work work) {
  gError.clear();
  try {
    work();
  } catch (const std::bad_alloc&) {
    gError = kNoMemory;
  } catch (const std::length_error&) {  // a buffer larger than this 32-bit memory can address
    gError = kNoMemory;
  } catch (const std::exception& e) {
    gError = e.what();
  }
  return gError.c_str();
}

WebRenderer& renderer() {
  if (!gRenderer) throw std::logic_error("the renderer is not started");
  return *gRenderer;
}

// The values the frame was rendered with, for the page's fields: each control's value by name, the time,
// and the camera's position, point of interest and zoom when the scene has one.
std::string valuesJson(const RenderedFrame& frame, const WebRenderer& renderer) {
  nlohmann::json v = {{"frame", frame.values.frame}, {"time", frame.values.time}};
  nlohmann::json controls = nlohmann::json::object();
  const auto& declared = renderer.scene()->controls.declared;
  for (size_t i = 0; i < declared.size(); ++i)
    if (!declared[i].name.empty()) controls[declared[i].name] = frame.values.values[i];
  v["controls"] = controls;
  if (frame.values.cameraRows) {
    const auto& rows = *frame.values.cameraRows;
    v["camera"] = {{"position", rows[3]},
                   {"pointOfInterest", frame.values.cameraPointOfInterest},
                   {"zoom", frame.values.cameraZoom},
                   {"matrix", !!renderer.scene()->camera->matrix}};
  }
  return v.dump();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* stratova_web_start(int threads, const char* controlsJson) {
  return answer([&] {
    gRenderer = std::make_unique<WebRenderer>(threads < 1 ? 1 : threads);
    gRenderer->setControls(controlsJson);
  });
}

// role 0: the source, 1: the effect layer's input. size 0 forgets the image.
EMSCRIPTEN_KEEPALIVE const char* stratova_web_set_image(int role, const unsigned char* bytes, int size,
                                                        const char* shownAs) {
  return answer([&] {
    const ImageRole r = role == 1 ? ImageRole::Input : ImageRole::Source;
    if (size <= 0) return renderer().clearImage(r);
    renderer().setImage(r, stratova::web::decodePng(bytes, static_cast<size_t>(size), shownAs));
  });
}

EMSCRIPTEN_KEEPALIVE const char* stratova_web_set_scene(const char* sceneJson) {
  return answer([&] { renderer().setScene(sceneJson); });
}

// Renders; the frame's size, bytes (8-bit R, G, B, A as the scene's file holds them, and straight for the
// screen) and values are then read with the functions below.
EMSCRIPTEN_KEEPALIVE const char* stratova_web_render(int frame, int downsample, int straight) {
  return answer([&] {
    gFrame = nullptr;
    const RenderedFrame& rendered = renderer().render(frame, downsample);
    stratova::web::fileBytes8(rendered, !straight && renderer().scene()->scene.premultiplied, gBytes);
    gValues = valuesJson(rendered, renderer());
    gFrame = &rendered;
  });
}

EMSCRIPTEN_KEEPALIVE int stratova_web_frame_width() {
  return gFrame ? gFrame->output.width : 0;
}
EMSCRIPTEN_KEEPALIVE int stratova_web_frame_height() {
  return gFrame ? gFrame->output.height : 0;
}
EMSCRIPTEN_KEEPALIVE const unsigned char* stratova_web_frame_bytes() {
  return gBytes.data();
}
EMSCRIPTEN_KEEPALIVE const char* stratova_web_frame_values() {
  return gValues.c_str();
}

}  // extern "C"
