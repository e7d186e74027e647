/*
 * Runs programs to completion and reports their time and peak memory, either directly through
 * runChild or through a helper process. ChildLauncher::start forks the helper and joins it to this
 * process by two pipes. ChildLauncher::run then sends an argument list down one pipe, the helper
 * calls runChild with it, and the figures come back on the other. The pipes carry one request and
 * one reply at a time, so both ends must read and write the same fields in the same order.
 */
#include "bench/query/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

extern char** environ;

namespace bench {

namespace {

// A pipe may take part of the data or be interrupted by a signal, so this goes on until everything
// is written.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// End of input counts as failure, even after some of the bytes have arrived.
bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The length goes first, as four bytes in the machine's own order: "ls" is sent as the number 2
// and then two letters.
bool writeString(int fd, const std::string& text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, text.data(), text.size());
}

bool readString(int fd, std::string& text) {
    uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size)) return false;
    text.resize(size);
    return readAll(fd, text.data(), size);
}

// Sent as raw memory. That works because the helper is a fork of this program and so shares its
// layout, padding included.
struct Reply {
    int32_t ok;
    double seconds;
    int64_t maxResidentKiB;
};

// The helper's loop: one request (argument count, then the arguments), one reply.
[[noreturn]] void serveRequests(int requests, int replies) {
    for (;;) {
        uint32_t count = 0;
        // End of input between requests is the normal end, when the launcher closes its pipe;
        // inside a request it is an error. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        if (!readAll(requests, &count, sizeof count)) ::_exit(0);
        std::vector<std::string> argv(count);
        for (std::string& arg : argv)
            if (!readString(requests, arg)) ::_exit(1);
        ChildRun run = runChild(argv);
        Reply reply{run.ok ? 1 : 0, run.seconds, run.maxResidentKiB};
        // The error text follows even when empty, because run() always reads one.
        if (!writeAll(replies, &reply, sizeof reply) || !writeString(replies, run.error))
            ::_exit(1);
    }
}

}  // namespace

ChildRun runChild(const std::vector<std::string>& argv) {
    ChildRun run;
    if (argv.empty()) {
        run.error = "nothing to run";
        return run;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    // Taken before the spawn, so the time covers starting the program as well as running it.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and does not promise to set errno.
    if (spawned != 0) {
        run.error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return run;
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        // wait4 gives the usage of this one child, where getrusage would combine all children
        // waited for.
        waited = ::wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (waited != pid) {
        run.error = "cannot wait for " + argv[0] + ": " + std::strerror(errno);
        return run;
    }
    run.maxResidentKiB = usage.ru_maxrss;
    // The time and memory stay filled in for a failed program. The number is the raw wait status:
    // exit code 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.error = argv[0] + " failed with wait status " + std::to_string(status);
        return run;
    }
    run.ok = true;
    return run;
}

// On Linux a child's peak memory can include what its parent held before exec, so fork the helper
// while this process is still small. O_CLOEXEC keeps the pipe ends out of the programs that are
// measured.
bool ChildLauncher::start() {
    int toHelper[2], fromHelper[2];
    if (::pipe2(toHelper, O_CLOEXEC) != 0) return false;
    if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
        ::close(toHelper[0]);
        ::close(toHelper[1]);
        return false;
    }
    const pid_t pid = ::fork();
    // The helper must drop its copy of the writing end, or it would never see the end of requests.
    // serveRequests does not return.
    if (pid == 0) {
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        serveRequests(toHelper[0], fromHelper[1]);
    }
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    if (pid < 0) {
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        return false;
    }
    pid_ = pid;
    requests_ = toHelper[1];
    replies_ = fromHelper[0];
    return true;
}

ChildRun ChildLauncher::run(const std::vector<std::string>& argv) {
    ChildRun run;
    const uint32_t count = static_cast<uint32_t>(argv.size());
    bool sent = pid_ > 0 && writeAll(requests_, &count, sizeof count);
    for (const std::string& arg : argv) sent = sent && writeString(requests_, arg);
    Reply reply{};
    // Also reached when start() was not called or failed, since pid_ is then not positive.
    if (!sent || !readAll(replies_, &reply, sizeof reply) || !readString(replies_, run.error)) {
        run.error = "the child launcher stopped";
        return run;
    }
    run.ok = reply.ok != 0;
    run.seconds = reply.seconds;
    run.maxResidentKiB = static_cast<long>(reply.maxResidentKiB);
    return run;
}

ChildLauncher::~ChildLauncher() {
    if (pid_ <= 0) return;
    ::close(requests_);  // end of requests: the helper exits
    ::close(replies_);
    int status = 0;
    // The request pipe has to be closed before this wait: the helper leaves its loop only at end
    // of input, and otherwise both would wait for ever.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace bench
