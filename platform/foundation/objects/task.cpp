#include "platform/foundation/objects/task.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/device_root.h"
#include "platform/foundation/objects/notification_center.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/foundation/objects/task_supervisor.h"

extern char** environ;

using task_supervisor::Report;
using task_supervisor::Request;

namespace {

Class* defineClass(const char* name) { return objc_defineClass(name, objc_getClass("NSObject")); }

// One read of availableData() stops after this much, so a fast writer cannot hold the loop.
constexpr size_t kMostPerRead = 256 << 10;
// A larger pipe than the usual 64 KB means fewer wake-ups for a tool that writes a lot.
constexpr int kPipeBytes = 1 << 20;

void closeDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The supervisor's next report into `message`; what recv returned.
ssize_t receiveReport(int channel, Report& message) {
    ssize_t got;
    while ((got = ::recv(channel, &message, sizeof message, 0)) < 0 && errno == EINTR) {
    }
    return got;
}

// How the program ended, as `got` (receiveReport's answer) and `message` tell it, in `status` and
// `reason` (NSTask's meanings); false when the report is of something else.
bool programEnd(ssize_t got, const Report& message, int& status, int& reason) {
    using namespace task_supervisor;
    if (got == ssize_t(sizeof message) && message.kind != kExited && message.kind != kSignalled)
        return false;
    // The supervisor went without a word: only SIGKILL does that.
    const bool killed = got != ssize_t(sizeof message);
    status = killed ? SIGKILL : message.value;
    reason = killed || message.kind == kSignalled ? NSTaskTerminationReasonUncaughtSignal
                                                  : NSTaskTerminationReasonExit;
    return true;
}

// A program started under its supervisor: the channel to the supervisor, or -1 and why not.
struct Start {
    pid_t pid = 0;
    int channel = -1;
    std::string error;
};

// Set by tests only (setSignalsRefusedForTesting); a launch passes it on to its supervisor.
bool signalsRefused = false;

// Starts `path` with `arguments` under a supervisor of its own, as every task starts, and waits
// for the supervisor's word that it runs. `out` and `err` are writing ends for its streams (-1:
// the host's); the caller closes its own copies.
Start startSupervised(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& directory, int out, int err, bool stopInput = false) {
    using namespace task_supervisor;
    Start start;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        start.error = std::string("no channel to the supervisor: ") + std::strerror(errno);
        return start;
    }
    // Beside the device's tools.
    const std::string supervisor = foundation::devicePathOrBuilt(
        "/usr/libexec/quarvel/quarvel-task-supervisor", QUARVEL_BUILT_TASK_SUPERVISOR);
    std::string flags;
    if (out >= 0) flags += kOutGiven;
    if (err >= 0) flags += kErrGiven;
    if (stopInput) flags += kStopInput;
    if (signalsRefused) flags += kSignalsRefused;
    std::vector<std::string> strings = {supervisor, flags.empty() ? "-" : flags, directory, path};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& string : strings) argv.push_back(string.data());
    argv.push_back(nullptr);

    // The supervisor's descriptors at their fixed numbers; every other descriptor of the host
    // closes on exec. Each is first copied above them, so no move overwrites another's source.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::vector<int> copies;
    int spawned = 0;
    for (const auto& [fd, target] :
         {std::pair{ends[1], kChannelDescriptor}, {out, kOutDescriptor}, {err, kErrDescriptor}}) {
        if (fd < 0) continue;
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kErrDescriptor + 1);
        if (copy < 0) {
            spawned = errno;
            break;
        }
        copies.push_back(copy);
        posix_spawn_file_actions_adddup2(&actions, copy, target);
    }
    // Nothing of the host's memory is copied, however large it has grown.
    pid_t middle = -1;
    if (spawned == 0)
        spawned =
            ::posix_spawn(&middle, supervisor.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int copy : copies) ::close(copy);
    ::close(ends[1]);
    const int channel = ends[0];
    if (spawned != 0) {
        ::close(channel);
        start.error = "cannot start the supervisor " + supervisor + ": " + std::strerror(spawned);
        return start;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }

    Report first{};
    const ssize_t got = receiveReport(channel, first);
    if (got == ssize_t(sizeof first) && first.kind == kStarted) {
        start.pid = first.value;
        start.channel = channel;
        return start;
    }
    ::close(channel);
    if (got != ssize_t(sizeof first))
        start.error = "cannot start the supervisor " + supervisor + ": " + std::strerror(EAGAIN);
    else if (first.kind == kNoDirectory)
        start.error = "the working directory " + directory + ": " + std::strerror(first.value);
    else
        start.error = std::strerror(first.value);
    return start;
}

}  // namespace

// ---- NSFileHandle

NSFileHandle::NSFileHandle() {
    static Class* cls = defineClass("NSFileHandle");
    object_setClass(this, cls);
}

NSFileHandle::~NSFileHandle() { closeFile(); }

std::string NSFileHandle::availableData() {
    std::string data;
    if (fd_ < 0) return data;
    // What the pipe holds now, in one read; asking for one byte when it holds none tells the
    // end of the stream from a pause.
    data.resize(std::clamp(pendingByteCount(), size_t(1), kMostPerRead));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd_, data.data() + got, data.size() - got);
        if (n > 0) {
            got += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // The last writer has closed the pipe (or it broke): nothing more comes.
                notifier_.reset();
                closeDescriptor(fd_);
            }
            break;
        }
    }
    data.resize(got);
    return data;
}

size_t NSFileHandle::pendingByteCount() const {
    int count = 0;
    return fd_ >= 0 && ioctl(fd_, FIONREAD, &count) == 0 && count > 0 ? size_t(count) : 0;
}

bool NSFileHandle::atEndOfStream() const { return fd_ < 0; }

void NSFileHandle::closeFile() {
    waiting_ = false;
    notifier_.reset();
    closeDescriptor(fd_);
}

void NSFileHandle::waitForDataInBackgroundAndNotify() {
    waiting_ = true;
    if (fd_ < 0) {
        notifyLater();
        return;
    }
    if (!notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readable(); });
    }
    notifier_->setEnabled(true);
}

void NSFileHandle::readable() {
    // The pipe stays readable until it is read: quiet until the next request.
    if (notifier_) notifier_->setEnabled(false);
    if (waiting_) notifyLater();
}

void NSFileHandle::notifyLater() {
    if (notifyQueued_) return;
    notifyQueued_ = true;
    std::weak_ptr<objc_object> weak = weak_from_this();
    performOnMainThread([weak] {
        id self = weak.lock();
        if (!self) return;
        auto* handle = static_cast<NSFileHandle*>(self.get());
        handle->notifyQueued_ = false;
        if (!handle->waiting_) return;
        handle->waiting_ = false;
        NSNotificationCenter::defaultCenter()->postNotificationName(
            NSFileHandleDataAvailableNotification, self);
    });
}

// ---- NSPipe

NSPipe::NSPipe() : reader_(std::make_shared<NSFileHandle>()) {
    static Class* cls = defineClass("NSPipe");
    object_setClass(this, cls);
}

NSPipe::~NSPipe() { closeWritingEnd(); }

bool NSPipe::open() {
    if (writer_ >= 0 || reader_->fd_ >= 0) return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    // Where the system does not allow it, the pipe keeps its size.
    fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
    reader_->fd_ = ends[0];
    writer_ = ends[1];
    return true;
}

void NSPipe::closeWritingEnd() { closeDescriptor(writer_); }

// ---- NSTask

NSTask::NSTask() {
    static Class* cls = defineClass("NSTask");
    object_setClass(this, cls);
}

NSTask::~NSTask() {
    exitWatch_.reset();
    if (running_) {
        // Nobody waits for the program any more: end it and everything it started, and wait
        // until the supervisor says so.
        signalAll(SIGKILL);
        while (running_ && readReport()) {
        }
    }
    // What the program left running goes on; the supervisor ends after it.
    closeDescriptor(channel_);
}

bool NSTask::launch() {
    if (launched_) {
        launchError_ = "a task is launched once";
        return false;
    }
    for (const auto& pipe : {stdout_, stderr_}) {
        if (pipe && !pipe->open()) {
            launchError_ = std::string("no pipe: ") + std::strerror(errno);
            return false;
        }
    }
    launched_ = true;
    const Start start =
        startSupervised(launchPath_, arguments_, currentDirectory_, stdout_ ? stdout_->writer_ : -1,
                        stderr_ ? stderr_->writer_ : -1, stopsThroughStandardInput_);
    // The program has its own copies of the writing ends; with ours closed the streams end
    // when the last process that writes to them does.
    for (const auto& pipe : {stdout_, stderr_})
        if (pipe) pipe->closeWritingEnd();
    if (start.channel >= 0) {
        channel_ = start.channel;
        pid_ = start.pid;
        running_ = true;
        watchForExit();
        return true;
    }
    launchError_ = start.error;
    for (const auto& pipe : {stdout_, stderr_})
        if (pipe) pipe->fileHandleForReading()->closeFile();
    return false;
}

void NSTask::watchForExit() {
    std::weak_ptr<objc_object> weak = weak_from_this();
    exitWatch_ = std::make_unique<QSocketNotifier>(channel_, QSocketNotifier::Read);
    QObject::connect(exitWatch_.get(), &QSocketNotifier::activated, [weak] {
        id self = weak.lock();
        auto* task = static_cast<NSTask*>(self.get());
        if (!task || !task->running_ || !task->readReport() || task->running_) return;
        // Posted from the event loop, after what the streams hold now has been announced.
        performOnMainThread([self] {
            NSNotificationCenter::defaultCenter()->postNotificationName(
                NSTaskDidTerminateNotification, self);
        });
    });
}

bool NSTask::readReport() {
    Report message{};
    const ssize_t got = receiveReport(channel_, message);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (!programEnd(got, message, terminationStatus_, terminationReason_)) return true;
    running_ = false;
    if (exitWatch_) exitWatch_->setEnabled(false);
    if (got != ssize_t(sizeof message)) {
        closeDescriptor(channel_);
        return false;
    }
    return true;
}

void NSTask::waitUntilExit() {
    if (!running_) return;
    auto self = shared_from_this();  // the loop may drop the caller's reference
    NSRunLoop::runUntil([this] { return !running_; });
}

bool NSTask::signalAll(int signal) {
    const Request request{signal};
    return channel_ >= 0 &&
           ::send(channel_, &request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request);
}

void NSTask::terminateAll(double graceSeconds) {
    if (!signalAll(SIGTERM)) return;
    auto self = std::static_pointer_cast<NSTask>(shared_from_this());
    QTimer::singleShot(int(graceSeconds * 1000), QCoreApplication::instance(),
                       [self] { self->signalAll(SIGKILL); });
}

void NSTask::setSignalsRefusedForTesting(bool refused) { signalsRefused = refused; }

// ---- A program run to its end

namespace {

constexpr size_t kKeptStandardError = 4096;

// Keeps the start of what `fd` holds now; false once the stream has ended.
bool keepPending(int fd, std::string& kept) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0) return false;
        kept.append(chunk, std::min(size_t(got), kKeptStandardError -
                                                     std::min(kept.size(), kKeptStandardError)));
    }
}

// Starts the program and waits for its end, reading its standard error meanwhile (a program
// that fills the pipe would otherwise never end). Blocks.
TaskEnd runBlocking(const std::string& path, const std::vector<std::string>& arguments,
                    const std::string& directory) {
    TaskEnd end;
    int errors[2];
    // Only our end is non-blocking: the program's writes must wait for room, not fail.
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        end.launchError = std::string("no pipe: ") + std::strerror(errno);
        return end;
    }
    ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    const Start start = startSupervised(path, arguments, directory, -1, errors[1]);
    ::close(errors[1]);
    if (start.channel < 0) {
        ::close(errors[0]);
        end.launchError = start.error;
        return end;
    }
    bool reading = true;
    for (;;) {
        pollfd watched[2] = {{start.channel, POLLIN, 0}, {errors[0], POLLIN, 0}};
        if (::poll(watched, reading ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if (reading && watched[1].revents) reading = keepPending(errors[0], end.standardError);
        if (!watched[0].revents) continue;
        Report message{};
        const ssize_t got = receiveReport(start.channel, message);
        if (programEnd(got, message, end.terminationStatus, end.terminationReason)) break;
    }
    // What the program wrote is in the pipe now; a child it left running may write on, unread.
    if (reading) keepPending(errors[0], end.standardError);
    ::close(errors[0]);
    ::close(start.channel);
    return end;
}

}  // namespace

void runTaskToEnd(std::string launchPath, std::vector<std::string> arguments, std::string directory,
                  std::function<void(const TaskEnd&)> done) {
    // The global pool: the application waits for it when it ends, so no end goes to an
    // application that is gone.
    QThreadPool::globalInstance()->start(
        [launchPath = std::move(launchPath), arguments = std::move(arguments),
         directory = std::move(directory), done = std::move(done)]() mutable {
            TaskEnd end = runBlocking(launchPath, arguments, directory);
            performOnMainThread([end = std::move(end), done = std::move(done)] { done(end); });
        });
}
