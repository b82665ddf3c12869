// `stratova farm slurm`: a sequence split into chunks of frames, one task of a Slurm job array per chunk,
// each task a `stratova render` of its frames with --skip-existing (a task run again resumes).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace stratova::cli {

struct FarmOptions {
  std::string scene;   // the scene file
  std::string frames;  // as --frames takes them
  long chunk = 0;      // frames per task
  std::string output;  // with #### for the frame number
  int jobs = 0;        // passed on to each task's render when given
  int threads = 0;
  std::string partition;  // the Slurm partition, when given
  bool dryRun = false;
};

// The frames split into chunks of `chunk` frames each, every chunk written as --frames takes it.
std::vector<std::string> frameChunks(const std::vector<long>& frames, long chunk);

// A shell word that stands for `text` exactly, whatever it holds.
std::string shellQuoted(const std::string& text);

// The batch script of the job array: the task's chunk chosen by SLURM_ARRAY_TASK_ID.
std::string slurmBatchScript(const std::vector<std::string>& chunks, const std::vector<std::string>& command);

// Checks the scene and frames (loading the module as a render would), then prints the batch script
// (--dry-run) or submits it with sbatch and prints the job id. Throws UsageError or RenderError.
void farmSlurmCommand(const FarmOptions& options, const std::string& modulePath, std::ostream& out);

}  // namespace stratova::cli
