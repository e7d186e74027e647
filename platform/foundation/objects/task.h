#pragma once
// Child processes with live pipes: NSTask runs a program directly (no shell), NSPipe connects
// one of its output streams, and NSFileHandle reads what arrives through the event loop.

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

class NSTask;
class QProcess;

// The reading end of a pipe attached to a task's standard output or standard error.
class NSFileHandle : public objc_object {
  public:
    NSFileHandle();
    ~NSFileHandle() override;

    // Everything that has arrived and not been read yet; empty at the end of the stream (and
    // when nothing is there yet).
    std::string availableData();
    // Posts NSFileHandleDataAvailableNotification (object: this handle) from the event loop once
    // data is there or the stream has ended; once per call.
    void waitForDataInBackgroundAndNotify();
    // Whether the writer has closed the stream and everything has been read.
    bool atEndOfStream() const;

  private:
    friend class NSTask;
    void attach(QProcess* process, int channel);
    long long pendingBytes() const;
    void dataArrived();
    void streamEnded();
    void notifyLater();

    QProcess* process_ = nullptr;  // not owned: the task owns it, and detaches it when it goes
    int channel_ = 0;
    bool waiting_ = false;
    bool ended_ = false;
    bool notifyQueued_ = false;
};

class NSPipe : public objc_object {
  public:
    NSPipe();
    std::shared_ptr<NSFileHandle> fileHandleForReading() const { return reader_; }

  private:
    std::shared_ptr<NSFileHandle> reader_;
};

class NSTask : public objc_object {
  public:
    NSTask();
    ~NSTask() override;

    void setLaunchPath(std::string path) { launchPath_ = std::move(path); }
    const std::string& launchPath() const { return launchPath_; }
    // Each element reaches the program as one argument, unchanged.
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    void setCurrentDirectoryPath(std::string path) { currentDirectory_ = std::move(path); }
    void setStandardOutput(std::shared_ptr<NSPipe> pipe) { stdout_ = std::move(pipe); }
    void setStandardError(std::shared_ptr<NSPipe> pipe) { stderr_ = std::move(pipe); }

    // Starts the program; the environment and standard input are the host's. False (with the
    // reason in launchError()) when it could not be started. When the child ends,
    // NSTaskDidTerminateNotification is posted from the event loop.
    bool launch();
    bool isRunning() const;
    int terminationStatus() const { return terminationStatus_; }
    const std::string& launchError() const { return launchError_; }

  private:
    void finished(int status);

    std::string launchPath_;
    std::vector<std::string> arguments_;
    std::string currentDirectory_;
    std::shared_ptr<NSPipe> stdout_, stderr_;
    std::unique_ptr<QProcess> process_;
    bool running_ = false;
    int terminationStatus_ = 0;
    std::string launchError_;
};
