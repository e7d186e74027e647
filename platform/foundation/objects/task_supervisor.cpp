// quarvel-task-supervisor: runs one program and everything it starts below itself, for a host
// that talks to it over a socket (task_supervisor.h).

#include "platform/foundation/objects/task_supervisor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

extern char** environ;

using namespace task_supervisor;

namespace {

// What the supervisor needs to start the program.
struct LaunchPlan {
    const char* path;
    char* const* argv;
    char* const* environment;
    const char* directory;   // null: the supervisor's
    int out = -1, err = -1;  // the writing ends for the program's streams, or -1
    bool stopInput = false;  // the program's standard input is a socket that the first stop ends
};

// At most this many processes are looked at in one scan of /proc.
constexpr int kMostProcesses = 1 << 16;

struct ProcessTable {
    pid_t pid[kMostProcesses];
    pid_t parent[kMostProcesses];
    bool below[kMostProcesses];
    int count;
};
ProcessTable processTable;  // large: not on the stack

// Set by tests only: every signal fails with EPERM, as it does when the program runs as
// another user (pkexec runs it in place as root).
bool signalsRefused = false;

// The number written in decimal at `text`, up to a character that is no digit; -1 when none.
long parseNumber(const char* text) {
    long value = -1;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = (value < 0 ? 0 : value * 10) + (*text - '0');
    return value;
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
            std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        static const char kUsage[] =
            "usage: quarvel-task-supervisor FLAGS DIRECTORY PROGRAM [ARGUMENT...]\n"
            "  (started by the programs of Quarvel; see task_supervisor.h)\n";
        while (::write(STDERR_FILENO, kUsage, sizeof kUsage - 1) < 0 && errno == EINTR) {
        }
        return 2;
    }
    const char* flags = argv[1];
    auto has = [flags](char flag) { return std::strchr(flags, flag) != nullptr; };
    signalsRefused = has(kSignalsRefused);
    const LaunchPlan plan{argv[3],
                          argv + 3,
                          environ,
                          *argv[2] ? argv[2] : nullptr,
                          has(kOutGiven) ? kOutDescriptor : -1,
                          has(kErrGiven) ? kErrDescriptor : -1,
                          has(kStopInput)};
    // The host reaps this first process at once; the supervisor is its child.
    const pid_t supervisor = ::fork();
    if (supervisor != 0) ::_exit(supervisor < 0 ? 1 : 0);
    supervise(plan, kChannelDescriptor);
}
