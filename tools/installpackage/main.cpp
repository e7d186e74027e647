// installpackage PATH: installs the package file at PATH with dpkg. PATH comes with every blank
// escaped as "\ "; those become blanks again, nothing else is unescaped. dpkg writes straight to
// our output (no shell), so it reaches whoever reads ours as it comes, and its exit status is
// ours.
//
// Run by the console, standard input is a socket whose end means "stop" (NSTask's
// setStopsThroughStandardInput): the console's own signals do not reach a tool that pkexec runs
// as root. Then dpkg runs as our child in a process group of its own, and at that end the group
// gets SIGTERM, SIGKILL after the console's grace, and we exit with kStopped. Otherwise (a
// terminal, /dev/null) dpkg takes over this process, so Ctrl-C and the like reach it as before.
//
// On a device whose root is not "/" the package goes into that root's own dpkg database.
// dpkg --root does that without root rights (--force-not-root); the package's scripts run
// outside a chroot (--force-script-chrootless, with DPKG_ROOT naming the root), because a
// staged device has no shell of its own to chroot into.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/device_root.h"
#include "shared/constants.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Not 126 or 127: through pkexec those say the authorisation was refused.
constexpr int kCannotRunDpkg = 3;
// Stopped through standard input: 128 + SIGTERM, as a shell tells a job SIGTERM ended.
constexpr int kStopped = 128 + SIGTERM;

std::string unescapeBlanks(std::string_view escaped) {
    std::string path;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == ' ') {
            path += ' ';
            ++i;
        } else {
            path += escaped[i];
        }
    }
    return path;
}

// The folders and the (empty) status file of a dpkg database under `root`, and the folder of
// its log; what exists already is left as it is.
bool prepareDatabase(const std::string& root) {
    std::error_code error;
    const std::string admin = root + "/var/lib/dpkg";
    for (const char* folder : {"info", "updates", "triggers"}) {
        fs::create_directories(admin + "/" + folder, error);
        if (error) break;
    }
    if (!error) fs::create_directories(root + "/var/log", error);
    if (error) {
        std::fprintf(stderr, "installpackage: cannot make the dpkg database in %s: %s\n",
                     root.c_str(), error.message().c_str());
        return false;
    }
    const std::string status = admin + "/status";
    int fd = open(status.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "installpackage: cannot make %s: %s\n", status.c_str(),
                     std::strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

// dpkg checks that ldconfig and start-stop-daemon are on the PATH, which for a user other
// than root often lacks the sbin folders.
void addSbinFoldersToPath() {
    const char* current = std::getenv("PATH");
    std::string path = current ? current : "/usr/local/bin:/usr/bin:/bin";
    const std::string wrapped = ":" + path + ":";
    for (const char* folder : {"/usr/local/sbin", "/usr/sbin", "/sbin"}) {
        if (wrapped.find(std::string(":") + folder + ":") == std::string::npos)
            path += std::string(":") + folder;
    }
    setenv("PATH", path.c_str(), 1);
}

// Whether standard input is the socket whose end means "stop".
bool stopComesThroughStandardInput() {
    struct stat info {};
    return fstat(STDIN_FILENO, &info) == 0 && S_ISSOCK(info.st_mode);
}

// Says why dpkg could not be run (errno) and ends.
[[noreturn]] void cannotRunDpkg() {
    std::fprintf(stderr, "installpackage: cannot run dpkg: %s\n", std::strerror(errno));
    std::exit(kCannotRunDpkg);
}

[[noreturn]] void runDpkg(std::vector<char*>& arguments) {
    execvp(arguments[0], arguments.data());
    cannotRunDpkg();
}

// Whether standard input has ended; what arrives there otherwise means nothing.
bool inputEnded() {
    char ignored[256];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, ignored, sizeof ignored);
        if (got < 0 && errno == EINTR) continue;
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// Waits until `ended` (dpkg's process descriptor) is readable, at most `limitMs` (-1: for ever).
bool waitForEnd(int ended, int limitMs) {
    pollfd watched{ended, POLLIN, 0};
    int ready;
    while ((ready = poll(&watched, 1, limitMs)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

// dpkg's status as ours: its exit status, or the signal that ended it, raised on us.
[[noreturn]] void endAsDpkgEnded(int status) {
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : kFailed);
}

// Runs dpkg as our child in a group of its own, watching standard input meanwhile.
[[noreturn]] void runDpkgUntilStopped(std::vector<char*>& arguments) {
    const pid_t dpkg = fork();
    if (dpkg == 0) {
        setpgid(0, 0);
        // The socket is ours to watch: a question of dpkg's reads end-of-file, as it does when
        // the desktop starts the screen, rather than waiting on it until Stop.
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0) dup2(nothing, STDIN_FILENO);
        runDpkg(arguments);
    }
    if (dpkg < 0) cannotRunDpkg();
    setpgid(dpkg, dpkg);  // also here, so that the group exists before any signal to it
    const int ended = int(syscall(SYS_pidfd_open, dpkg, 0));
    bool stopped = false;
    while (ended >= 0 && !stopped) {
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents) break;
        if (watched[0].revents) stopped = inputEnded();
    }
    if (stopped) {
        kill(-dpkg, SIGTERM);
        if (!waitForEnd(ended, kStopGraceSeconds * 1000)) kill(-dpkg, SIGKILL);
        waitForEnd(ended, -1);
        // dpkg is not reaped yet, so its group's number names nobody else: what it left goes too.
        kill(-dpkg, SIGKILL);
    }
    int status = 0;
    while (waitpid(dpkg, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) std::exit(kStopped);
    endAsDpkgEnded(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: installpackage PACKAGE_PATH (every blank written as \"\\ \")\n");
        return kUsage;
    }
    const std::string path = unescapeBlanks(argv[1]);
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "installpackage: no package file at %s: %s\n", path.c_str(),
                     std::strerror(path.empty() ? ENOENT : errno));
        return kFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "installpackage: %s is not a package file\n", path.c_str());
        return kFailed;
    }

    std::vector<std::string> command = {"dpkg"};
    const std::string prefix = foundation::deviceRootPrefix();
    if (!prefix.empty()) {
        std::error_code error;
        const std::string root = fs::absolute(prefix, error).lexically_normal().string();
        if (error) {
            std::fprintf(stderr, "installpackage: bad device root %s: %s\n", prefix.c_str(),
                         error.message().c_str());
            return kFailed;
        }
        if (!prepareDatabase(root)) return kFailed;
        command.insert(command.end(),
                       {"--root=" + root, "--force-not-root", "--force-script-chrootless",
                        "--log=" + root + "/var/log/dpkg.log"});
    }
    addSbinFoldersToPath();
    // dpkg hands the file name on to its helpers, which would take a leading dash for an option.
    command.insert(command.end(), {"-i", path.front() == '-' ? "./" + path : path});

    std::printf("Installing %s...\n", path.c_str());
    std::fflush(stdout);

    std::vector<char*> arguments;
    for (std::string& argument : command) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    if (stopComesThroughStandardInput()) runDpkgUntilStopped(arguments);
    runDpkg(arguments);
}
