// `stratova farm slurm`: a sequence split into chunks of frames, one task of a Slurm job array per chunk,
// each task a `stratova render` of its frames with --skip-existing (a task run again resumes), and
// optionally a job that encodes the frames into a movie once every task has succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "sequence/render_memory.h"
#include "sequence/video_encoding.h"

namespace stratova::cli {

// The array size limit of a cluster whose configuration cannot be read (Slurm's default MaxArraySize).
constexpr long kDefaultMaxArraySize = 1001;

struct FarmOptions {
  std::string scene;   // the scene file
  std::string frames;  // as --frames takes them
  long chunk = 0;      // frames per task
  std::string output;  // with #### for the frame number
  int jobs = 0;        // passed on to each task's render when given
  int threads = 0;     // passed on, and asked of Slurm as the CPUs of each task, when given
  int downsample = 1;
  uint64_t maxMemoryMiB = 0;             // --max-memory of each task's render, and the jobs' --mem; 0: none
  std::string partition;                 // the Slurm partition, when given
  std::string jobName;                   // empty: from the scene file's name
  int maxRunning = 0;                    // tasks running at once over the whole shot; 0: no limit
  std::string dependency;                // what the shot waits for (sbatch's --dependency), when given
  std::string logFolder;                 // where the logs go; empty: beside the frames
  std::vector<std::string> sbatch;       // further sbatch options for every job, each --name=value or --name
  std::vector<std::string> movieSbatch;  // further sbatch options for the movie job only
  std::string movie;                     // .mp4 or .mov encoded from the frames; empty: none
  VideoChoices video;                    // the movie's --crf or --prores
  bool dryRun = false;
};

// The frames split into chunks of `chunk` frames each, every chunk written as --frames takes it.
std::vector<std::string> frameChunks(const std::vector<long>& frames, long chunk);
// Sorted frames written as --frames takes them, runs shortened ("0-3,8-20:4").
std::string framesText(const std::vector<long>& frames);

// A shell word that stands for `text` exactly, whatever it holds.
std::string shellQuoted(const std::string& text);

// An sbatch option given with --sbatch, checked: `--name=value` or `--name`, the value without spaces,
// quotes, backslashes, '#' or control characters (so it stays one option on its #SBATCH line), and no
// option the farm command sets itself. Throws UsageError naming the option and the problem.
void checkSbatchOption(const std::string& option);

// MaxArraySize from the text of `scontrol show config`; nothing when the text does not hold it.
std::optional<long> maxArraySizeIn(const std::string& config);

// The memory sbatch's --mem or --mem-per-cpu asks for (Slurm's units: K, M, G, T; M when none), in MiB;
// nothing for 0 (the whole node) or a value that is not a size.
std::optional<uint64_t> slurmMemoryMiB(const std::string& value);

// The batch scripts of one submission, every option of each job in it as an #SBATCH line.
struct SlurmScripts {
  // One job array per script; the chunks are split into several arrays of at most MaxArraySize tasks, and
  // only the chunks with frames left to render are tasks. With --max-running each array after the first
  // waits for the one before (--dependency=afterany:@PREVIOUS_ARRAY@), so that the limit holds for the
  // whole shot.
  std::vector<std::string> arrays;
  std::vector<std::string> arrayFrames;  // the frames each array renders, as --frames takes them
  // The movie job's script, waiting for the arrays (--dependency=afterok:<ids>); empty without --movie.
  // Its dependency is written as `afterok:@ARRAY_JOBS@` until the arrays' job ids are known.
  std::string movie;
};
constexpr const char* kArrayJobsPlaceholder = "@ARRAY_JOBS@";
constexpr const char* kPreviousArrayPlaceholder = "@PREVIOUS_ARRAY@";
// The scene file the jobs read, a copy made at submission, as --dry-run shows it.
constexpr const char* kSceneCopyPlaceholder = "@SCENE_COPY@";

// The scripts for `options` (its paths absolute, already checked) and the sorted `frames` of `scene`:
// each task execs `program --module modulePath render --scene … --frames CHUNK … --skip-existing`, the
// scene read from `options.scene` with relative paths from `sceneFolder` (the farm hands the tasks a copy
// of the scene file; empty: the scene file's own folder). `chunksLeft` marks the chunks that have frames
// left to render (empty: all of them). Throws UsageError for options Slurm or the movie cannot take.
SlurmScripts slurmScripts(const FarmOptions& options, const Scene& scene, const std::vector<long>& frames,
                          const std::string& program, const std::string& modulePath, long maxArraySize,
                          const std::vector<bool>& chunksLeft = {}, const std::string& sceneFolder = "");

// Checks the scene, frames, sources and memory as a render would (loading the module), then prints the
// batch scripts (--dry-run, the scene's copy shown as @SCENE_COPY@) or copies the scene file beside the
// frames and submits the scripts with sbatch, printing each job id to `out` (and writing it to the
// submission record beside the frames) as soon as sbatch returns it: the arrays', then the movie job's. Only
// the chunks with frames left are submitted; what is left out is said on `err`. Throws UsageError or
// RenderError; a refused or interrupted submission cancels the jobs it queued and removes what it made (its
// files, and its folders while empty).
void farmSlurmCommand(const FarmOptions& options, const std::string& modulePath, std::ostream& out,
                      std::ostream& err);

}  // namespace stratova::cli
