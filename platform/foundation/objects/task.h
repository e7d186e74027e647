#pragma once
// Child processes with live pipes: NSTask runs a program directly (no shell), NSPipe connects
// one of its output streams, and NSFileHandle reads what arrives through the event loop.
//
// Paths, arguments and the working directory are bytes and reach the program exactly as given,
// whether or not they are UTF-8. A task's program leads a process group of its own and runs under
// a small supervisor program that is a child subreaper (task_supervisor.h), started without a
// copy of the host's memory, so that everything the program started can be
// signalled, also what left the group (setsid, a group of its own, a double-forked daemon) and
// what was started after a first signal; what it cannot reach is what the program had others
// start (a service manager, another user's process) and anything once the supervisor itself is
// killed from outside. A pipe belongs to its reading handle, not to the task:
// what a child left running by the program writes after the program has ended can still be
// read, until the last writer closes the pipe.

#include <sys/types.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

class NSTask;
class QSocketNotifier;
class QTimer;

// The reading end of a pipe attached to a task's standard output or standard error.
class NSFileHandle : public objc_object {
  public:
    NSFileHandle();
    ~NSFileHandle() override;

    // What has arrived and not been read yet, at most 256 KB at a time so that one call never
    // holds the event loop long; empty when nothing is there yet, and at the end of the stream.
    // Never blocks.
    std::string availableData();
    // How many bytes are waiting in the pipe now.
    size_t pendingByteCount() const;
    // Posts NSFileHandleDataAvailableNotification (object: this handle) from the event loop once
    // data is there or the stream has ended; once per call.
    void waitForDataInBackgroundAndNotify();
    // Whether the stream has ended (every writer closed it, and its end was read) or the handle
    // was closed.
    bool atEndOfStream() const;
    // Stops reading: the pipe is closed on this side and no notification follows. A writer that
    // still writes gets EPIPE.
    void closeFile();

  private:
    friend class NSPipe;
    friend class NSTask;
    void readable();
    void notifyLater();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool waiting_ = false;
    bool notifyQueued_ = false;
};

// A pipe: the task writes into it, fileHandleForReading() reads it.
class NSPipe : public objc_object {
  public:
    NSPipe();
    ~NSPipe() override;
    std::shared_ptr<NSFileHandle> fileHandleForReading() const { return reader_; }

  private:
    friend class NSTask;
    // Opens the pipe when a task first needs it; false when the system has no pipe to give.
    bool open();
    // The writing end, which only the child keeps once it runs.
    void closeWritingEnd();
    std::shared_ptr<NSFileHandle> reader_;
    int writer_ = -1;
};

inline constexpr int NSTaskTerminationReasonExit = 1;
inline constexpr int NSTaskTerminationReasonUncaughtSignal = 2;

class NSTask : public objc_object {
  public:
    NSTask();
    ~NSTask() override;

    void setLaunchPath(std::string path) { launchPath_ = std::move(path); }
    const std::string& launchPath() const { return launchPath_; }
    // Each element reaches the program as one argument, byte for byte.
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    void setCurrentDirectoryPath(std::string path) { currentDirectory_ = std::move(path); }
    // The same pipe may be given for both streams.
    void setStandardOutput(std::shared_ptr<NSPipe> pipe) { stdout_ = std::move(pipe); }
    void setStandardError(std::shared_ptr<NSPipe> pipe) { stderr_ = std::move(pipe); }

    // The program's standard input is a socket from its supervisor, which the first signalAll()
    // shuts before it signals: the program reads end-of-file there, also when it runs as
    // another user (pkexec) whom the signals cannot reach. A tool that watches for that end can
    // stop itself and what it started; it tells the socket by fstat (S_ISSOCK). Off by default:
    // standard input is then the host's.
    void setStopsThroughStandardInput(bool stops) { stopsThroughStandardInput_ = stops; }

    // Starts the program in a process group of its own under its supervisor; the environment
    // and standard input (unless set above) are the host's, signals start with their default
    // handling, no other descriptor of the host reaches it. False when it could not be started,
    // with the reason in launchError() ("the working directory /x: No such file or directory",
    // "Exec format error"). When the program ends, NSTaskDidTerminateNotification is posted from
    // the event loop.
    bool launch();
    bool isRunning() const { return running_; }
    // Runs the event loop until the program has ended.
    void waitUntilExit();
    // Sends `signal` to the program and every process it started, wherever they went, also
    // after the program itself has ended; SIGKILL is sent again until none is left. False when
    // none is left.
    bool signalAll(int signal);
    // Ends the program and everything it started: SIGTERM now, then SIGKILL to whatever is still
    // there `graceSeconds` later (from the event loop), also what was started meanwhile.
    void terminateAll(double graceSeconds);
    pid_t processIdentifier() const { return pid_; }
    // For tests: the supervisors of tasks launched from now on fail every signal with EPERM, as
    // for a program that runs as another user; standard input's end still reaches the program.
    static void setSignalsRefusedForTesting(bool refused);
    // The exit status, or the number of the signal that ended the program (see
    // terminationReason()).
    int terminationStatus() const { return terminationStatus_; }
    int terminationReason() const { return terminationReason_; }
    const std::string& launchError() const { return launchError_; }

  private:
    void watchForExit();
    // Takes one report of the supervisor; false when the supervisor has gone.
    bool readReport();

    std::string launchPath_;
    std::vector<std::string> arguments_;
    std::string currentDirectory_;
    std::shared_ptr<NSPipe> stdout_, stderr_;
    bool stopsThroughStandardInput_ = false;
    pid_t pid_ = 0;
    bool launched_ = false;
    bool running_ = false;
    int channel_ = -1;  // to the supervisor
    std::unique_ptr<QSocketNotifier> exitWatch_;
    int terminationStatus_ = 0;
    int terminationReason_ = 0;
    std::string launchError_;
};

// How a program run by runTaskToEnd went.
struct TaskEnd {
    std::string launchError;    // why it could not be started; empty when it ran
    int terminationStatus = 0;  // as NSTask's
    int terminationReason = 0;  // as NSTask's; 0 when it could not be started
    std::string standardError;  // the start of what it wrote to standard error (4 KB at most)
};

// Runs a program to its end on a thread of the global pool, started as NSTask::launch starts one
// (its group, its supervisor, default signals, `directory`, the host's standard output), and
// hands how it went to `done` on the application's thread, from the event loop. Returns at once.
// The run ends with the program: what it left running goes on, and is not waited for.
void runTaskToEnd(std::string launchPath, std::vector<std::string> arguments, std::string directory,
                  std::function<void(const TaskEnd&)> done);
