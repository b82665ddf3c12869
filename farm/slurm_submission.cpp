/*
 * Records every folder, file and job a Slurm submission creates, so that an interrupt or
 * destruction before complete() can undo them. One mutex_ guards that state. submit releases the
 * mutex while sbatch runs and sets submitting_, so interrupted() waits on changed_ until the new
 * id is in jobs_ before it calls undo. Once interrupt_ is set, each public call parks in
 * waitForTheEnd instead of going on. The file-level `active` pointer, guarded by activeMutex,
 * routes the interrupt handler to the live submission; the constructor sets it and the destructor
 * clears it only after undoing.
 */
#include "farm/slurm_submission.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "imageio/cleanup_on_signal.h"
#include "imageio/tool_errors.h"
#include "sequence/child_process.h"

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace stratova::cli {

namespace fs = std::filesystem;

namespace {

// The submission an interrupt undoes. The interrupt handling holds `activeMutex` while it works on it, so
// that the submission is not destroyed meanwhile.
std::mutex activeMutex;
// Only one pointer exists, so a second submission constructed meanwhile would replace the first as
// the one an interrupt undoes.
SlurmSubmission* active = nullptr;

void onInterrupt(int signal) {
  const std::lock_guard<std::mutex> lock(activeMutex);
  // The whole undo, scancel included, runs while activeMutex is held, so the destructor's reset of
  // `active` waits until it ends.
  if (active != nullptr) active->interrupted(signal);
}

// Removes a folder only when it is empty (rmdir): never what is in it.
bool removeEmptyFolder(const fs::path& folder) {
#if defined(_WIN32)
  return ::_wrmdir(folder.c_str()) == 0;
#else
  return ::rmdir(folder.c_str()) == 0;
#endif
}

// Creates `file` (never one that exists) holding `text`; throws RenderError naming it, leaving nothing.
void writeExclusively(const fs::path& file, const std::string& text) {
#if defined(_WIN32)
  // With the exclusive-create flag, opening fails when the name already exists, so an existing
  // file is never overwritten or later removed as one of this submission's files.
  const int fd = ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
  if (fd < 0) throw RenderError(file.string() + ": cannot write: " + std::strerror(errno));
  size_t done = 0;
  int error = 0;
  // Short writes continue from where they stopped: for 10 bytes with a first write of 4, the next
  // write starts at offset 4 with 6 left. EINTR retries, and any other error ends the loop.
  while (done < text.size() && error == 0) {
#if defined(_WIN32)
    const int n = ::_write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
#endif
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      error = errno;
  }
#if defined(_WIN32)
  // A close failure counts only when writing succeeded, so the first error is the one reported.
  if (::_close(fd) != 0 && error == 0) error = errno;
#else
  if (::close(fd) != 0 && error == 0) error = errno;
#endif
  if (error != 0) {
    std::error_code ignored;
    // The partly written file is not yet in files_, so it is removed here or undo would never know
    // of it.
    fs::remove(file, ignored);
    throw RenderError(file.string() + ": cannot write: " + std::strerror(error));
  }
}

}  // namespace

SlurmSubmission::SlurmSubmission(std::ostream& out, std::ostream& err) : out_(out), err_(err) {
  const std::lock_guard<std::mutex> lock(activeMutex);
  active = this;
  setInterruptHandler(onInterrupt);
}

SlurmSubmission::~SlurmSubmission() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // While an interrupt is being handled, the destructor parks instead of running undo alongside
    // it.
    if (interrupt_ != 0) waitForTheEnd(lock);
    // Covers an exception unwinding past the submission before complete() was reached.
    if (!settled_) undo(lock);
  }
  const std::lock_guard<std::mutex> lock(activeMutex);
  setInterruptHandler(nullptr);
  active = nullptr;
}

void SlurmSubmission::createFolder(const fs::path& folder) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (interrupt_ != 0) waitForTheEnd(lock);
  // Level by level, so that each folder made here is known; a folder above that another submission
  // removes meanwhile (it was empty) is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<fs::path> missing;
    // Collects each missing level up to the first existing one or the root, where parent_path
    // equals the path itself. Inserting at the front keeps them outermost first: for a/b/c with
    // only a present, missing is a/b, then a/b/c.
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
      std::error_code ec;
      if (fs::exists(p, ec) || p == p.parent_path()) break;
      missing.insert(missing.begin(), p);
    }
    bool vanished = false;
    for (const fs::path& p : missing) {
      std::error_code ec;
      // Only folders created here are recorded. A false result without an error means the folder
      // appeared meanwhile, so it is neither recorded nor later removed.
      if (fs::create_directory(p, ec)) {
        folders_.push_back(p);
      } else if (ec == std::errc::no_such_file_or_directory) {
        vanished = true;
        break;
      } else if (ec) {
        throw RenderError(p.string() + ": cannot create the folder: " + ec.message());
      }
    }
    if (vanished) continue;
    std::error_code ec;
    // Also catches `folder` existing already as a file, because the walk then stops at once and
    // creates nothing.
    if (!fs::is_directory(folder, ec))
      throw RenderError(folder.string() + ": cannot create the folder: " +
                        (ec ? ec.message() : std::string("a file of that name is there")));
    return;
  }
  throw RenderError(folder.string() + ": cannot create the folder: the folders above it keep vanishing");
}

void SlurmSubmission::writeNewFile(const fs::path& file, const std::string& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (interrupt_ != 0) waitForTheEnd(lock);
  writeExclusively(file, text);
  // Recorded only after a complete write; a throw from writeExclusively records nothing.
  files_.push_back(file);
}

void SlurmSubmission::startRecord(const fs::path& file, const std::string& text) {
  writeNewFile(file, text);
  const std::lock_guard<std::mutex> lock(mutex_);
  // record_ is set only once the file exists, so a failed start leaves it empty and submit records
  // nothing.
  record_ = file;
}

bool SlurmSubmission::append(const std::string& line) {
  // The file is opened and flushed once per line, so each id is on disk before submit returns. Any
  // failure to open, write or flush gives false.
  std::ofstream record(record_, std::ios::binary | std::ios::app);
  record << line << "\n" << std::flush;
  return static_cast<bool>(record);
}

std::string SlurmSubmission::submit(const std::string& script, const std::string& what) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (interrupt_ != 0) waitForTheEnd(lock);
    // The mutex is released during sbatch, so an interrupt can set interrupt_ and wait on changed_
    // meanwhile.
    submitting_ = true;
  }
  int code = -1;
  std::string id, said;
  std::string failure;
  try {
    // The script goes to sbatch on stdin; --parsable makes it print just the id, optionally
    // followed by ";cluster".
    ChildProcess sbatch({"sbatch", "--parsable"}, ChildProcess::kPipeStdin | ChildProcess::kCaptureStdout |
                                                      ChildProcess::kCaptureStderr);
    sbatch.write(script.data(), script.size());
    code = sbatch.wait();
    id = sbatch.capturedStdout();
    said = sbatch.capturedStderr();
  } catch (const RenderError& e) {
    failure = e.what();
  }
  // Keeps the text up to the first ';' or newline: "12345;cluster\n" becomes "12345", and empty
  // output stays empty.
  id = id.substr(0, id.find_first_of(";\n"));
  // Any non-digit rejects the answer, so a stray message is neither recorded nor passed to
  // scancel.
  if (!id.empty() && !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    failure = "sbatch answered '" + id + "', which is not a job id";
    id.clear();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  submitting_ = false;
  if (!id.empty()) {
    // Known before anything else can fail: cancelled with the rest, whatever follows.
    jobs_.push_back(id);
    out_ << id << "\n" << std::flush;
    if (!out_) failure = "cannot print the job id " + id + " (the standard output failed)";
    // The record line is written only if printing the id succeeded.
    if (failure.empty() && !record_.empty() && !append(what + " " + id))
      failure = record_.string() + ": cannot write the submission record";
  }
  // Wakes an interrupted() waiting for submitting_ to clear; its undo then includes this id.
  changed_.notify_all();
  // When interrupted, this thread parks, so it neither throws nor returns while the undo runs.
  if (interrupt_ != 0) waitForTheEnd(lock);
  if (!failure.empty()) throw RenderError(failure);
  // A nonzero exit and an empty id both count as a refusal; only the first line of stderr is
  // quoted.
  if (code != 0 || id.empty()) {
    said = said.substr(0, said.find('\n'));
    throw RenderError("sbatch refused the job" + (said.empty() ? std::string() : ": " + said));
  }
  return id;
}

void SlurmSubmission::complete() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (interrupt_ != 0) waitForTheEnd(lock);
  // If the "complete" line cannot be written, settled_ stays false and the destructor undoes the
  // submission.
  if (!record_.empty() && !append("complete"))
    throw RenderError(record_.string() + ": cannot write the submission record");
  settled_ = true;
}

void SlurmSubmission::interrupted(int signal) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A completed or already undone submission ignores the signal.
  if (settled_) return;
  interrupt_ = signal;
  // Waits out an sbatch under way, whose id submit then adds to jobs_ for undo to cancel.
  changed_.wait(lock, [&] { return !submitting_; });
  undo(lock);
}

void SlurmSubmission::undo(std::unique_lock<std::mutex>&) {
  // Set first, so neither the destructor nor a second interrupt runs the undo again.
  settled_ = true;
  bool cancelled = true;
  if (!jobs_.empty()) {
    // Every queued id goes to a single scancel call.
    std::vector<std::string> scancel = {"scancel"};
    scancel.insert(scancel.end(), jobs_.begin(), jobs_.end());
    std::string why;
    try {
      ChildProcess process(scancel, ChildProcess::kCaptureStdout | ChildProcess::kCaptureStderr);
      const int code = process.wait();
      why = process.capturedStderr();
      why = why.substr(0, why.find('\n'));
      // When scancel fails without a message, its exit code becomes the reason given.
      if (code != 0 && why.empty()) why = "scancel exited with " + std::to_string(code);
      cancelled = code == 0;
    } catch (const RenderError& e) {
      why = e.what();
      cancelled = false;
    }
    if (!cancelled) {
      std::string ids;
      for (const std::string& id : jobs_) ids += " " + id;
      err_ << "stratova: the jobs already queued could not all be cancelled (" << why << "):" << ids
           << (record_.empty() ? std::string() : "; they are listed in " + record_.string()) << "\n"
           << std::flush;
    }
  }
  // The files this submission wrote, by name; the record stays while a job may still be queued.
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    // Files go newest first. When cancelling failed, the record is kept because it lists jobs that
    // may still run.
    if (!cancelled && *file == record_) continue;
    std::error_code ignored;
    fs::remove(*file, ignored);
  }
  // Its folders, innermost first, each only while empty: what a task or another submission has put there
  // keeps it.
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) removeEmptyFolder(*folder);
}

// Never returns. Notifying lets any waiter recheck its condition; each wait releases the mutex, so
// the interrupt handling can take it.
void SlurmSubmission::waitForTheEnd(std::unique_lock<std::mutex>& lock) {
  // The interrupt handling undoes the submission, then ends the process by the signal.
  changed_.notify_all();
  for (;;) changed_.wait(lock);
}

}  // namespace stratova::cli
