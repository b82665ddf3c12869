// What an interrupted command must not leave behind: temporary files and folders being written and child
// programs (ffmpeg) still running. The signals that end a process unless handled and that others send to
// it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM) are taken by a thread of their own,
// which removes the files, stops and reaps the children, then ends the process by the same signal, so that
// its exit status is the conventional 128 + signal. On Windows a console interrupt removes the files.
#pragma once

#include <mutex>
#include <string>

namespace stratova::cli {

// Starts the handling; call it once, first thing in the program, before any other thread starts: later
// threads inherit the blocked signals, so only the cleanup thread receives them. Signals ignored on entry
// (nohup) stay ignored. SIGXFSZ is ignored too: a write over the file-size limit fails with EFBIG and is
// reported like a full disk, instead of ending the process with its temporary file left behind. When no
// thread can be started, the interrupts keep their default action.
void installInterruptCleanup();

// Held while a temporary file is made, renamed or removed and while a child program is started or reaped.
// The cleanup takes it and never gives it back: after an interrupt nothing of the kind happens, and the
// cleanup never sees a file half-registered.
std::unique_lock<std::mutex> lockCleanupRegistry();

// A command whose cleanup needs more than removing files and stopping children (the farm, which cancels the
// jobs it has queued) sets a handler: the cleanup thread calls it with the signal first, without the
// registry's lock, so that it may still run programs; the files and children go once it returns. One
// handler at a time; nullptr takes it away.
void setInterruptHandler(void (*handler)(int signal));

// The lock must be held for each of these. A temporary file or (empty) folder is `name` in the folder open
// as `folder`, or the path `name` when `folder` is -1; the descriptor must stay open while it is registered.
// What is registered is removed in the order of registration, and again while anything goes, so that a
// folder registered before the files in it goes too.
void registerTemporaryFile(const std::string& name, int folder = -1);
void forgetTemporaryFile(const std::string& name, int folder = -1);
// A folder of the program's own, removed with everything in it after the files, whatever was made in it
// meanwhile.
void registerTemporaryFolder(const std::string& path);
void forgetTemporaryFolder(const std::string& path);
void registerChildProcess(long pid);
void forgetChildProcess(long pid);

}  // namespace stratova::cli
