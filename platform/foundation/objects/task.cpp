#include "platform/foundation/objects/task.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThreadPool>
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

void closeDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// ---- The supervisor
//
// A task's program does not run as the host's child but as the child of a small supervisor, a
// second fork of the host that never executes anything else. The supervisor is a child
// subreaper (PR_SET_CHILD_SUBREAPER): whatever the program starts stays below it even when it
// calls setsid, moves to a group of its own or double-forks as a daemon, since an orphan is
// handed to the nearest subreaper instead of init. So "everything the program started" is the
// supervisor's descendants, found in /proc and signalled one by one.
//
// The supervisor is born by a fork of a host with threads, so until it ends it uses only system
// calls that are safe there: no allocation, no locks, fixed buffers. It is itself a grandchild
// (the host reaps the child between them at once), so it never becomes the host's zombie; it ends
// when its last descendant has ended. Host and supervisor talk over a socket pair: the
// supervisor reports the program's start and end, the host asks it to signal everything.

// What the supervisor reports, one packet each.
enum ReportKind : int32_t {
    kStarted = 1,       // value: the program's pid
    kNoDirectory = 2,   // value: errno of entering the working directory
    kNotExecuted = 3,   // value: errno of execve
    kExited = 4,        // value: exit status
    kSignalled = 5,     // value: signal number
    kNoSupervisor = 6,  // value: errno of the fork that would have made the program
};
struct Report {
    int32_t kind;
    int32_t value;
};

// What the host asks: send this signal to every descendant (SIGKILL: until none is left).
struct Request {
    int32_t signal;
};

// At most this many processes are looked at in one scan of /proc.
constexpr int kMostProcesses = 1 << 16;

struct ProcessTable {
    pid_t pid[kMostProcesses];
    pid_t parent[kMostProcesses];
    bool below[kMostProcesses];
    int count;
};
ProcessTable processTable;  // used only in the supervisor

// Set by tests only: the supervisor's signals fail with EPERM, as they do when the program runs
// as another user (pkexec runs it in place as root). A fork takes the value as it is then.
bool signalsRefused = false;

// The number written in decimal at `text`, up to a character that is no digit; -1 when none.
long parseNumber(const char* text) {
    long value = -1;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = (value < 0 ? 0 : value * 10) + (*text - '0');
    return value;
}

// "/proc/<pid>/stat" into `path`.
void statPath(char* path, long pid) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + pid % 10);
        pid /= 10;
    } while (pid > 0);
    const char head[] = "/proc/";
    int at = 0;
    for (const char* c = head; *c; ++c) path[at++] = *c;
    while (n > 0) path[at++] = digits[--n];
    for (const char* c = "/stat"; *c; ++c) path[at++] = *c;
    path[at] = '\0';
}

// Reads every live process's parent from /proc into the table.
void scanProcesses(ProcessTable& table) {
    table.count = 0;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    alignas(8) char entries[8192];
    long got;
    while ((got = ::syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            const long pid = parseNumber(entry->d_name);
            if (pid <= 0 || table.count == kMostProcesses) continue;
            char path[64];
            statPath(path, pid);
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char stat[512];
            const ssize_t n = ::read(fd, stat, sizeof stat - 1);
            ::close(fd);
            if (n <= 0) continue;
            stat[n] = '\0';
            // "pid (name) state ppid ...": the name may hold anything, so the last ')' ends it.
            const char* close = nullptr;
            for (const char* c = stat; *c; ++c)
                if (*c == ')') close = c;
            if (!close || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') continue;
            const char state = close[2];
            if (state == 'Z' || state == 'X') continue;  // ended already
            table.pid[table.count] = pid_t(pid);
            table.parent[table.count] = pid_t(parseNumber(close + 4));
            table.below[table.count] = false;
            ++table.count;
        }
    }
    ::close(proc);
}

// Sends `signal` to every live descendant of this process; how many there were.
int signalDescendants(int signal) {
    ProcessTable& table = processTable;
    scanProcesses(table);
    const pid_t self = ::getpid();
    for (bool grew = true; grew;) {
        grew = false;
        for (int i = 0; i < table.count; ++i) {
            if (table.below[i]) continue;
            bool below = table.parent[i] == self;
            for (int j = 0; !below && j < table.count; ++j)
                below = table.below[j] && table.pid[j] == table.parent[i];
            if (below) table.below[i] = grew = true;
        }
    }
    int signalled = 0;
    for (int i = 0; i < table.count; ++i)
        if (table.below[i] && !signalsRefused && ::kill(table.pid[i], signal) == 0) ++signalled;
    return signalled;
}

void report(int channel, int32_t kind, int32_t value) {
    const Report message{kind, value};
    while (::send(channel, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Closes every descriptor from 3 up except those in `keep` (sorted, ascending).
void closeAllBut(const int* keep, int count) {
    unsigned from = 3;
    for (int i = 0; i <= count; ++i) {
        const unsigned to = i < count ? unsigned(keep[i]) : ~0u;
        if (to < from) continue;
        if (to > from && ::syscall(SYS_close_range, from, to - 1, 0) != 0) {
            rlimit most{};
            ::getrlimit(RLIMIT_NOFILE, &most);
            const unsigned last = unsigned(std::min<rlim_t>(most.rlim_cur, 1 << 20));
            for (unsigned fd = from; fd < std::min(to, last); ++fd) ::close(int(fd));
        }
        from = to == ~0u ? to : to + 1;
    }
}

// What the supervisor needs, made before the fork (nothing is allocated after it).
struct LaunchPlan {
    const char* path;
    char* const* argv;
    char* const* environment;
    const char* directory;   // null: the host's
    int out = -1, err = -1;  // the writing ends for the program's streams, or -1
    bool stopInput = false;  // the program's standard input is a socket that the first stop ends
};

// The program's side of its fork: its group, its streams, its directory, default signals, and
// the program itself; the reason it could not start goes to `failed` (close-on-exec).
[[noreturn]] void becomeProgram(const LaunchPlan& plan, int input, int failed) {
    ::setpgid(0, 0);
    for (const auto& [from, to] :
         {std::pair{input, STDIN_FILENO}, {plan.out, STDOUT_FILENO}, {plan.err, STDERR_FILENO}}) {
        if (from < 0) continue;
        if (from == to)
            ::fcntl(to, F_SETFD, 0);
        else
            ::dup2(from, to);
    }
    const int keep[] = {failed};
    closeAllBut(keep, 1);
    sigset_t none;
    sigemptyset(&none);
    // A signal the host ignores (SIGPIPE, say) would stay ignored in the program.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    Report why{kNoDirectory, 0};
    if (plan.directory && ::chdir(plan.directory) != 0) {
        why.value = errno;
    } else {
        ::execve(plan.path, plan.argv, plan.environment);
        why = {kNotExecuted, errno};
    }
    while (::write(failed, &why, sizeof why) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Reaps every descendant that has ended; reports the program's end. True once nothing is left
// to wait for.
bool reapEnded(int channel, pid_t program, bool& programEnded) {
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) return programEnded;  // no children left
        if (ended == 0) return false;
        if (ended == program) {
            programEnded = true;
            if (WIFSIGNALED(status))
                report(channel, kSignalled, WTERMSIG(status));
            else
                report(channel, kExited, WEXITSTATUS(status));
        }
    }
}

[[noreturn]] void supervise(const LaunchPlan& plan, int channel) {
    // Out of the host's group: a Ctrl-C meant for the host must not end the supervisor.
    ::setpgid(0, 0);
    int keep[3], kept = 0;
    for (int fd : {channel, plan.out, plan.err})
        if (fd >= 0) keep[kept++] = fd;
    for (int i = 1; i < kept; ++i)  // ascending, as closeAllBut wants
        for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) std::swap(keep[j - 1], keep[j]);
    closeAllBut(keep, kept);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &children, nullptr);
    const int ended = ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);

    int failed[2];
    // The program's standard input when it is to hear of a stop: its end stays empty until the
    // first stop shuts the supervisor's end, so the program reads end-of-file. That reaches it
    // where no signal of the supervisor's does (pkexec runs it as root, in place).
    int input[2] = {-1, -1};
    if (ended < 0 || ::pipe2(failed, O_CLOEXEC) != 0 ||
        (plan.stopInput && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)) {
        report(channel, kNoSupervisor, errno);
        ::_exit(1);
    }
    const pid_t program = ::_Fork();
    if (program == 0) {
        ::close(channel);
        ::close(failed[0]);
        if (input[0] >= 0) ::close(input[0]);
        becomeProgram(plan, input[1], failed[1]);
    }
    ::close(failed[1]);
    if (input[1] >= 0) ::close(input[1]);
    // The streams now belong to the program: they end when it and what it started are done.
    if (plan.out >= 0) ::close(plan.out);
    if (plan.err >= 0) ::close(plan.err);
    if (program < 0) {
        report(channel, kNoSupervisor, errno);
        ::_exit(1);
    }
    Report why{};
    ssize_t got;
    while ((got = ::read(failed[0], &why, sizeof why)) < 0 && errno == EINTR) {
    }
    ::close(failed[0]);
    if (got == ssize_t(sizeof why)) {
        while (::waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
        }
        report(channel, why.kind, why.value);
        ::_exit(0);
    }
    report(channel, kStarted, program);

    bool programEnded = false;
    bool hostListens = true;
    for (;;) {
        pollfd watched[2] = {{ended, POLLIN, 0}, {channel, POLLIN, 0}};
        if (::poll(watched, hostListens ? 2 : 1, -1) < 0 && errno != EINTR) ::_exit(1);
        if (watched[0].revents) {
            signalfd_siginfo info;
            while (::read(ended, &info, sizeof info) > 0) {
            }
            if (reapEnded(channel, program, programEnded)) ::_exit(0);
        }
        if (hostListens && watched[1].revents) {
            Request request{};
            const ssize_t n = ::recv(channel, &request, sizeof request, 0);
            // A host that has gone leaves what runs running, as a shell's end would.
            if (n <= 0 && !(n < 0 && errno == EINTR)) hostListens = false;
            if (n != ssize_t(sizeof request)) continue;
            // Every copy of the program's end reads end-of-file from now on.
            if (input[0] >= 0) ::shutdown(input[0], SHUT_RDWR);
            if (request.signal != SIGKILL) {
                signalDescendants(request.signal);
                continue;
            }
            // Killed processes may have started others meanwhile, which come to this process:
            // again until nothing below it lives.
            for (int round = 0; round < 10000 && signalDescendants(SIGKILL) > 0; ++round) {
                if (reapEnded(channel, program, programEnded)) ::_exit(0);
                pollfd wait{ended, POLLIN, 0};
                ::poll(&wait, 1, 10);
            }
        }
    }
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

// Starts `path` with `arguments` under a supervisor of its own, as every task starts, and waits
// for the supervisor's word that it runs. `out` and `err` are writing ends for its streams (-1:
// the host's); the caller closes its own copies.
Start startSupervised(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& directory, int out, int err, bool stopInput = false) {
    Start start;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        start.error = std::string("no channel to the supervisor: ") + std::strerror(errno);
        return start;
    }

    // Everything the forks need is made now: after fork() only system calls are safe.
    std::vector<std::string> strings = arguments;
    std::string program = path;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& argument : strings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const LaunchPlan plan{program.c_str(),
                          argv.data(),
                          environ,
                          directory.empty() ? nullptr : directory.c_str(),
                          out,
                          err,
                          stopInput};
    // _Fork: no fork handlers of the host's libraries run in processes that only make system calls.
    const pid_t middle = ::_Fork();
    if (middle == 0) {
        // Between the host and the supervisor, gone at once so that the supervisor is nobody's
        // child the host would have to wait for.
        ::close(ends[0]);
        const pid_t supervisor = ::_Fork();
        if (supervisor == 0) supervise(plan, ends[1]);
        ::_exit(supervisor < 0 ? 1 : 0);
    }
    const int forkError = errno;
    ::close(ends[1]);
    const int channel = ends[0];
    if (middle > 0)
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }

    Report first{};
    const ssize_t got = middle > 0 ? receiveReport(channel, first) : -1;
    if (got == ssize_t(sizeof first) && first.kind == kStarted) {
        start.pid = first.value;
        start.channel = channel;
        return start;
    }
    ::close(channel);
    if (got != ssize_t(sizeof first))
        start.error = std::string("cannot start the supervisor: ") +
                      std::strerror(middle < 0 ? forkError : EAGAIN);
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
