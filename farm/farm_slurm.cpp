#include "farm/farm_slurm.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "hostsim/host.h"
#include "imageio/frame_range.h"
#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"
#include "scene/scene_file.h"
#include "scene/scene_project.h"
#include "sequence/child_process.h"
#include "sequence/frame_sink.h"
#include "sequence/video_sink.h"

namespace stratova::cli {

namespace {

namespace fs = std::filesystem;

// A run of frames with one step as A-B:S (A-B for a step of 1, A alone for one frame).
std::string spanText(const std::vector<long>& frames, size_t first, size_t last) {
  if (first == last) return std::to_string(frames[first]);
  const long step = frames[first + 1] - frames[first];
  std::string text = std::to_string(frames[first]) + "-" + std::to_string(frames[last]);
  return step == 1 ? text : text + ":" + std::to_string(step);
}

std::string chunkText(const std::vector<long>& frames, size_t begin, size_t end) {
  std::string text;
  size_t first = begin;
  while (first < end) {
    size_t last = first;
    if (first + 1 < end) {
      const long step = frames[first + 1] - frames[first];
      last = first + 1;
      while (last + 1 < end && frames[last + 1] - frames[last] == step) ++last;
    }
    if (!text.empty()) text += ',';
    text += spanText(frames, first, last);
    first = last + 1;
  }
  return text;
}

std::string absolute(const std::string& path) {
  return fs::absolute(path).lexically_normal().string();
}

std::string thisProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw RenderError("cannot find this program's own file to run on the farm: " + ec.message());
  return self.string();
}

// Text that sbatch reads as one value on an #SBATCH line: it splits those lines at spaces, takes quotes and
// backslashes as quoting and '#' as a comment.
bool isPlainSbatchValue(const std::string& value) {
  return !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '#';
  });
}

// The options the farm command writes itself, with what to use instead.
struct OwnOption {
  const char* name;
  const char* instead;
};
constexpr OwnOption kOwnOptions[] = {{"array", "the chunks make the array; --max-running limits it"},
                                     {"cpus-per-task", "it follows --threads"},
                                     {"dependency", "the movie job's dependency is set by --movie"},
                                     {"job-name", "use --job-name"},
                                     {"output", "the logs go beside the frames"},
                                     {"parsable", "the farm command reads the job ids itself"},
                                     {"partition", "use --partition"},
                                     {"wrap", "the farm command writes the batch script"}};

std::string checkedJobName(const FarmOptions& o) {
  if (!o.jobName.empty()) {
    if (!isPlainSbatchValue(o.jobName))
      throw UsageError("--job-name: '" + o.jobName +
                       "' has a space, quote, backslash, '#' or control character, which Slurm cannot take");
    return o.jobName;
  }
  std::string name = fs::path(o.scene).stem().string();
  for (char& c : name)
    if (!isPlainSbatchValue(std::string(1, c))) c = '_';
  return name.empty() ? "stratova" : name;
}

// The #SBATCH lines every job of a submission shares; `log` is the log file's name in the frames' folder.
std::string sharedDirectives(const FarmOptions& o, const std::string& jobName, const std::string& log) {
  std::string lines = "#SBATCH --job-name=" + jobName + "\n";
  if (!o.partition.empty()) {
    if (!isPlainSbatchValue(o.partition))
      throw UsageError("--partition: '" + o.partition + "' is not a partition name Slurm can take");
    lines += "#SBATCH --partition=" + o.partition + "\n";
  }
  if (o.threads > 0) lines += "#SBATCH --cpus-per-task=" + std::to_string(o.threads) + "\n";
  // The logs beside the frames, the path in quotes; a folder whose name holds Slurm's % patterns or
  // characters the quotes cannot carry leaves the logs to Slurm's default place.
  const std::string folder = fs::path(o.output).parent_path().string();
  if (folder.find_first_of("%\\\"\n\r") == std::string::npos)
    lines += "#SBATCH --output=\"" + (fs::path(folder) / log).string() + "\"\n";
  for (const std::string& option : o.sbatch) {
    checkSbatchOption(option);
    lines += "#SBATCH " + option + "\n";
  }
  return lines;
}

// A word of a script's command line: the script's own variables expanded, any other text quoted.
std::string scriptWord(const std::string& word) {
  return word == "$frames" || word == "file:$tmp" ? "\"" + word + "\"" : shellQuoted(word);
}

std::string commandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += scriptWord(word);
  }
  return line;
}

std::string arrayScript(const std::string& directives, const std::vector<std::string>& chunks, size_t begin,
                        size_t end, int maxRunning, const std::vector<std::string>& command) {
  std::string script = "#!/bin/sh\n" + directives;
  script += "#SBATCH --array=0-" + std::to_string(end - begin - 1) +
            (maxRunning > 0 ? "%" + std::to_string(maxRunning) : "") + "\n";
  script += "#SBATCH --ntasks=1\n";
  if (begin > 0 || end < chunks.size())
    script += "# Chunks " + std::to_string(begin + 1) + " to " + std::to_string(end) + " of " +
              std::to_string(chunks.size()) + ": the cluster's MaxArraySize splits the sequence.\n";
  script += "# One chunk of frames per array task; a task run again skips the frames already written.\n";
  script += "set -eu\n";
  script += "case \"$SLURM_ARRAY_TASK_ID\" in\n";
  for (size_t i = begin; i < end; ++i)
    script += "  " + std::to_string(i - begin) + ") frames=" + shellQuoted(chunks[i]) + " ;;\n";
  script += "  *) echo \"stratova: no chunk for array task $SLURM_ARRAY_TASK_ID\" >&2; exit 2 ;;\n";
  script += "esac\n";
  return script + "exec " + commandLine(command) + "\n";
}

// The frames' files as an ffmpeg image2 pattern: the last run of # (the frame number, as framePath reads
// it) becomes %0Nd, any other % is doubled.
std::string image2Pattern(const std::string& output) {
  const size_t last = output.rfind('#');
  size_t first = last;
  while (first > 0 && output[first - 1] == '#') --first;
  std::string pattern;
  for (size_t i = 0; i < output.size(); ++i) {
    if (i == first) {
      pattern += "%0" + std::to_string(last - first + 1) + "d";
      i = last;
    } else {
      pattern += output[i] == '%' ? std::string("%%") : std::string(1, output[i]);
    }
  }
  return pattern;
}

// ffmpeg reading the frames' files and encoding them as `stratova render` encodes a video (the same
// encoderArguments), straight frames laid over black for a codec without alpha. Writes to "$tmp", the
// movie job's temporary file.
std::vector<std::string> movieCommand(const FarmOptions& o, const Scene& scene,
                                      const std::vector<long>& frames) {
  std::vector<std::string> args = {
      "ffmpeg",
      "-nostdin",
      "-hide_banner",
      "-loglevel",
      "error",
      "-f",
      "image2",
      "-pattern_type",
      "sequence",
      "-framerate",
      std::to_string(scene.frameRate[0]) + "/" + std::to_string(scene.frameRate[1]),
      "-start_number",
      std::to_string(frames.front()),
      "-i",
      image2Pattern(o.output),
      "-frames:v",
      std::to_string(frames.size())};
  VideoEncoding encoding = videoEncodingFor(o.movie, o.video);
  encoding.pixelAspect = scene.compPixelAspect;
  encoding.premultiplyInput = !scene.premultiplied;
  const std::vector<std::string> encoder = encoderArguments(encoding);
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.push_back("file:$tmp");
  return args;
}

std::string movieScript(const std::string& directives, const std::string& movie,
                        const std::vector<std::string>& command) {
  std::string script = "#!/bin/sh\n" + directives;
  script += std::string("#SBATCH --dependency=afterok:") + kArrayJobsPlaceholder + "\n";
  script += "#SBATCH --kill-on-invalid-dep=yes\n";
  script += "#SBATCH --ntasks=1\n";
  script += "# Encodes the frames into the movie once every array task has succeeded; the movie is written\n";
  script += "# under a temporary name and moved into place when complete.\n";
  script += "set -eu\n";
  script +=
      "command -v ffmpeg >/dev/null || { echo \"stratova: ffmpeg is not installed on $(hostname)\" >&2; "
      "exit 1; }\n";
  script += "tmp=" + shellQuoted(movie) + ".tmp\"$SLURM_JOB_ID\"\n";
  script += "trap 'rm -f \"$tmp\"' EXIT\n";
  script += "trap 'exit 143' HUP INT TERM\n";
  script += commandLine(command) + "\n";
  return script + "mv -f \"$tmp\" " + shellQuoted(movie) + "\n";
}

// The cluster's MaxArraySize as `scontrol show config` reports it; Slurm's default when it cannot be read.
long clusterMaxArraySize() {
  try {
    ChildProcess scontrol({"scontrol", "show", "config"},
                          ChildProcess::kCaptureStdout | ChildProcess::kCaptureStderr);
    if (scontrol.wait() != 0) return kDefaultMaxArraySize;
    return maxArraySizeIn(scontrol.capturedStdout()).value_or(kDefaultMaxArraySize);
  } catch (const RenderError&) {
    return kDefaultMaxArraySize;
  }
}

// Submits a batch script through sbatch's standard input; returns the job id.
std::string submit(const std::string& script) {
  ChildProcess process({"sbatch", "--parsable"}, ChildProcess::kPipeStdin | ChildProcess::kCaptureStdout |
                                                     ChildProcess::kCaptureStderr);
  process.write(script.data(), script.size());
  const int code = process.wait();
  std::string id = process.capturedStdout();
  id = id.substr(0, id.find_first_of(";\n"));
  if (code != 0 || id.empty()) {
    std::string reason = process.capturedStderr();
    reason = reason.substr(0, reason.find('\n'));
    throw RenderError("sbatch refused the job" + (reason.empty() ? std::string() : ": " + reason));
  }
  return id;
}

// Creates `folder` and the folders above it that are missing; returns the topmost one created (empty when
// the folder existed).
fs::path createFolder(const fs::path& folder) {
  fs::path top;
  for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) {
    top = p;
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw RenderError(folder.string() + ": cannot create the folder: " + ec.message());
  return top;
}

}  // namespace

std::vector<std::string> frameChunks(const std::vector<long>& frames, long chunk) {
  std::vector<std::string> chunks;
  for (size_t begin = 0; begin < frames.size(); begin += static_cast<size_t>(chunk))
    chunks.push_back(chunkText(frames, begin, std::min(frames.size(), begin + static_cast<size_t>(chunk))));
  return chunks;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void checkSbatchOption(const std::string& option) {
  const size_t equals = option.find('=');
  const std::string name = option.substr(0, equals);
  const bool nameOk =
      name.size() > 2 && name.starts_with("--") && std::all_of(name.begin() + 2, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      });
  if (!nameOk)
    throw UsageError("--sbatch: '" + option + "' is not one sbatch option written --name=value or --name");
  if (equals != std::string::npos && !isPlainSbatchValue(option.substr(equals + 1)))
    throw UsageError("--sbatch: the value of '" + option +
                     "' is empty or has a space, quote, backslash, '#' or control character");
  // sbatch takes any unambiguous start of an option's name: a start of one of ours is refused as well.
  for (const OwnOption& own : kOwnOptions)
    if (std::string_view(own.name).starts_with(name.substr(2)))
      throw UsageError("--sbatch: " + option + " is set by the farm command (" + own.instead + ")");
}

std::optional<long> maxArraySizeIn(const std::string& config) {
  size_t at = 0;
  while ((at = config.find("MaxArraySize", at)) != std::string::npos) {
    const bool lineStart = at == 0 || config[at - 1] == '\n';
    size_t i = at + 12;
    at = i;
    if (!lineStart) continue;
    while (i < config.size() && config[i] == ' ') ++i;
    if (i >= config.size() || config[i] != '=') continue;
    ++i;
    while (i < config.size() && config[i] == ' ') ++i;
    long value = 0;
    const auto [end, ec] = std::from_chars(config.data() + i, config.data() + config.size(), value);
    if (ec == std::errc() && end != config.data() + i && value >= 0) return value;
  }
  return std::nullopt;
}

SlurmScripts slurmScripts(const FarmOptions& o, const Scene& scene, const std::vector<long>& frames,
                          const std::string& program, const std::string& modulePath, long maxArraySize) {
  if (maxArraySize < 1)
    throw UsageError("the cluster takes no job arrays (MaxArraySize = " + std::to_string(maxArraySize) + ")");
  const std::string jobName = checkedJobName(o);
  std::vector<std::string> command = {program,   "--module", modulePath,        "render",
                                      "--scene", o.scene,    "--frames",        "$frames",
                                      "-o",      o.output,   "--skip-existing", "--quiet"};
  if (o.jobs > 0) command.insert(command.end(), {"--jobs", std::to_string(o.jobs)});
  if (o.threads > 0) command.insert(command.end(), {"--threads", std::to_string(o.threads)});
  if (o.downsample > 1) command.insert(command.end(), {"--downsample", std::to_string(o.downsample)});

  SlurmScripts scripts;
  const std::vector<std::string> chunks = frameChunks(frames, o.chunk);
  const std::string arrayDirectives = sharedDirectives(o, jobName, "stratova-%A_%a.log");
  const auto perArray = static_cast<size_t>(maxArraySize);
  for (size_t begin = 0; begin < chunks.size(); begin += perArray)
    scripts.arrays.push_back(arrayScript(arrayDirectives, chunks, begin,
                                         std::min(chunks.size(), begin + perArray), o.maxRunning, command));
  if (o.movie.empty() && (o.video.crf || o.video.prores))
    throw UsageError(std::string(o.video.crf ? "--crf" : "--prores") +
                     ": sets the encoding of --movie, which is not given");
  if (!o.movie.empty()) {
    if (!isVideo(outputKindFor(o.movie)))
      throw UsageError("--movie: " + o.movie + " is not a video file (.mp4 or .mov)");
    checkVideoFrames("--movie", o.frames, frames);
    scripts.movie = movieScript(sharedDirectives(o, jobName + "-movie", "stratova-movie-%j.log"), o.movie,
                                movieCommand(o, scene, frames));
  }
  return scripts;
}

void farmSlurmCommand(const FarmOptions& given, const std::string& modulePath, std::ostream& out) {
  FarmOptions o = given;
  if (o.chunk < 1) throw UsageError("--chunk: expected a number of frames per task, at least 1");
  if (isVideo(outputKindFor(o.output)))
    throw UsageError(
        "-o: a farm writes numbered image files (.png or .exr), not one video file; "
        "--movie encodes them into a video");
  checkFramePattern("-o", o.output);
  if (!hasFramePlaceholder(o.output))
    throw UsageError("-o: " + o.output + " has no #### for the frame number");
  const Scene scene = readSceneFile(o.scene);
  const std::vector<long> frames = parseFrames(o.frames);
  checkFramesInScene(scene, frames);
  {
    // Every task would fail on a scene the module refuses: set it up once here.
    const std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
    setUpScene(*host, scene, frames.front(), defaultMemoryLimit(), FrameNaming::Numbered);
    host->globalSetdown();
  }

  o.scene = absolute(o.scene);
  o.output = absolute(o.output);
  if (!o.movie.empty()) o.movie = absolute(o.movie);
  const long maxArraySize = o.dryRun ? kDefaultMaxArraySize : clusterMaxArraySize();
  SlurmScripts scripts = slurmScripts(o, scene, frames, thisProgram(), absolute(modulePath), maxArraySize);
  if (o.dryRun) {
    for (const std::string& script : scripts.arrays) out << script;
    out << scripts.movie;
    return;
  }

  // The logs and frames need their folder before a task starts; a failed submission removes what it made.
  std::vector<fs::path> created = {createFolder(fs::path(o.output).parent_path())};
  std::vector<std::string> ids;
  try {
    if (!o.movie.empty()) created.push_back(createFolder(fs::path(o.movie).parent_path()));
    for (const std::string& script : scripts.arrays) ids.push_back(submit(script));
    if (!o.movie.empty()) {
      std::string arrays;
      for (const std::string& id : ids) arrays += (arrays.empty() ? "" : ":") + id;
      std::string& movie = scripts.movie;
      movie.replace(movie.find(kArrayJobsPlaceholder), std::string_view(kArrayJobsPlaceholder).size(),
                    arrays);
      ids.push_back(submit(movie));
    }
  } catch (const RenderError&) {
    if (!ids.empty()) {
      std::vector<std::string> scancel = {"scancel"};
      scancel.insert(scancel.end(), ids.begin(), ids.end());
      try {
        ChildProcess(scancel, ChildProcess::kCaptureStdout | ChildProcess::kCaptureStderr).wait();
      } catch (const RenderError&) {
        // sbatch ran, so scancel is there; should it not start, the submission's error is the one to report.
      }
    }
    std::error_code ignored;
    for (const fs::path& folder : created)
      if (!folder.empty()) fs::remove_all(folder, ignored);
    throw;
  }
  for (const std::string& id : ids) out << id << "\n";
}

}  // namespace stratova::cli
