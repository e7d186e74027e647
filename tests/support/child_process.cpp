/*
 * Starts a child program with its standard output on a pipe, reads that output under a time limit
 * and collects the exit status. A started object owns one process id and one read descriptor, and
 * bytes read past a line stay in its buffer for the next read. Whichever call reaps the child sets
 * the id to -1, which tells later calls and the destructor that no process is left. Two helpers
 * find a program's path and build its environment.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/support/deadline.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The result points into `strings`, so those must outlive it unchanged. The closing null ends the
// list for execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const Options& options) {
    // Copied before the fork because building vectors allocates memory, which the child may not
    // do.
    std::vector<std::string> args = argv, env = options.environment;
    std::vector<char*> argp = pointers(args), envp = pointers(env);
    int out[2], in[2] = {-1, -1};
    // Close-on-exec drops the child's spare pipe ends; dup2 clears the flag on descriptors 0 to 2.
    // A child keeping the write end of its own input would never see it end.
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    if (options.input && pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return std::nullopt;
    }
    const std::string log = options.log.empty() ? "/dev/null" : options.log;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (options.endsWithUs) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // A parent that died before prctl took effect sends no signal; the changed parent id
            // reveals it.
            if (getppid() != parent) _exit(127);
        }
        int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(in[0] >= 0 ? in[0] : nothing, 0);
        dup2(out[1], 1);
        if (err >= 0) dup2(err, 2);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // While the parent held this end open, reading would never reach the end of the output.
    close(out[1]);
    if (in[0] >= 0) close(in[0]);
    if (pid < 0) {
        close(out[0]);
        if (in[1] >= 0) close(in[1]);
        return std::nullopt;
    }
    if (options.input) {
        // Small enough for the pipe's buffer.
        ssize_t ignored = write(in[1], options.input->data(), options.input->size());
        (void)ignored;
        close(in[1]);
    }
    ChildProcess child;
    child.pid_ = pid;
    child.output_ = out[0];
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), output_(other.output_), buffered_(std::move(other.buffered_)) {
    // Leaves the source's destructor nothing to kill or close.
    other.pid_ = -1;
    other.output_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait();
    }
    if (output_ >= 0) close(output_);
}

// Takes one line without its newline: after reading "a\nb" it returns "a" and keeps "b". Timeout,
// end of output and a read error all give nullopt, and an unfinished last line stays buffered for
// readToEnd.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (true) {
        size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd fd{output_, POLLIN, 0};
        int ready = poll(&fd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

// Begins with what readLine left over. One deadline covers all the reading; when it passes, the
// child is killed and the partial output is still returned, with exit status -1.
std::string ChildProcess::readToEnd(std::chrono::milliseconds wait, int* exitStatus,
                                    bool* finished) {
    const auto deadline = Clock::now() + wait;
    std::string out = std::move(buffered_);
    buffered_.clear();
    *finished = true;
    while (true) {
        pollfd fd{output_, POLLIN, 0};
        int ready = poll(&fd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            *finished = false;
            kill(pid_, SIGKILL);
            break;
        }
        char chunk[4096];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
    }
    *exitStatus = this->wait();
    return out;
}

bool ChildProcess::hasExited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // The status is dropped here, so a later wait() returns -1.
    pid_ = -1;
    return true;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The kernel may reuse a reaped id, so it must not be signalled again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return -1;
    // The process's descriptor becomes readable when it exits: no polling of waitpid.
    const int exited = int(syscall(SYS_pidfd_open, pid_, 0));
    if (exited < 0) return std::nullopt;
    const auto deadline = Clock::now() + wait;
    pollfd fd{exited, POLLIN, 0};
    int ready;
    while ((ready = poll(&fd, 1, millisecondsLeft(deadline))) < 0 && errno == EINTR) {
    }
    close(exited);
    // On timeout the child keeps running and can be waited for again.
    if (ready <= 0) return std::nullopt;
    return this->wait();
}

std::string findProgram(const std::string& name) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string folder; std::getline(list, folder, ':');) {
            if (!folder.empty()) folders.push_back(folder);
        }
    }
    // Searched after PATH, whose folders win.
    folders.insert(folders.end(), {"/usr/bin", "/usr/sbin", "/bin"});
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes,
                                         const std::vector<std::string>& removed) {
    std::map<std::string, std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        entries[entry.substr(0, entry.find('='))] = entry;
    }
    // Removals come first, so a name in both lists ends up set. The map leaves one entry per name,
    // sorted by name.
    for (const auto& name : removed) entries.erase(name);
    for (const auto& entry : changes) entries[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> out;
    for (auto& [name, entry] : entries) out.push_back(entry);
    return out;
}
