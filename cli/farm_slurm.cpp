/*
 * Turns a scene and a frame list into a Slurm array job that runs this program once per chunk of
 * frames. It first checks the options, reads the scene and sets it up once in a host. It then
 * builds a render command with the placeholder word $frames and splits the frames into one text
 * per chunk. The batch script maps each array task index to its chunk and replaces that
 * placeholder. With dry run the script is printed; otherwise it is piped to sbatch and the job id
 * is printed.
 */
#include "cli/farm_slurm.h"

#include <filesystem>

#include "cli/child_process.h"
#include "cli/cli_error.h"
#include "cli/frame_range.h"
#include "cli/frame_sink.h"
#include "cli/image_memory.h"
#include "cli/scene_file.h"
#include "cli/scene_project.h"
#include "hostsim/host.h"

namespace stratova::cli {

namespace {

namespace fs = std::filesystem;

// A run of frames with one step as A-B:S (A-B for a step of 1, A alone for one frame).
std::string spanText(const std::vector<long>& frames, size_t first, size_t last) {
  if (first == last) return std::to_string(frames[first]);
  // Two or more frames are guaranteed here, and the step is taken from the first pair; chunkText
  // only passes runs whose gaps all equal it.
  const long step = frames[first + 1] - frames[first];
  std::string text = std::to_string(frames[first]) + "-" + std::to_string(frames[last]);
  return step == 1 ? text : text + ":" + std::to_string(step);
}

std::string chunkText(const std::vector<long>& frames, size_t begin, size_t end) {
  std::string text;
  size_t first = begin;
  // Each pass takes the longest run of equal gaps starting at first. For frames {1,2,3,5,7,9,10},
  // it yields "1-3", then "5-9:2" (the gap of 1 before 10 ends it), then "10", joined as
  // "1-3,5-9:2,10".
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
  // Reads the Linux /proc link to the running executable, so the farm tasks run the same binary as
  // the one that wrote the script.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw RenderError("cannot find this program's own file to run on the farm: " + ec.message());
  return self.string();
}

}  // namespace

std::vector<std::string> frameChunks(const std::vector<long>& frames, long chunk) {
  std::vector<std::string> chunks;
  // Cuts the frame list into slices of at most chunk frames, the last one shorter. For example, 7
  // frames with chunk 3 give slices of 3, 3 and 1; chunk must be at least 1, or the loop would not
  // advance.
  for (size_t begin = 0; begin < frames.size(); begin += static_cast<size_t>(chunk))
    chunks.push_back(chunkText(frames, begin, std::min(frames.size(), begin + static_cast<size_t>(chunk))));
  return chunks;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote becomes '\'' (close quote, escaped quote, reopen), so the shell reads every
  // character literally. For example, it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string slurmBatchScript(const std::vector<std::string>& chunks,
                             const std::vector<std::string>& command) {
  std::string script = "#!/bin/sh\n";
  script += "#SBATCH --job-name=stratova\n";
  // Array indices run from 0 to the chunk count minus 1, matching the case arms below.
  script += "#SBATCH --array=0-" + std::to_string(chunks.size() - 1) + "\n";
  script += "#SBATCH --ntasks=1\n";
  script += "# One chunk of frames per array task; a task run again skips the frames already written.\n";
  script += "set -eu\n";
  script += "case \"$SLURM_ARRAY_TASK_ID\" in\n";
  for (size_t i = 0; i < chunks.size(); ++i)
    script += "  " + std::to_string(i) + ") frames=" + shellQuoted(chunks[i]) + " ;;\n";
  // A task index with no arm fails with exit code 2 instead of running with $frames unset.
  script += "  *) echo \"stratova: no chunk for array task $SLURM_ARRAY_TASK_ID\" >&2; exit 2 ;;\n";
  script += "esac\n";
  // exec replaces the shell, so the task's exit status is the render's own.
  script += "exec";
  for (const std::string& word : command) {
    script += ' ';
    // Only the placeholder is double-quoted, so the shell expands it to the chunk; every other
    // word stays literal.
    script += word == "$frames" ? std::string("\"$frames\"") : shellQuoted(word);
  }
  return script + "\n";
}

void farmSlurmCommand(const FarmOptions& o, const std::string& modulePath, std::ostream& out) {
  if (o.chunk < 1) throw UsageError("--chunk: expected a number of frames per task, at least 1");
  if (isVideo(outputKindFor(o.output)))
    throw UsageError("-o: a farm writes numbered image files (.png or .exr), not one video file");
  if (!hasFramePlaceholder(o.output))
    throw UsageError("-o: " + o.output + " has no #### for the frame number");
  const Scene scene = readSceneFile(o.scene);
  const std::vector<long> frames = parseFrames(o.frames);
  checkFramesInScene(scene, frames);
  {
    // Every task would fail on a scene the module refuses: set it up once here.
    const std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
    // The scene is set up at the first frame only, to surface a refusal before anything is
    // submitted.
    setUpScene(*host, scene, frames.front(), defaultMemoryLimit());
    host->globalSetdown();
  }

  // Paths are made absolute so the command does not depend on the directory a task starts in.
  // --skip-existing lets a rerun task skip frames it already wrote.
  std::vector<std::string> command = {thisProgram(), "--module",         absolute(modulePath), "render",
                                      "--scene",     absolute(o.scene),  "--frames",           "$frames",
                                      "-o",          absolute(o.output), "--skip-existing",    "--quiet"};
  if (o.jobs > 0) command.insert(command.end(), {"--jobs", std::to_string(o.jobs)});
  if (o.threads > 0) command.insert(command.end(), {"--threads", std::to_string(o.threads)});
  const std::vector<std::string> chunks = frameChunks(frames, o.chunk);
  const std::string script = slurmBatchScript(chunks, command);
  if (o.dryRun) {
    out << script;
    return;
  }

  const fs::path folder = fs::absolute(o.output).parent_path();
  std::error_code ec;
  // A failure to create the folder is ignored here.
  fs::create_directories(folder, ec);
  std::vector<std::string> sbatch = {"sbatch", "--parsable"};
  // The tasks' logs beside the frames (a name with Slurm's % patterns would be expanded: left to Slurm then).
  if (folder.string().find_first_of("%\\") == std::string::npos)
    sbatch.push_back("--output=" + (folder / "stratova-%A_%a.log").string());
  if (!o.partition.empty()) sbatch.push_back("--partition=" + o.partition);
  ChildProcess process(
      sbatch, ChildProcess::kPipeStdin | ChildProcess::kCaptureStdout | ChildProcess::kCaptureStderr);
  process.write(script.data(), script.size());
  const int code = process.wait();
  std::string id = process.capturedStdout();
  // --parsable prints the id, optionally followed by ;cluster; only the part before ; or a newline
  // is kept.
  id = id.substr(0, id.find_first_of(";\n"));
  if (code != 0 || id.empty()) {
    std::string reason = process.capturedStderr();
    // Only the first line of sbatch's error output goes into the message.
    reason = reason.substr(0, reason.find('\n'));
    throw RenderError("sbatch refused the job" + (reason.empty() ? std::string() : ": " + reason));
  }
  out << id << "\n";
}

}  // namespace stratova::cli
