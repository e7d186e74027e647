#include "platform/foundation/objects/task.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/objects/notification_center.h"
#include "platform/foundation/objects/run_loop.h"

extern char** environ;

namespace {

Class* defineClass(const char* name) { return objc_defineClass(name, objc_getClass("NSObject")); }

// One read of availableData() stops after this much, so a fast writer cannot hold the loop.
constexpr size_t kMostPerRead = 64 << 10;
// A larger pipe than the usual 64 KB means fewer wake-ups for a tool that writes a lot.
constexpr int kPipeBytes = 1 << 20;
// How often a process is looked at where the kernel has no process descriptors.
constexpr int kExitPollMs = 10;

void closeDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Why a child could not enter `directory`, or 0 when it could.
int directoryError(const std::string& directory) {
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    return access(directory.c_str(), X_OK) == 0 ? 0 : errno;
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
    QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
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
    exitPoll_.reset();
    if (running_) {
        // Nobody waits for the program any more: end it, and do not leave a zombie behind.
        kill(-pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeDescriptor(exitWatchFd_);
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_) posix_spawn_file_actions_adddup2(&actions, stdout_->writer_, STDOUT_FILENO);
    if (stderr_) posix_spawn_file_actions_adddup2(&actions, stderr_->writer_, STDERR_FILENO);
    if (!currentDirectory_.empty())
        posix_spawn_file_actions_addchdir_np(&actions, currentDirectory_.c_str());
    // Only the three standard streams go to the program; a descriptor of the host left open
    // would keep a pipe from ending.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A signal the host ignores (SIGPIPE, say) would stay ignored in the program.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(launchPath_.data());
    for (std::string& argument : arguments_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int error =
        posix_spawn(&pid_, launchPath_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child has its own copies of the writing ends; with ours closed the streams end when
    // the last process that writes to them does.
    for (const auto& pipe : {stdout_, stderr_})
        if (pipe) pipe->closeWritingEnd();
    launched_ = true;

    if (error != 0) {
        pid_ = 0;
        const int directory = currentDirectory_.empty() ? 0 : directoryError(currentDirectory_);
        launchError_ = directory != 0 ? "the working directory " + currentDirectory_ + ": " +
                                            std::strerror(directory)
                                      : std::strerror(error);
        for (const auto& pipe : {stdout_, stderr_})
            if (pipe) pipe->fileHandleForReading()->closeFile();
        return false;
    }
    running_ = true;
    watchForExit();
    return true;
}

void NSTask::watchForExit() {
    std::weak_ptr<objc_object> weak = weak_from_this();
    auto check = [weak] {
        id self = weak.lock();
        if (!self || !static_cast<NSTask*>(self.get())->reap()) return;
        // Posted from the event loop, after what the streams hold now has been announced.
        QTimer::singleShot(0, QCoreApplication::instance(), [self] {
            NSNotificationCenter::defaultCenter()->postNotificationName(
                NSTaskDidTerminateNotification, self);
        });
    };
    exitWatchFd_ = int(syscall(SYS_pidfd_open, pid_, 0));
    if (exitWatchFd_ >= 0) {
        exitWatch_ = std::make_unique<QSocketNotifier>(exitWatchFd_, QSocketNotifier::Read);
        QObject::connect(exitWatch_.get(), &QSocketNotifier::activated, check);
    } else {
        exitPoll_ = std::make_unique<QTimer>();
        exitPoll_->setInterval(kExitPollMs);
        QObject::connect(exitPoll_.get(), &QTimer::timeout, check);
        exitPoll_->start();
    }
}

bool NSTask::reap() {
    if (!running_) return false;
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped == 0) return false;
    running_ = false;
    if (reaped > 0 && WIFSIGNALED(status)) {
        terminationStatus_ = WTERMSIG(status);
        terminationReason_ = NSTaskTerminationReasonUncaughtSignal;
    } else {
        terminationStatus_ = reaped > 0 ? WEXITSTATUS(status) : 0;
        terminationReason_ = NSTaskTerminationReasonExit;
    }
    if (exitWatch_) exitWatch_->setEnabled(false);
    if (exitPoll_) exitPoll_->stop();
    return true;
}

void NSTask::waitUntilExit() {
    if (!running_) return;
    auto self = shared_from_this();  // the loop may drop the caller's reference
    NSRunLoop::runUntil([this] { return !running_; });
}

bool NSTask::signalProcessGroup(int signal) { return pid_ > 0 && kill(-pid_, signal) == 0; }

void NSTask::terminateProcessGroup(double graceSeconds) {
    if (!signalProcessGroup(SIGTERM)) return;
    auto self = std::static_pointer_cast<NSTask>(shared_from_this());
    QTimer::singleShot(int(graceSeconds * 1000), QCoreApplication::instance(),
                       [self] { self->signalProcessGroup(SIGKILL); });
}
