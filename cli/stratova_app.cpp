/*
 * Parses the command line with CLI11 into the render or controls subcommand and runs it, mapping
 * every outcome to an exit code: 0 on success or help, 2 for a parse error or UsageError, 1 for a
 * RenderError or out of memory. Flags whose text needs its own parsing (composition size, pixel
 * aspect, camera vectors and matrix) are captured as strings and converted only after CLI11
 * succeeds and only for render, each conversion throwing UsageError. The alpha and gpu words are
 * then turned into RenderOptions fields before renderCommand runs.
 */
#include "cli/stratova_app.h"

#include <CLI/CLI.hpp>

#include "cli/cli_error.h"
#include "cli/render_command.h"
#include "hostsim/module_loader.h"

namespace stratova::cli {

namespace {

constexpr const char* kDescription =
    "Stratova renders a layer as an extruded stack of slices through a 3D camera, with the Stratova effect "
    "module loaded into a simulated host.";

constexpr const char* kRenderFooter =
    R"(Controls are set by their exact names, in the units they show: pixels, degrees,
percent, on/off, or a popup's number or choice text (see 'stratova controls').

Camera: none unless a --camera-* flag is given; then zoom defaults to compW x 25/18, the
target to the composition centre at z = 0 and the position to target - (0, 0, zoom).
--camera-matrix takes the x axis, y axis, z axis and position rows of the camera's
layer-to-world transform, 12 numbers.

OUT's extension picks the format: .png (8 or 16 bits; --bpc 32 is written as 16) or
.exr (half, float for --bpc 32).

Example:
  stratova render logo.png -o out.png --set "Depth=300" --set "Rotation Y=35"

Exit codes: 0 success, 2 bad usage or input, 1 failed render.)";

}  // namespace

int runStratova(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app(kDescription, "stratova");
  app.allow_windows_style_options(false);  // "/path/to/file" is a file on every platform
  // Exactly one subcommand is required; a missing one is a parse error and exits with 2.
  app.require_subcommand(1);
  std::string modulePath = hostsim::defaultModulePath();
  // capture_default_str puts the default module path into the help text.
  app.add_option("--module", modulePath, "the effect module to load")->capture_default_str();

  RenderOptions options;
  // These strings hold raw flag text; empty means the flag was not given, and each is converted
  // after parsing.
  std::string comp, aspect, alpha = "straight", gpu = "auto", position, target, matrix;
  CLI::App* render = app.add_subcommand("render", "render one frame of the effect into an image file");
  render->footer(kRenderFooter);
  render->add_option("SOURCE", options.source,
                     "image for the \"Source Layer\" (PNG or OpenEXR); none: the "
                     "effect extrudes its own input");
  render->add_option("-o,--output", options.output, "the image to write (.png or .exr)")->required();
  render->add_option("--comp", comp, "composition size WIDTHxHEIGHT (default 1920x1080)");
  render->add_option("--input", options.input,
                     "the pixels of the layer carrying the effect (default: "
                     "composition-sized, transparent)");
  render->add_option("--pixel-aspect", aspect, "SOURCE's pixel aspect ratio N/D (default 1/1)");
  render->add_option("--bpc", options.bitsPerChannel, "bits per channel of the frame: 8, 16 or 32")
      ->check(CLI::IsMember({8, 16, 32}))
      ->capture_default_str();
  render->add_option("--alpha", alpha, "how files' colour relates to alpha: straight or premultiplied")
      ->check(CLI::IsMember({"straight", "premultiplied"}))
      ->capture_default_str();
  render->add_option("--set", options.settings, "\"Name=value\" for a control, repeatable");
  render->add_option("--camera-position", position, "camera position X,Y,Z");
  render->add_option("--camera-target", target, "camera point of interest X,Y,Z");
  render->add_option("--camera-zoom", options.cameraZoom, "camera zoom in pixels");
  render->add_option("--camera-matrix", matrix, "camera layer-to-world rows: 12 comma-separated numbers");
  render->add_option("--downsample", options.downsample, "render at 1/N resolution")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  render->add_option("--gpu", gpu, "auto, off or require")
      ->check(CLI::IsMember({"auto", "off", "require"}))
      ->capture_default_str();
  render->add_option("--threads", options.threads, "the host's render threads (default: one per core)")
      ->check(CLI::Range(1, 256));

  CLI::App* controls = app.add_subcommand("controls", "list the effect's controls with defaults and ranges");

  // CLI11's vector form of parse takes the arguments in reverse order, last one first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << (app.got_subcommand(render) ? render->help() : app.help());
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "stratova: " << e.what() << "\n";
    return 2;
  }

  try {
    // controls needs only the module path; the render options are not looked at.
    if (controls->parsed()) {
      controlsCommand(modulePath, out);
      return 0;
    }
    // Each text flag is converted only when given, in this order, and the first bad one stops the
    // run with 2.
    if (!comp.empty()) parseCompSize(comp, options);
    if (!aspect.empty()) parsePixelAspect(aspect, options);
    if (!position.empty()) options.cameraPosition = parseVector("--camera-position", position);
    if (!target.empty()) options.cameraTarget = parseVector("--camera-target", target);
    if (!matrix.empty()) options.cameraMatrix = parseMatrix(matrix);
    // The negated test also refuses NaN, since every comparison with NaN is false: 0, -5 and NaN
    // all fail.
    if (options.cameraZoom && !(std::isfinite(*options.cameraZoom) && *options.cameraZoom > 0))
      throw UsageError("--camera-zoom: expected a positive finite number");
    // IsMember allows only two words, so anything other than premultiplied is straight.
    options.premultiplied = alpha == "premultiplied";
    options.gpu = gpu == "off" ? GpuChoice::Off : gpu == "require" ? GpuChoice::Require : GpuChoice::Auto;
    renderCommand(options, modulePath, out);
    return 0;
  } catch (const UsageError& e) {
    err << "stratova: " << e.what() << "\n";
    return 2;
  } catch (const RenderError& e) {
    err << "stratova: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "stratova: out of memory\n";
    return 1;
  }
}

}  // namespace stratova::cli
