// One submission to Slurm as it happens: the folders it creates, the files it writes and the jobs it
// queues. Each job id is printed and written to the submission record the moment sbatch returns it, so
// that no job is ever queued without a trace. Until complete() a refusal, any other failure or an interrupt
// (SIGINT, SIGTERM, SIGHUP: the interrupt waits for an sbatch under way to return its id) cancels every job
// queued with scancel and removes what the submission made itself: its files by name, then its folders
// one level at a time and only while empty, never what another submission or a task has put there.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace stratova::cli {

class SlurmSubmission {
 public:
  // `out` gets the job ids, one a line; `err` what the undoing could not do. One submission at a time.
  SlurmSubmission(std::ostream& out, std::ostream& err);
  ~SlurmSubmission();  // undoes an incomplete submission
  SlurmSubmission(const SlurmSubmission&) = delete;
  SlurmSubmission& operator=(const SlurmSubmission&) = delete;

  // Creates `folder` and any missing folder above it, remembering those this submission made.
  void createFolder(const std::filesystem::path& folder);
  // Writes a new file (never one that exists), remembering it for removal. Throws RenderError.
  void writeNewFile(const std::filesystem::path& file, const std::string& text);
  // Starts the record (a new file) with `text`; each job id is added to it as it comes.
  void startRecord(const std::filesystem::path& file, const std::string& text);
  // Submits a batch script through sbatch; prints the job id, adds "`what` ID" to the record and returns
  // the id. Throws RenderError when sbatch refuses the job or the id cannot be printed or recorded.
  std::string submit(const std::string& script, const std::string& what);
  // The submission is whole: its record says so, and nothing is undone any more.
  void complete();

  // Called by the interrupt handling: undoes the submission once no sbatch is under way.
  void interrupted(int signal);

 private:
  bool append(const std::string& line);  // false when the record cannot be written
  void undo(std::unique_lock<std::mutex>& lock);
  [[noreturn]] void waitForTheEnd(std::unique_lock<std::mutex>& lock);

  std::ostream& out_;
  std::ostream& err_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool submitting_ = false;                     // an sbatch is under way
  int interrupt_ = 0;                           // the signal that interrupted the submission
  bool settled_ = false;                        // completed or undone
  std::vector<std::filesystem::path> folders_;  // made by this submission, outermost first
  std::vector<std::filesystem::path> files_;    // written by this submission
  std::filesystem::path record_;
  std::vector<std::string> jobs_;
};

}  // namespace stratova::cli
