// installpackage PATH: installs the package file at PATH with dpkg. PATH comes with every blank
// escaped as "\ "; those become blanks again, nothing else is unescaped. dpkg takes over this
// process (no shell), so its output reaches whoever reads ours as it comes, and its exit status
// is ours.
//
// On a device whose root is not "/" the package goes into that root's own dpkg database.
// dpkg --root does that without root rights (--force-not-root); the package's scripts run
// outside a chroot (--force-script-chrootless, with DPKG_ROOT naming the root), because a
// staged device has no shell of its own to chroot into.

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Not 126 or 127: through pkexec those say the authorisation was refused.
constexpr int kCannotRunDpkg = 3;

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
    execvp(arguments[0], arguments.data());
    std::fprintf(stderr, "installpackage: cannot run dpkg: %s\n", std::strerror(errno));
    return kCannotRunDpkg;
}
