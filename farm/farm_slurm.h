// `stratova farm slurm`: a sequence split into chunks of frames, one task of a Slurm job array per chunk,
// each task a `stratova render` of its frames with --skip-existing (a task run again resumes), and
// optionally a job that encodes the frames into a movie once every task has succeeded.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scene/scene.h"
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
  std::string partition;            // the Slurm partition, when given
  std::string jobName;              // empty: from the scene file's name
  int maxRunning = 0;               // tasks of an array running at once; 0: no limit
  std::vector<std::string> sbatch;  // further sbatch options, each --name=value or --name
  std::string movie;                // .mp4 or .mov encoded from the frames; empty: none
  VideoChoices video;               // the movie's --crf or --prores
  bool dryRun = false;
};

// The frames split into chunks of `chunk` frames each, every chunk written as --frames takes it.
std::vector<std::string> frameChunks(const std::vector<long>& frames, long chunk);

// A shell word that stands for `text` exactly, whatever it holds.
std::string shellQuoted(const std::string& text);

// An sbatch option given with --sbatch, checked: `--name=value` or `--name`, the value without spaces,
// quotes, backslashes, '#' or control characters (so it stays one option on its #SBATCH line), and no
// option the farm command sets itself. Throws UsageError naming the option and the problem.
void checkSbatchOption(const std::string& option);

// MaxArraySize from the text of `scontrol show config`; nothing when the text does not hold it.
std::optional<long> maxArraySizeIn(const std::string& config);

// The batch scripts of one submission, every option of each job in it as an #SBATCH line.
struct SlurmScripts {
  // One job array per script; the chunks are split into several arrays of at most MaxArraySize tasks.
  std::vector<std::string> arrays;
  // The movie job's script, waiting for the arrays (--dependency=afterok:<ids>); empty without --movie.
  // Its dependency is written as `afterok:@ARRAY_JOBS@` until the arrays' job ids are known.
  std::string movie;
};
constexpr const char* kArrayJobsPlaceholder = "@ARRAY_JOBS@";

// The scripts for `options` (its paths absolute, already checked) and the sorted `frames` of `scene`:
// each task execs `program --module modulePath render --scene … --frames CHUNK … --skip-existing`.
// Throws UsageError for options Slurm or the movie cannot take.
SlurmScripts slurmScripts(const FarmOptions& options, const Scene& scene, const std::vector<long>& frames,
                          const std::string& program, const std::string& modulePath, long maxArraySize);

// Checks the scene and frames (loading the module as a render would), then prints the batch scripts
// (--dry-run) or submits them with sbatch and prints the job ids, one a line: the arrays', then the
// movie job's. Throws UsageError or RenderError; a failed submission leaves no job and no new folder.
void farmSlurmCommand(const FarmOptions& options, const std::string& modulePath, std::ostream& out);

}  // namespace stratova::cli
