#include "farm/farm_slurm.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "farm/slurm_submission.h"
#include "hostsim/host.h"
#include "imageio/frame_range.h"
#include "imageio/image_memory.h"
#include "imageio/same_file.h"
#include "imageio/tool_errors.h"
#include "imageio/written_frame.h"
#include "plan/render_plan.h"
#include "scene/render_inputs.h"
#include "scene/scene_file.h"
#include "scene/scene_project.h"
#include "sequence/child_process.h"
#include "sequence/frame_sink.h"
#include "sequence/render_memory.h"
#include "sequence/video_sink.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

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
constexpr OwnOption kOwnOptions[] = {
    {"array", "the chunks make the array; --max-running limits it"},
    {"cpus-per-task", "it follows --threads"},
    {"dependency", "use --dependency"},
    {"job-name", "use --job-name"},
    {"kill-on-invalid-dep", "the jobs that wait are cancelled when what they wait for fails"},
    {"open-mode", "the logs are appended to, one attempt after another"},
    {"output", "use --log-folder"},
    {"parsable", "the farm command reads the job ids itself"},
    {"partition", "use --partition"},
    {"wrap", "the farm command writes the batch script"}};

// The option's name without its dashes and value ("--mem=8G": "mem").
std::string optionName(const std::string& option) {
  return option.substr(2, option.find('=') - 2);
}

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

// The folder of the logs: --log-folder, or the frames' folder; empty when its name holds Slurm's %
// patterns or characters the quotes of an #SBATCH line cannot carry (the logs then go to Slurm's default
// place).
std::string logFolderOf(const FarmOptions& o) {
  const bool given = !o.logFolder.empty();
  const std::string folder = given ? o.logFolder : fs::path(o.output).parent_path().string();
  if (folder.find_first_of("%\\\"\n\r") == std::string::npos) return folder;
  if (given)
    throw UsageError("--log-folder: " + o.logFolder +
                     " holds %, a quote, a backslash or a line break, which Slurm's log names cannot take");
  return "";
}

// The #SBATCH lines every job of a submission shares; `log` is the log file's name in the log folder.
std::string sharedDirectives(const FarmOptions& o, const std::string& jobName, const std::string& log,
                             const std::vector<std::string>& options) {
  std::string lines = "#SBATCH --job-name=" + jobName + "\n";
  if (!o.partition.empty()) {
    if (!isPlainSbatchValue(o.partition))
      throw UsageError("--partition: '" + o.partition + "' is not a partition name Slurm can take");
    lines += "#SBATCH --partition=" + o.partition + "\n";
  }
  if (o.threads > 0) lines += "#SBATCH --cpus-per-task=" + std::to_string(o.threads) + "\n";
  // The logs in quotes, appended to, so that a task run again (requeued) keeps its earlier attempts.
  if (const std::string folder = logFolderOf(o); !folder.empty())
    lines += "#SBATCH --output=\"" + (fs::path(folder) / log).string() + "\"\n";
  lines += "#SBATCH --open-mode=append\n";
  for (const std::string& option : options) lines += "#SBATCH " + option + "\n";
  return lines;
}

// The user's --dependency and the job's own, all to be met.
std::string dependencyLine(const std::string& given, const std::string& own) {
  const std::string both = given.empty() ? own : own.empty() ? given : given + "," + own;
  if (both.empty()) return "";
  return "#SBATCH --dependency=" + both + "\n#SBATCH --kill-on-invalid-dep=yes\n";
}

// A word of a script's command line: the script's own variables expanded, any other text quoted.
std::string scriptWord(const std::string& word) {
  return word == "$frames" ? "\"" + word + "\"" : shellQuoted(word);
}

std::string commandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += scriptWord(word);
  }
  return line;
}

// What a task's log starts each attempt with: which task, which attempt, where, on how many CPUs, which
// frames, when.
constexpr const char* kTaskHeader =
    "echo \"stratova: array task ${SLURM_ARRAY_JOB_ID:-?}_${SLURM_ARRAY_TASK_ID:-?}, attempt "
    "$((${SLURM_RESTART_COUNT:-0} + 1)), on $(hostname) with $(nproc) CPUs: frames $frames, started "
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)\" >&2\n";
constexpr const char* kMovieHeader =
    "echo \"stratova: movie job ${SLURM_JOB_ID:-?}, attempt $((${SLURM_RESTART_COUNT:-0} + 1)), on "
    "$(hostname) with $(nproc) CPUs: $frames, started $(date -u +%Y-%m-%dT%H:%M:%SZ)\" >&2\n";

// One array: the chunks `tasks` (indices into `chunks`, each task numbered by its chunk's place from
// `first`), waiting for the array before it when `chained`.
std::string arrayScript(const std::string& directives, const std::string& dependency,
                        const std::vector<std::string>& chunks, size_t first, const std::vector<long>& tasks,
                        int maxRunning, const std::vector<std::string>& command) {
  std::string script = "#!/bin/sh\n" + directives + dependency;
  script += "#SBATCH --array=" + framesText(tasks) +
            (maxRunning > 0 ? "%" + std::to_string(maxRunning) : "") + "\n";
  script += "#SBATCH --ntasks=1\n";
  script += "# One chunk of frames per array task, numbered from chunk " + std::to_string(first + 1) +
            " of " + std::to_string(chunks.size()) + "; a task run again skips the frames already written.\n";
  script += "set -eu\n";
  script += "case \"$SLURM_ARRAY_TASK_ID\" in\n";
  for (const long task : tasks)
    script += "  " + std::to_string(task) +
              ") frames=" + shellQuoted(chunks[first + static_cast<size_t>(task)]) + " ;;\n";
  script += "  *) echo \"stratova: no chunk for array task $SLURM_ARRAY_TASK_ID\" >&2; exit 2 ;;\n";
  script += "esac\n";
  script += kTaskHeader;
  return script + "exec " + commandLine(command) + "\n";
}

std::string movieScript(const std::string& directives, const std::string& dependency,
                        const std::string& frames, const std::vector<std::string>& command) {
  std::string script = "#!/bin/sh\n" + directives + dependency;
  script += "#SBATCH --ntasks=1\n";
  script += "# Encodes the frames into the movie once every array task has succeeded, as `stratova render`\n";
  script += "# encodes a video: the movie appears under its name only when whole.\n";
  script += "set -eu\n";
  script += "frames=" + shellQuoted(frames) + "\n";
  script += kMovieHeader;
  return script + "exec " + commandLine(command) + "\n";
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

// The memory of a task beyond its images: the program, its libraries, the module and the GPU driver it
// probes (a small render measured 71 MiB resident with Mesa's Vulkan driver probed, 15 MiB with --gpu off).
constexpr uint64_t kProgramMiB = 128;

// The memory the jobs ask of Slurm and the limit each task's render keeps to: --max-memory and a --mem
// made from it, or what an --sbatch=--mem (or --mem-per-cpu) leaves beside the program. Throws UsageError
// when the two do not fit together.
struct TaskMemory {
  uint64_t limitMiB = 0;  // each render's --max-memory; 0: the task's default
  std::string memOption;  // the --mem line the farm adds; empty: none
  std::string source;     // what the limit comes from, for the refusal
};

TaskMemory taskMemory(const FarmOptions& o) {
  TaskMemory memory;
  std::optional<uint64_t> asked;  // MiB asked of Slurm per task by an --sbatch option
  std::string askedBy;
  for (const std::string& option : o.sbatch) {
    const std::string name = optionName(option);
    if (name != "mem" && name != "mem-per-cpu") continue;
    const size_t equals = option.find('=');
    const std::optional<uint64_t> mib =
        equals == std::string::npos ? std::nullopt : slurmMemoryMiB(option.substr(equals + 1));
    asked = mib ? std::optional<uint64_t>(*mib * (name == "mem" ? 1 : std::max(o.threads, 1))) : std::nullopt;
    askedBy = "--sbatch=" + option;
  }
  if (o.maxMemoryMiB > 0) {
    memory.limitMiB = o.maxMemoryMiB;
    memory.source = "--max-memory " + std::to_string(o.maxMemoryMiB);
    if (askedBy.empty()) {
      memory.memOption = "--mem=" + std::to_string(o.maxMemoryMiB + kProgramMiB) + "M";
    } else if (asked && *asked < o.maxMemoryMiB + kProgramMiB) {
      throw UsageError("--max-memory " + std::to_string(o.maxMemoryMiB) + " and the program's own " +
                       std::to_string(kProgramMiB) + " MiB need " +
                       std::to_string(o.maxMemoryMiB + kProgramMiB) + " MiB a task, more than " + askedBy +
                       " asks of Slurm");
    }
  } else if (asked) {
    if (*asked <= kProgramMiB)
      throw UsageError(askedBy + ": leaves nothing for the render's images beside the program's own " +
                       std::to_string(kProgramMiB) + " MiB a task");
    memory.limitMiB = *asked - kProgramMiB;
    memory.source = askedBy;
  }
  return memory;
}

// Which chunks have a frame not yet written (as --skip-existing tells): a run again submits only those.
std::vector<bool> chunksWithFramesLeft(const std::vector<long>& frames, long chunk,
                                       const std::string& output) {
  std::vector<bool> left;
  for (size_t begin = 0; begin < frames.size(); begin += static_cast<size_t>(chunk)) {
    const size_t end = std::min(frames.size(), begin + static_cast<size_t>(chunk));
    bool any = false;
    for (size_t i = begin; i < end && !any; ++i) any = !isWrittenFrame(framePath(output, frames[i]));
    left.push_back(any);
  }
  return left;
}

std::string fileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw UsageError(file + ": cannot read the scene file to copy it");
  return text.str();
}

std::string utcNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[40];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// This machine's name as it may stand in a file name.
std::string hostName() {
  std::string name = "host";
#if !defined(_WIN32)
  char text[256] = {};
  if (::gethostname(text, sizeof text - 1) == 0 && text[0] != '\0') name = text;
#endif
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  return name;
}

long processId() {
#if defined(_WIN32)
  return _getpid();
#else
  return ::getpid();
#endif
}
// The submission record's first lines: when, where from, the scene's copy, the frames, logs and movie.
std::string recordHeader(const FarmOptions& o, const std::string& sceneFile, const std::vector<bool>& left) {
  const long chunksLeft = std::count(left.begin(), left.end(), true);
  std::string record = "stratova farm slurm, submitted " + utcNow("%Y-%m-%dT%H:%M:%SZ") + " on " +
                       hostName() + " (process " + std::to_string(processId()) + ")\n";
  record += "scene: " + o.scene + ", a copy of " + sceneFile + "\n";
  record += "frames: " + o.frames + " to " + o.output + ", " + std::to_string(left.size()) + " chunks of " +
            std::to_string(o.chunk) + ", " + std::to_string(chunksLeft) + " with frames left\n";
  if (const std::string logs = logFolderOf(o); !logs.empty())
    record += "logs: " + (fs::path(logs) / "stratova-ARRAY_TASK.log").string() +
              (o.movie.empty() ? "" : ", " + (fs::path(logs) / "stratova-movie-JOB.log").string()) + "\n";
  if (!o.movie.empty()) record += "movie: " + o.movie + "\n";
  return record;
}

// What every task would refuse, refused before anything is submitted, in the words of `stratova render`: a
// missing source frame, an output that is one of the files the render reads, a render beyond the memory
// each task is given, a scene the module refuses.
void checkAsATaskWould(const FarmOptions& o, const Scene& scene, const std::vector<long>& frames,
                       const std::string& modulePath) {
  if (numberedSource(scene, FrameNaming::Numbered)) checkSourceFramesExist(scene, frames);
  std::vector<std::string> outputs;
  for (long f : frames) outputs.push_back(framePath(o.output, f));
  if (!o.movie.empty()) outputs.push_back(o.movie);
  refuseOutputsAmongInputs(outputs, renderInputs(scene, frames, FrameNaming::Numbered));
  const TaskMemory memory = taskMemory(o);
  if (memory.limitMiB > 0) {
    RenderShape shape =
        sceneRenderShape(scene, frames, o.downsample, outputKindFor(o.output), FrameNaming::Numbered);
    shape.framesInFlight = static_cast<int>(
        std::min<long>(std::max(o.jobs, 1), std::min<long>(o.chunk, static_cast<long>(frames.size()))));
    shape.renderThreads = std::max(o.threads, 1);  // Slurm gives a task one CPU unless --threads asks more
    shape.gpuMayRun = true;
    try {
      checkRenderMemory(estimateRenderMemory(shape), memory.limitMiB * kMebibyte);
    } catch (const MemoryLimitError& e) {
      throw MemoryLimitError(std::string(e.what()) + " (" + memory.source + " sets it for each task)");
    }
  }
  {
    const std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
    setUpScene(*host, scene, frames.front(),
               memory.limitMiB > 0 ? memory.limitMiB * kMebibyte : defaultMemoryLimit(),
               FrameNaming::Numbered);
    host->globalSetdown();
  }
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

std::string framesText(const std::vector<long>& frames) {
  return chunkText(frames, 0, frames.size());
}

std::optional<uint64_t> slurmMemoryMiB(const std::string& value) {
  uint64_t number = 0;
  const char* end = value.data() + value.size();
  const auto [rest, ec] = std::from_chars(value.data(), end, number);
  if (ec != std::errc() || rest == value.data() || number == 0) return std::nullopt;
  const std::string unit = rest == end ? "M" : std::string(rest, end);
  // Slurm's sizes are binary: K, M, G and T are 2^10, 2^20, 2^30 and 2^40 bytes.
  const std::pair<const char*, double> units[] = {
      {"K", 1.0 / 1024}, {"M", 1}, {"G", 1024}, {"T", 1024 * 1024}};
  for (const auto& [name, mib] : units)
    if (unit == name || (unit.size() == 1 && unit[0] == name[0] + ('a' - 'A'))) {
      const double total = static_cast<double>(number) * mib;
      if (total > 1e15) return std::nullopt;
      return static_cast<uint64_t>(total);
    }
  return std::nullopt;
}

SlurmScripts slurmScripts(const FarmOptions& o, const Scene& scene, const std::vector<long>& frames,
                          const std::string& program, const std::string& modulePath, long maxArraySize,
                          const std::vector<bool>& chunksLeft, const std::string& sceneFolder) {
  if (maxArraySize < 1)
    throw UsageError("the cluster takes no job arrays (MaxArraySize = " + std::to_string(maxArraySize) + ")");
  checkFramesInScene(scene, frames);
  const std::string jobName = checkedJobName(o);
  for (const std::string& option : o.sbatch) checkSbatchOption(option);
  for (const std::string& option : o.movieSbatch) checkSbatchOption(option);
  if (!o.dependency.empty() &&
      (!isPlainSbatchValue(o.dependency) || o.dependency.find('?') != std::string::npos))
    throw UsageError("--dependency: '" + o.dependency +
                     "' is not dependencies joined by ',' (every one to be met) without spaces or quotes; "
                     "'?' (any one) cannot be joined with the farm's own");
  const TaskMemory memory = taskMemory(o);
  std::vector<std::string> scenePart = {"--scene", o.scene};
  if (!sceneFolder.empty()) scenePart.insert(scenePart.end(), {"--scene-folder", sceneFolder});

  std::vector<std::string> command = {program, "--module", modulePath, "render"};
  command.insert(command.end(), scenePart.begin(), scenePart.end());
  command.insert(command.end(), {"--frames", "$frames", "-o", o.output, "--skip-existing"});
  if (o.jobs > 0) command.insert(command.end(), {"--jobs", std::to_string(o.jobs)});
  if (o.threads > 0) command.insert(command.end(), {"--threads", std::to_string(o.threads)});
  if (o.downsample > 1) command.insert(command.end(), {"--downsample", std::to_string(o.downsample)});
  if (memory.limitMiB > 0) command.insert(command.end(), {"--max-memory", std::to_string(memory.limitMiB)});

  SlurmScripts scripts;
  const std::vector<std::string> chunks = frameChunks(frames, o.chunk);
  std::vector<std::string> arrayOptions = o.sbatch;
  if (!memory.memOption.empty()) arrayOptions.push_back(memory.memOption);
  const std::string arrayDirectives = sharedDirectives(o, jobName, "stratova-%A_%a.log", arrayOptions);
  const auto perArray = static_cast<size_t>(maxArraySize);
  for (size_t first = 0; first < chunks.size(); first += perArray) {
    std::vector<long> tasks;
    for (size_t i = first; i < std::min(chunks.size(), first + perArray); ++i)
      if (chunksLeft.empty() || chunksLeft[i]) tasks.push_back(static_cast<long>(i - first));
    if (tasks.empty()) continue;
    // With a limit on running tasks, each array waits for the one before: the limit holds for the shot.
    const bool chained = o.maxRunning > 0 && !scripts.arrays.empty();
    const std::string own = chained ? std::string("afterany:") + kPreviousArrayPlaceholder : "";
    scripts.arrays.push_back(arrayScript(arrayDirectives, dependencyLine(o.dependency, own), chunks, first,
                                         tasks, o.maxRunning, command));
    std::vector<long> arrayFrames;
    for (const long task : tasks) {
      const std::vector<long> chunkFrames = parseFrames(chunks[first + static_cast<size_t>(task)]);
      arrayFrames.insert(arrayFrames.end(), chunkFrames.begin(), chunkFrames.end());
    }
    scripts.arrayFrames.push_back(framesText(arrayFrames));
  }
  if (o.movie.empty() && (o.video.crf || o.video.prores || !o.movieSbatch.empty()))
    throw UsageError(std::string(o.video.crf      ? "--crf"
                                 : o.video.prores ? "--prores"
                                                  : "--movie-sbatch") +
                     ": applies to --movie, which is not given");
  if (!o.movie.empty()) {
    if (!isVideo(outputKindFor(o.movie)))
      throw UsageError("--movie: " + o.movie + " is not a video file (.mp4 or .mov)");
    checkVideoFrames("--movie", o.frames, frames);
    videoEncodingFor(o.movie, o.video);
    // The movie job's own options replace those of --sbatch by the same name.
    std::vector<std::string> movieOptions;
    for (const std::string& option : o.sbatch)
      if (std::none_of(o.movieSbatch.begin(), o.movieSbatch.end(),
                       [&](const std::string& own) { return optionName(own) == optionName(option); }))
        movieOptions.push_back(option);
    movieOptions.insert(movieOptions.end(), o.movieSbatch.begin(), o.movieSbatch.end());
    std::vector<std::string> encode = {program, "--module", modulePath, "encode"};
    encode.insert(encode.end(), scenePart.begin(), scenePart.end());
    encode.insert(encode.end(), {"--frames", framesText(frames), "-i", o.output, "-o", o.movie});
    if (o.video.crf) encode.insert(encode.end(), {"--crf", std::to_string(*o.video.crf)});
    if (o.video.prores)
      encode.insert(encode.end(),
                    {"--prores", *o.video.prores == VideoCodec::ProRes422Hq ? "422hq" : "4444"});
    const std::string own = scripts.arrays.empty() ? "" : std::string("afterok:") + kArrayJobsPlaceholder;
    scripts.movie = movieScript(
        sharedDirectives(o, jobName + "-movie", "stratova-movie-%j.log", movieOptions),
        dependencyLine(o.dependency, own), "frames " + framesText(frames) + " into " + o.movie, encode);
  }
  return scripts;
}

void farmSlurmCommand(const FarmOptions& given, const std::string& modulePath, std::ostream& out,
                      std::ostream& err) {
  FarmOptions o = given;
  for (const std::string& option : o.sbatch) checkSbatchOption(option);
  for (const std::string& option : o.movieSbatch) checkSbatchOption(option);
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
  checkFramePattern("source", scene.source);

  checkAsATaskWould(o, scene, frames, modulePath);

  if (o.jobName.empty()) o.jobName = checkedJobName(o);  // the original scene's name, not its copy's
  const std::string sceneFile = absolute(o.scene);
  const std::string sceneText = fileText(sceneFile);
  o.output = absolute(o.output);
  if (!o.movie.empty()) o.movie = absolute(o.movie);
  if (!o.logFolder.empty()) o.logFolder = absolute(o.logFolder);
  const fs::path shotFolder = fs::path(o.output).parent_path();
  // The submission's record and its copy of the scene file, beside the frames: the tasks read the copy, so
  // that editing the scene while jobs are queued changes nothing they render. Its relative paths are still
  // taken from the original's folder.
  const std::string base = "stratova-submission-" + utcNow("%Y%m%dT%H%M%SZ") + "-" + hostName() + "-" +
                           std::to_string(processId());
  std::string stem = base;
  std::error_code ec;
  for (int n = 2;
       fs::exists(shotFolder / (stem + ".txt"), ec) || fs::exists(shotFolder / (stem + ".json"), ec); ++n)
    stem = base + "-" + std::to_string(n);
  const fs::path recordFile = shotFolder / (stem + ".txt");
  o.scene = o.dryRun ? std::string(kSceneCopyPlaceholder) : (shotFolder / (stem + ".json")).string();

  const std::vector<bool> left = chunksWithFramesLeft(frames, o.chunk, o.output);
  const long chunksLeft = std::count(left.begin(), left.end(), true);
  const bool movieWritten = !o.movie.empty() && isWrittenFrame(o.movie);
  if (chunksLeft == 0 && (o.movie.empty() || movieWritten)) {
    err << "every frame of " << o.output << (o.movie.empty() ? "" : " and the movie")
        << " is already written: nothing submitted\n";
    return;
  }
  if (chunksLeft < static_cast<long>(left.size()))
    err << "leaving out " << left.size() - static_cast<size_t>(chunksLeft) << " of " << left.size()
        << " chunks, every frame of them already written; submitting " << chunksLeft << "\n";

  const long maxArraySize = o.dryRun ? kDefaultMaxArraySize : clusterMaxArraySize();
  SlurmScripts scripts = slurmScripts(o, scene, frames, thisProgram(), absolute(modulePath), maxArraySize,
                                      left, fs::path(sceneFile).parent_path().string());
  if (o.dryRun) {
    for (const std::string& script : scripts.arrays) out << script;
    out << scripts.movie;
    return;
  }

  SlurmSubmission submission(out, err);
  submission.createFolder(shotFolder);
  if (const std::string logs = logFolderOf(o); !logs.empty()) submission.createFolder(logs);
  if (!o.movie.empty()) submission.createFolder(fs::path(o.movie).parent_path());
  submission.writeNewFile(o.scene, sceneText);
  submission.startRecord(recordFile, recordHeader(o, sceneFile, left));

  std::string previous, arrays;
  for (size_t a = 0; a < scripts.arrays.size(); ++a) {
    std::string& script = scripts.arrays[a];
    if (const size_t at = script.find(kPreviousArrayPlaceholder); at != std::string::npos)
      script.replace(at, std::string_view(kPreviousArrayPlaceholder).size(), previous);
    previous = submission.submit(script, "array of frames " + scripts.arrayFrames[a] + ":");
    arrays += (arrays.empty() ? "" : ":") + previous;
  }
  if (!scripts.movie.empty()) {
    std::string& movie = scripts.movie;
    if (const size_t at = movie.find(kArrayJobsPlaceholder); at != std::string::npos)
      movie.replace(at, std::string_view(kArrayJobsPlaceholder).size(), arrays);
    submission.submit(movie, "movie job:");
  }
  submission.complete();
}

}  // namespace stratova::cli
