#include "cli/render_command.h"

#include <filesystem>

#include "cli/cli_error.h"
#include "cli/control_values.h"
#include "cli/file_pixels.h"
#include "cli/image_files.h"
#include "hostsim/gpu_choice.h"
#include "hostsim/host.h"

namespace stratova::cli {

namespace {

bool hasCamera(const RenderOptions& o) {
  return o.cameraPosition || o.cameraTarget || o.cameraZoom || o.cameraMatrix;
}

hostsim::BitDepth depthOf(int bits) {
  hostsim::BitDepth depth = hostsim::BitDepth::Eight;
  if (!hostsim::bitDepthFromBits(bits, depth)) throw UsageError("--bpc: expected 8, 16 or 32");
  return depth;
}

std::unique_ptr<hostsim::SimulatedHost> loadHost(const std::string& modulePath) {
  try {
    return std::make_unique<hostsim::SimulatedHost>(modulePath);
  } catch (const std::runtime_error& e) {
    throw RenderError(e.what());
  }
}

}  // namespace

double cameraZoomFor(const RenderOptions& o) {
  return o.cameraZoom.value_or(o.compW * 25.0 / 18.0);
}

A_Matrix4 cameraMatrixFor(const RenderOptions& o) {
  if (o.cameraMatrix) {
    A_Matrix4 m{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) m.mat[r][c] = (*o.cameraMatrix)[r * 3 + c];
    m.mat[3][3] = 1.0;
    return m;
  }
  const std::array<double, 3> target =
      o.cameraTarget.value_or(std::array<double, 3>{o.compW / 2.0, o.compH / 2.0, 0});
  const double zoom = cameraZoomFor(o);
  const std::array<double, 3> position =
      o.cameraPosition.value_or(std::array<double, 3>{target[0], target[1], target[2] - zoom});
  return hostsim::aimedCameraMatrix(position, target);
}

void renderCommand(const RenderOptions& o, const std::string& modulePath, std::ostream& out) {
  outputFormatFor(o.output);  // an unwritable format is refused before any work
#if defined(_WIN32)
  constexpr const char* kGpuInterface = "Direct3D 11";
#else
  constexpr const char* kGpuInterface = "Vulkan";
#endif
  if (o.gpu == GpuChoice::Require && hostsim::findAnyComputeDevice().empty())
    throw RenderError(std::string("--gpu require: no ") + kGpuInterface +
                      " device with a compute queue can be used here");
  const hostsim::BitDepth depth = depthOf(o.bitsPerChannel);
  std::optional<FileImage> source, input;
  if (!o.source.empty()) source = readImageFile(o.source);
  if (!o.input.empty()) input = readImageFile(o.input);

  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
  if (o.threads > 0) host->setRenderThreads(o.threads);
  host->setGpuChoice(o.gpu == GpuChoice::Off       ? hostsim::GpuChoice::Off
                     : o.gpu == GpuChoice::Require ? hostsim::GpuChoice::Any
                                                   : hostsim::GpuChoice::HardwareOnly);
  hostsim::Project& project = host->project();
  project.depth = depth;
  hostsim::Composition& comp = project.addComposition("Comp", o.compW, o.compH);

  hostsim::Layer* sourceLayer = nullptr;
  if (source) {
    hostsim::Item& item = project.addFootage(
        std::filesystem::path(o.source).filename().string(), sourcePixelsOf(*source, o.premultiplied),
        A_Ratio{o.pixelAspectNum, static_cast<A_u_long>(o.pixelAspectDen)});
    sourceLayer = &project.addFootageLayer(comp, item);
  }
  hostsim::Item& effectItem =
      input ? project.addFootage("input", sourcePixelsOf(*input, o.premultiplied))
            : project.addFootage("effect layer", hostsim::SourcePixels::transparent(o.compW, o.compH));
  hostsim::Layer& effectLayer = project.addFootageLayer(comp, effectItem, "effect layer");
  if (hasCamera(o)) project.addCameraLayer(comp, "Camera", cameraMatrixFor(o), cameraZoomFor(o));

  if (host->globalSetup().err != PF_Err_NONE) throw RenderError("the module's global setup failed");
  PF_Err err = PF_Err_NONE;
  hostsim::EffectInstance& effect = host->applyEffect(effectLayer, &err);
  if (err != PF_Err_NONE)
    throw RenderError("the module's parameter setup failed with host error " + std::to_string(err));
  effect.sourceLayer = sourceLayer ? sourceLayer->id : PF_LayerDefault_NONE;
  for (const std::string& setting : o.settings) applySetting(effect, setting);

  const hostsim::RenderResult result = host->render(effect, {0.0, o.downsample});
  host->globalSetdown();
  if (result.err != PF_Err_NONE)
    throw RenderError("the render failed with host error " + std::to_string(result.err));
  if (const std::vector<std::string> violations = host->violations(); !violations.empty())
    throw RenderError("the module broke the host's rules: " + violations.front());
  writeImageFile(o.output, fileImageOf(result.output, o.premultiplied), o.bitsPerChannel);
  out << "wrote " << o.output << " (" << result.output.width() << " x " << result.output.height() << ")\n";
}

void controlsCommand(const std::string& modulePath, std::ostream& out) {
  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
  hostsim::Composition& comp = host->project().addComposition("Comp", 16, 16);
  hostsim::Item& item = host->project().addFootage("layer", hostsim::SourcePixels::transparent(16, 16));
  hostsim::Layer& layer = host->project().addFootageLayer(comp, item);
  host->globalSetup();
  listControls(host->applyEffect(layer), out);
  host->globalSetdown();
}

}  // namespace stratova::cli
