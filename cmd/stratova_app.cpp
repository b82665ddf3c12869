/*
 * Builds the whole `stratova` command line with CLI11 and runs the one subcommand given: render,
 * farm slurm, encode, controls, or preview in builds that have it. Flag values that need more
 * checking than CLI11 gives are first held as raw strings. They are parsed only after CLI11
 * succeeds, inside the second try, so their UsageErrors share the exit codes of the commands' own
 * errors. Render is the fall-through: its scene is read from --scene or defaulted, the flags are
 * laid over it, and renderCommand does the rest.
 */
#include "cmd/stratova_app.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cmd/encode_command.h"
#include "cmd/render_command.h"
#include "cmd/scene_flags.h"
#include "farm/farm_slurm.h"
#include "hostsim/module_loader.h"
#include "imageio/image_files.h"
#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"
#include "scene/scene_file.h"
#if STRATOVA_PREVIEW
#include "serve/preview_server.h"
#endif

namespace stratova::cli {

namespace {

// One spelling shared by render, farm slurm, encode and preview, and by the hint printed when a
// render or encode goes over its memory limit.
constexpr const char* kMemoryFlag = "--max-memory";

constexpr const char* kDescription =
    "Stratova renders a layer as an extruded stack of slices through a 3D camera, with the Stratova effect "
    "module loaded into a simulated host.";

// @IMAGE_FORMATS@ is a placeholder, replaced below with this build's output formats before the
// footer is set.
constexpr const char* kRenderFooter =
    R"(Controls are set by their exact names, in the units they show: pixels, degrees,
percent, on/off (or true/false, 1/0), or a popup's number or choice text (see
'stratova controls'). Numbers are decimal with an optional exponent (12.5, -3, 1e3).

Camera: none unless a --camera-* flag is given; then zoom defaults to compW x 25/18, the
target to the composition centre at z = 0 and the position to target - (0, 0, zoom).
--camera-matrix takes the x axis, y axis, z axis and position rows of the camera's
layer-to-world transform, 12 numbers.

OUT's extension picks the format. @IMAGE_FORMATS@
Video: .mp4 (H.264 over black, quality --crf) or .mov (ProRes 4444 with alpha, or
--prores 422hq over black) through the ffmpeg program, looked for before anything renders.
Colour goes to Y'CbCr by the BT.709 matrix in video range, and the file is tagged BT.709
(primaries, transfer, matrix, range) with the composition's pixel aspect. H.264's 4:2:0
needs even sides: an odd width or height gets one black column on the right or row at the
bottom (the closing line says so). A video plays every frame at the composition's rate:
its --frames are one run A-B, a step or a gap is refused.

--scene reads a scene file (JSON: composition, source, camera and controls, any of them
keyframed; see docs/rendering.md); flags given as well override it. --frames renders frames of
the composition, numbered from 0: 0-249, 0-249:5, 12, or a list 1,5,10-20.
With --frames or --scene, a run of # in the file name of OUT or SOURCE stands for the
zero-padded frame number (one run, not in a folder name: out/shot_####.png); without
either, one still is rendered and a # is part of the name. OUT is never a file the render
reads (SOURCE, a source frame, --input, the scene file), under any spelling or link.

Examples:
  stratova render logo.png -o out.png --set "Depth=300" --set "Rotation Y=35"
  stratova render --scene shot.json --frames 0-249 -o out/shot_####.png --jobs 2

Exit codes: 0 success, 2 bad usage or input, 1 failed render.)";

}  // namespace

// Returns the exit code: 0 for success or help; 2 for a parse, usage or memory-limit error; 1 for
// a failed render or any other exception.
int runStratova(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app(kDescription, "stratova");
  app.allow_windows_style_options(false);  // "/path/to/file" is a file on every platform
  // Exactly one subcommand must be given, and farm likewise requires slurm, so after a good parse
  // exactly one leaf command has been parsed.
  app.require_subcommand(1);
  // Filled in before parsing so that --module, a top-level option, overrides it and the help shows
  // it as the default.
  std::string modulePath = hostsim::defaultModulePath();
  app.add_option("--module", modulePath, "the effect module to load")->capture_default_str();

  RenderOptions options;
  // These hold flag text as typed and become RenderOptions fields only after parsing; an empty
  // string means the flag was not given. alpha and gpu start at their defaults, so an absent flag
  // maps to straight and auto.
  std::string comp, aspect, alpha = "straight", gpu = "auto", position, target, matrix;
  CLI::App* render =
      app.add_subcommand("render", "render a frame or a sequence of the effect into image or video files");
  // The image formats are this build's: Windows has no OpenEXR.
  std::string footer = kRenderFooter;
  // 15 is the length of "@IMAGE_FORMATS@", so exactly the placeholder is replaced.
  footer.replace(footer.find("@IMAGE_FORMATS@"), 15, imageFormatHelp().outputFormats);
  render->footer(footer);
  render->add_option("SOURCE", options.source,
                     std::string("image for the \"Source Layer\" (") + imageFormatHelp().sources +
                         "); none: the effect extrudes its own input");
  render
      ->add_option("-o,--output", options.output,
                   std::string("the image or video to write (") + imageFormatHelp().outputExtensions +
                       "; .mp4 or .mov for a video)")
      ->required();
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
  // One value a flag: `--set A=1 logo.png` leaves logo.png as SOURCE.
  render->add_option("--set", options.settings, "\"Name=value\" for a control, repeatable")
      ->allow_extra_args(false);
  render->add_option("--camera-position", position, "camera position X,Y,Z");
  render->add_option("--camera-target", target, "camera point of interest X,Y,Z");
  // Stored straight into the optional. CLI11 checks only that it is a number; zero, negative and
  // non-finite values are refused after parsing.
  render->add_option("--camera-zoom", options.cameraZoom, "camera zoom in pixels");
  render->add_option("--camera-matrix", matrix, "camera layer-to-world rows: 12 comma-separated numbers");
  render->add_option("--downsample", options.downsample, "render at 1/N resolution")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  render->add_option("--gpu", gpu, "auto, off or require")
      ->check(CLI::IsMember({"auto", "off", "require"}))
      ->capture_default_str();
  // No default is captured: options.threads stays 0, meaning one thread per CPU, and the range
  // keeps an explicit 0 from being given.
  render
      ->add_option("--threads", options.threads,
                   "the host's render threads (default: one per CPU this process may run on); with 1 and "
                   "one job, frames are written between renders")
      ->check(CLI::Range(1, 256));
  std::string sceneFile;
  SequenceOptions sequence;
  bool quiet = false;
  render->add_option("--scene", sceneFile, "a scene file (JSON) to render; flags override it");
  std::string sceneFolder;
  render->add_option("--scene-folder", sceneFolder,
                     "take the scene file's relative paths from this folder instead of its own (a copy of a "
                     "scene, as the farm's tasks read)");
  render->add_option(
      "--frames", sequence.frames,
      "frames to render: A-B, A-B:STEP, N or a list; a video's are one run A-B (default: every "
      "frame of a --scene's composition, else 0)");
  render->add_option("--jobs", sequence.jobs, "frames rendered at once, sharing --threads")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  render->add_flag("--skip-existing", sequence.skipExisting,
                   "leave out frames already written (a non-empty file), looking again right before each "
                   "frame renders");
  // Stays 0 when the flag is absent and then becomes a memoryLimit of 0, the default; a given
  // value is at least 1 MiB.
  uint64_t maxMemoryMiB = 0;
  render
      ->add_option(std::string(kMemoryFlag) + ",--max-image-memory", maxMemoryMiB,
                   "MiB the render's images may take: decoded files, the host's layers and outputs, the "
                   "module's buffers for every frame in flight (default: half the machine's memory, " +
                       std::to_string(defaultMemoryLimit() / kMebibyte) + " MiB here)")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 30));
  render->add_flag("--quiet", quiet, "no progress display");
  // Held apart from options.video and copied in only when --crf was counted, so the video settings
  // otherwise keep their own default. prores is likewise applied only when non-empty.
  int crf = kDefaultCrf;
  std::string prores;
  render
      ->add_option("--crf", crf,
                   "quality of a .mp4's H.264: 0 (lossless) to 51, lower is better; 18 looks like the frames")
      ->check(CLI::Range(0, 51))
      ->capture_default_str();
  render
      ->add_option("--prores", prores,
                   "ProRes profile of a .mov: 4444 (with alpha, the default) or 422hq (over black)")
      ->check(CLI::IsMember({"4444", "422hq"}));

  CLI::App* farm = app.add_subcommand("farm", "render a sequence on a render farm");
  farm->require_subcommand(1);
  FarmOptions farmOptions;
  CLI::App* slurm = farm->add_subcommand(
      "slurm", "submit the sequence to Slurm as a job array, a chunk of frames per task");
  slurm->add_option("SCENE", farmOptions.scene, "the scene file")->required();
  slurm->add_option("--frames", farmOptions.frames, "frames to render: A-B, A-B:STEP, N or a list")
      ->required();
  // A task must get at least one frame.
  slurm->add_option("--chunk", farmOptions.chunk, "frames per task")->required()->check(CLI::PositiveNumber);
  slurm->add_option("-o,--output", farmOptions.output, "the frames' files, with #### for the frame number")
      ->required();
  slurm->add_option("--jobs", farmOptions.jobs, "frames each task renders at once")->check(CLI::Range(1, 64));
  slurm
      ->add_option("--threads", farmOptions.threads,
                   "host threads of each task, asked of Slurm as --cpus-per-task (default: one CPU asked, "
                   "and one thread per CPU the task is given)")
      ->check(CLI::Range(1, 256));
  slurm
      ->add_option(kMemoryFlag, farmOptions.maxMemoryMiB,
                   "MiB each task's render may take for its images, checked now; the jobs ask Slurm for it "
                   "and the program's own (--mem) unless --sbatch=--mem is given")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 30));
  slurm->add_option("--downsample", farmOptions.downsample, "render at 1/N resolution")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  slurm->add_option("--partition", farmOptions.partition, "the Slurm partition");
  slurm->add_option("--job-name", farmOptions.jobName, "the jobs' name (default: the scene file's name)");
  slurm
      ->add_option("--max-running", farmOptions.maxRunning,
                   "tasks running at once over the whole shot (%N; several arrays run one after another)")
      ->check(CLI::Range(1, 1000000));
  slurm->add_option(
      "--dependency", farmOptions.dependency,
      "what the shot waits for, as sbatch's --dependency (afterok:JOB,...); the movie job waits "
      "for it too");
  slurm->add_option("--log-folder", farmOptions.logFolder,
                    "where the jobs' logs go (default: beside the frames)");
  slurm
      ->add_option("--sbatch", farmOptions.sbatch,
                   "a further sbatch option for every job, --name=value or --name; repeatable, written "
                   "--sbatch=--time=01:00:00")
      ->allow_extra_args(false);  // one option a flag: a word after it is the scene, not a second option
  slurm
      ->add_option("--movie-sbatch", farmOptions.movieSbatch,
                   "a further sbatch option for the movie job only, replacing an --sbatch option of its name")
      ->allow_extra_args(false);
  slurm->add_option("--movie", farmOptions.movie,
                    "encode the frames (one run A-B) into this .mp4 or .mov with ffmpeg, in a job that "
                    "starts once every task has succeeded");
  // The farm has its own crf and prores holders, because each subcommand's --crf is a separate
  // option and only a counted one is copied into farmOptions.video.
  int movieCrf = kDefaultCrf;
  std::string movieProres;
  slurm->add_option("--crf", movieCrf, "quality of a .mp4 --movie's H.264: 0 to 51, lower is better")
      ->check(CLI::Range(0, 51))
      ->capture_default_str();
  slurm->add_option("--prores", movieProres, "ProRes profile of a .mov --movie: 4444 (default) or 422hq")
      ->check(CLI::IsMember({"4444", "422hq"}));
  slurm->add_flag("--dry-run", farmOptions.dryRun,
                  "print the batch scripts, every option as an #SBATCH line, instead of submitting them");
  slurm->footer(R"(The scene file is copied beside the frames, and each task runs 'stratova render --scene
COPY --frames CHUNK -o OUTPUT --skip-existing', so the same command run again submits only
the chunks with frames missing. The tasks' logs go beside the frames (or --log-folder), one
per array task, each attempt appended. Each job id is printed, one a line, as soon as sbatch
returns it, and written to the submission record beside the frames: the arrays' (a sequence
with more chunks than the cluster's MaxArraySize is split into several arrays), then the
movie job's. A refused or interrupted submission cancels the jobs it queued.
--dry-run prints exactly the scripts sbatch would get, split at Slurm's default MaxArraySize
(1001); the movie job's dependency there reads @ARRAY_JOBS@ for the arrays' job ids. Example:
  stratova farm slurm shot.json --frames 0-999 --chunk 50 -o /shared/out/shot_####.png \
    --threads 4 --sbatch=--time=01:00:00 --sbatch=--mem=8G --movie /shared/out/shot.mp4)");

  // encode's scene, folder, crf, prores, memory and quiet flags are also held apart and moved into
  // encodeOptions only once encode is known to be the command.
  CLI::App* encode = app.add_subcommand(
      "encode", "encode numbered image files into a video as 'render -o' does (the farm's movie job)");
  EncodeOptions encodeOptions;
  std::string encodeScene, encodeSceneFolder, encodeProres;
  int encodeCrf = kDefaultCrf;
  uint64_t encodeMemoryMiB = 0;
  bool encodeQuiet = false;
  encode
      ->add_option("--scene", encodeScene,
                   "the scene the frames were rendered from (rate, aspect, depth, alpha)")
      ->required();
  encode->add_option("--scene-folder", encodeSceneFolder, "take the scene's relative paths from this folder");
  encode->add_option("--frames", encodeOptions.range, "the frames, one run A-B")->required();
  encode->add_option("-i,--input", encodeOptions.frames, "the frames' files, with #### for the frame number")
      ->required();
  encode->add_option("-o,--output", encodeOptions.output, "the video to write (.mp4 or .mov)")->required();
  encode->add_option("--crf", encodeCrf, "quality of a .mp4's H.264: 0 to 51, lower is better")
      ->check(CLI::Range(0, 51))
      ->capture_default_str();
  encode->add_option("--prores", encodeProres, "ProRes profile of a .mov: 4444 (default) or 422hq")
      ->check(CLI::IsMember({"4444", "422hq"}));
  encode->add_option(kMemoryFlag, encodeMemoryMiB, "MiB a decoded frame may take")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 30));
  encode->add_flag("--quiet", encodeQuiet, "no progress display");

  CLI::App* controls = app.add_subcommand("controls", "list the effect's controls with defaults and ranges");
#if STRATOVA_PREVIEW
  PreviewSettings preview;
  CLI::App* previewCommand = app.add_subcommand(
      "preview", "design a look in a web browser: a local page drives the module, frame by frame");
  previewCommand->add_option("SOURCE", preview.source, "image for the \"Source Layer\"");
  previewCommand->add_option("--scene", preview.sceneFile, "a scene file to start from");
  CLI::Option* previewPort =
      previewCommand->add_option("--port", preview.port, "the port on 127.0.0.1 (default: a free one)")
          ->check(CLI::Range(1, 65535));
  uint64_t previewMemoryMiB = 0;
  previewCommand
      ->add_option(std::string(kMemoryFlag) + ",--max-image-memory", previewMemoryMiB,
                   "MiB a frame's images may take, as for render (default: half the machine's memory, " +
                       std::to_string(defaultMemoryLimit() / kMebibyte) + " MiB here)")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 30));
  // An export writes files instead of serving them, so it cannot be combined with a port, a SOURCE
  // or a --scene.
  previewCommand
      ->add_option("--export", preview.exportFolder,
                   "write the page's files into this folder for any web server, instead of serving them")
      ->excludes(previewPort)
      ->excludes(previewCommand->get_option("SOURCE"))
      ->excludes(previewCommand->get_option("--scene"));
#endif

  // CLI11's vector overload of parse takes its arguments in reverse order and consumes them from
  // the back, so args is reversed to keep the user's order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Prints the help of the deepest command named. slurm is tested before farm so that `farm
    // slurm --help` shows slurm's options; controls and preview fall back to the top-level help.
    out << (app.got_subcommand(render)    ? render->help()
            : app.got_subcommand(encode)  ? encode->help()
            : farm->got_subcommand(slurm) ? slurm->help()
            : app.got_subcommand(farm)    ? farm->help()
                                          : app.help());
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "stratova: " << e.what() << "\n";
    return 2;
  }

  try {
    // The parsed subcommand picks the branch. Render is reached only when none of controls,
    // preview, farm slurm or encode was parsed.
    if (controls->parsed()) {
      controlsCommand(modulePath, out);
      return 0;
    }
#if STRATOVA_PREVIEW
    if (previewCommand->parsed()) {
      preview.modulePath = modulePath;
      preview.memoryLimit = previewMemoryMiB * kMebibyte;  // 0: the default
      if (!preview.exportFolder.empty())
        exportPreview(preview, out);
      else
        servePreview(preview, out);
      return 0;
    }
#endif
    if (slurm->parsed()) {
      // Only a --crf actually given overrides the farm's video default; movieCrf's own starting
      // value is otherwise ignored.
      if (slurm->count("--crf") > 0) farmOptions.video.crf = movieCrf;
      if (!movieProres.empty()) farmOptions.video.prores = proresProfileNamed(movieProres);
      farmSlurmCommand(farmOptions, modulePath, out, err);
      return 0;
    }
    if (encode->parsed()) {
      if (encode->count("--crf") > 0) encodeOptions.video.crf = encodeCrf;
      if (!encodeProres.empty()) encodeOptions.video.prores = proresProfileNamed(encodeProres);
      // 0 when --max-memory is absent, which means the default.
      encodeOptions.memoryLimit = encodeMemoryMiB * kMebibyte;
      encodeOptions.progress = encodeQuiet ? ProgressStyle::Quiet : ProgressStyle::Lines;
      // With --scene-folder, the scene's relative paths resolve from that folder instead of the
      // file's own.
      const Scene scene = encodeSceneFolder.empty() ? readSceneFile(encodeScene)
                                                    : readSceneFile(encodeScene, encodeSceneFolder);
      encodeCommand(scene, encodeOptions, out, err);
      return 0;
    }
    // Parsed here, inside the try, so a bad value exits 2 with the flag's own message. comp and
    // aspect change options only when given, leaving 1920x1080 and 1/1 otherwise.
    if (!comp.empty()) parseCompSize(comp, options);
    if (!aspect.empty()) parsePixelAspect(aspect, options);
    if (!position.empty()) options.cameraPosition = parseVector("--camera-position", position);
    if (!target.empty()) options.cameraTarget = parseVector("--camera-target", target);
    if (!matrix.empty()) options.cameraMatrix = parseMatrix(matrix);
    // Written as a negation so that NaN, which fails every comparison, is refused too: 0, -5, inf
    // and nan all throw.
    if (options.cameraZoom && !(std::isfinite(*options.cameraZoom) && *options.cameraZoom > 0))
      throw UsageError("--camera-zoom: expected a positive finite number");
    // IsMember allowed only straight or premultiplied, so any value but premultiplied means
    // straight.
    options.premultiplied = alpha == "premultiplied";
    if (render->count("--crf") > 0) options.video.crf = crf;
    if (!prores.empty()) options.video.prores = proresProfileNamed(prores);
    options.memoryLimit = maxMemoryMiB * kMebibyte;  // 0: the default
    options.gpu = gpu == "off" ? GpuChoice::Off : gpu == "require" ? GpuChoice::Require : GpuChoice::Auto;
    // Checked before any file is read, so the mistake is reported even when the rest is valid.
    if (!sceneFolder.empty() && sceneFile.empty())
      throw UsageError("--scene-folder: applies to --scene, which is not given");
    // Without --scene the render starts from a default Scene, which the flags then fill in.
    Scene scene = sceneFile.empty()     ? Scene{}
                  : sceneFolder.empty() ? readSceneFile(sceneFile)
                                        : readSceneFile(sceneFile, sceneFolder);
    // The value of an option with a default cannot show whether it was typed. So comp and aspect
    // count as given when their text is non-empty, and bpc and alpha when CLI11 counted them.
    // applyFlags overrides the file only with these.
    GivenFlags given;
    given.comp = !comp.empty();
    given.pixelAspect = !aspect.empty();
    given.bitsPerChannel = render->count("--bpc") > 0;
    given.alpha = render->count("--alpha") > 0;
    // Must come after the scene is read, so the flags override the file and not the other way
    // round.
    applyFlags(options, given, scene);
    // A bar is drawn only when err is the process's own std::cerr and that is a terminal. Any
    // other stream, such as a string stream, gets plain lines, and --quiet wins over both.
    sequence.progress = quiet                                             ? ProgressStyle::Quiet
                        : (&err == &std::cerr && errorStreamIsTerminal()) ? ProgressStyle::Bar
                                                                          : ProgressStyle::Lines;
    renderCommand(scene, options, sequence, modulePath, out, err);
    return 0;
  } catch (const MemoryLimitError& e) {
    // The farm names what sets each task's limit itself.
    err << "stratova: " << e.what()
        << (render->parsed() || encode->parsed() ? std::string(" (") + kMemoryFlag + " MIB raises it)" : "")
        << "\n";
    return 2;
  } catch (const UsageError& e) {
    err << "stratova: " << e.what() << "\n";
    return 2;
  } catch (const RenderError& e) {
    err << "stratova: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "stratova: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    // The last resort: whatever else failed (the system, a library) reaches the user as a message.
    err << "stratova: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace stratova::cli
