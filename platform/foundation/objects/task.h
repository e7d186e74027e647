#pragma once
// Child processes with live pipes: NSTask runs a program directly (no shell), NSPipe connects
// one of its output streams, and NSFileHandle reads what arrives through the event loop.
//
// Paths, arguments and the working directory are bytes and reach the program exactly as given,
// whether or not they are UTF-8. A task leads a process group of its own, so it can be stopped
// together with everything it started. A pipe belongs to its reading handle, not to the task:
// what a child left running by the program writes after the program has ended can still be
// read, until the last writer closes the pipe.

#include <sys/types.h>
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

    // What has arrived and not been read yet, at most 64 KB at a time so that one call never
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

    // Starts the program in a process group of its own; the environment and standard input are
    // the host's, signals start with their default handling. False when it could not be started,
    // with the reason in launchError() ("the working directory /x: No such file or directory",
    // "Exec format error"). When the program ends, NSTaskDidTerminateNotification is posted from
    // the event loop.
    bool launch();
    bool isRunning() const { return running_; }
    // Runs the event loop until the program has ended.
    void waitUntilExit();
    // Sends `signal` to every process of the task's group: the program and what it started and
    // left in the group, also after the program itself has ended. False when none is left.
    bool signalProcessGroup(int signal);
    // Ends the program and its group: SIGTERM now, then SIGKILL to whatever of the group is
    // still there `graceSeconds` later (from the event loop).
    void terminateProcessGroup(double graceSeconds);
    pid_t processIdentifier() const { return pid_; }
    // The exit status, or the number of the signal that ended the program (see
    // terminationReason()).
    int terminationStatus() const { return terminationStatus_; }
    int terminationReason() const { return terminationReason_; }
    const std::string& launchError() const { return launchError_; }

  private:
    void watchForExit();
    // Reaps the program if it has ended; true when it has.
    bool reap();

    std::string launchPath_;
    std::vector<std::string> arguments_;
    std::string currentDirectory_;
    std::shared_ptr<NSPipe> stdout_, stderr_;
    pid_t pid_ = 0;
    bool launched_ = false;
    bool running_ = false;
    int exitWatchFd_ = -1;
    std::unique_ptr<QSocketNotifier> exitWatch_;
    std::unique_ptr<QTimer> exitPoll_;  // where the kernel cannot watch a process
    int terminationStatus_ = 0;
    int terminationReason_ = 0;
    std::string launchError_;
};
