// installpackage as the console runs it: a real process that installs a package built here
// with dpkg-deb into the scratch device's own dpkg database and passes dpkg's output on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/device_root_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace {

// `program` found on the PATH, or "" when it is not there.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // Without a PATH the two usual folders are searched.
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH stands for the current folder: "/usr/bin::/bin" yields "./" and
        // the program's name as its second candidate.
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A file that cannot be opened reads as "", so a missing file shows up as a failed comparison in
// the tests.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Text without a newline is returned whole, because find then gives npos.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// The tests build a package under `work`, run the real program on it and then look at the files
// and the dpkg database under `device`. The two trees are separate, so what appears in the device
// was put there by the installation.
class InstallPackage : public DeviceRootTest {
  protected:
    void SetUp() override {
        dpkgDeb_ = findOnPath("dpkg-deb");
        // Skipping in SetUp also skips the test body. dpkg-deb is run by this fixture, and dpkg is
        // what installpackage passes the package to.
        if (dpkgDeb_.empty() || findOnPath("dpkg").empty())
            GTEST_SKIP() << "dpkg and dpkg-deb are needed to build and install packages";
    }

    // Builds a package `name` that installs usr/share/doc/<name>/hello.txt, as the file
    // `relative` under the work folder; returns its path.
    std::string buildPackage(const std::string& name, const std::string& relative) {
        const std::string source = "sources/" + name;
        // The package's name is also its folder's name and part of its text. Packages with
        // different names therefore share no installed file, and each can be checked by itself.
        work.writeFile(source + "/DEBIAN/control", "Package: " + name +
                                                       "\n"
                                                       "Version: 1.0\n"
                                                       "Architecture: all\n"
                                                       "Maintainer: Quarvel Tests <t@example.org>\n"
                                                       "Description: a package for the tests\n");
        work.writeFile(source + "/usr/share/doc/" + name + "/hello.txt", "hello from " + name);
        const std::string package = work.path(relative);
        // `relative` must contain a folder: the part before its last slash is created here,
        // "packages" for "packages/tiny.deb". Without a slash the whole name would become a
        // folder, in the place of the package.
        work.makeDirectory(relative.substr(0, relative.rfind('/')));
        // --root-owner-group records root as the owner of the packed files, so the package can be
        // built without being root.
        ProgramResult built =
            runProgram({dpkgDeb_, "--root-owner-group", "--build", work.path(source), package});
        // A function that returns a value cannot use ASSERT. A failed build is reported here, and
        // the test goes on to fail at the installation.
        EXPECT_EQ(built.exitStatus, 0) << built.err;
        return package;
    }

    ProgramResult install(std::vector<std::string> arguments,
                          std::vector<std::string> environment = {}) {
        arguments.insert(arguments.begin(), INSTALLPACKAGE_PATH);
        // The tests look for dpkg's English messages, so the locale is fixed whatever the machine
        // uses.
        environment.push_back("LC_ALL=C");
        return runProgram(arguments, environment);
    }

    // The standard inputs installpackage may get: the console's socket (its other end stays
    // open here, so no stop comes) and /dev/null, as from a script.
    enum class Input { DevNull, Socket };
    static constexpr Input kInputs[] = {Input::DevNull, Input::Socket};
    static const char* name(Input input) {
        return input == Input::Socket ? "a socket" : "/dev/null";
    }

    // install() with `input` as standard input.
    ProgramResult installWith(Input input, std::vector<std::string> arguments,
                              std::vector<std::string> environment = {}) {
        // -1 marks an end that is not open. With /dev/null there is no `other`, and the loop at
        // the end passes over it.
        int given = -1, other = -1;
        if (input == Input::Socket) {
            int ends[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            given = ends[0];
            other = ends[1];
        } else {
            given = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        // The program is started with this process's own standard input, so that is swapped for
        // the length of the run and kept in `ours` to be put back. dup2 clears close-on-exec on
        // its copy, so descriptor 0 reaches the program while the originals do not.
        const int ours = dup(STDIN_FILENO);
        dup2(given, STDIN_FILENO);
        ProgramResult result = install(std::move(arguments), std::move(environment));
        // Standard input is restored before anything is closed, and the socket's other end is
        // closed last of all, after the program has ended.
        dup2(ours, STDIN_FILENO);
        for (int fd : {ours, given, other})
            if (fd >= 0) close(fd);
        return result;
    }

    std::string installedFile(const std::string& name) {
        return device.path("usr/share/doc/" + name + "/hello.txt");
    }

    TempTree work;

  private:
    std::string dpkgDeb_;
};

TEST_F(InstallPackage, InstallsIntoTheDeviceRootsOwnDatabaseAndShowsDpkgsOutput) {
    const std::string package = buildPackage("quarvel-tiny", "packages/tiny.deb");

    ProgramResult result = install({package});

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(firstLine(result.out), "Installing " + package + "...");
    EXPECT_NE(result.out.find("Unpacking quarvel-tiny (1.0)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Setting up quarvel-tiny (1.0)"), std::string::npos) << result.out;
    EXPECT_EQ(readFile(installedFile("quarvel-tiny")), "hello from quarvel-tiny");
    // In dpkg's status file the Status line directly follows the Package line, so matching both
    // together ties the state to this package.
    const std::string status = readFile(device.path("var/lib/dpkg/status"));
    EXPECT_NE(status.find("Package: quarvel-tiny\nStatus: install ok installed"), std::string::npos)
        << status;
    // The machine's own database never hears of it.
    EXPECT_EQ(runProgram({findOnPath("dpkg-query"), "-W", "quarvel-tiny"}).exitStatus, 1);
}

TEST_F(InstallPackage, KeepsEarlierPackagesInTheDeviceDatabase) {
    const std::string first = buildPackage("quarvel-first", "packages/first.deb");
    const std::string second = buildPackage("quarvel-second", "packages/second.deb");

    ProgramResult firstResult = install({first});
    ProgramResult secondResult = install({second});

    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.err;
    EXPECT_EQ(secondResult.exitStatus, 0) << secondResult.err;
    // Both entries must be there after the second run: it has to add to the database the first run
    // left, not begin a new one.
    const std::string status = readFile(device.path("var/lib/dpkg/status"));
    EXPECT_NE(status.find("Package: quarvel-first\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Package: quarvel-second\n"), std::string::npos) << status;
    EXPECT_EQ(readFile(installedFile("quarvel-first")), "hello from quarvel-first");
    EXPECT_EQ(readFile(installedFile("quarvel-second")), "hello from quarvel-second");
}

TEST_F(InstallPackage, TurnsEscapedBlanksBackIntoBlanksAndNothingElse) {
    struct Case {
        const char* package;
        std::string folder;    // on disk
        std::string argument;  // the same folder as the action passes it
    };
    // Only a backslash directly before a blank is an escape. In the odd name the argument has two
    // backslashes and a blank: the first stays, the second and the blank become one blank, which
    // gives back the single backslash on disk. The last two cases hold bytes that are not valid
    // UTF-8 and must pass unchanged.
    const std::vector<Case> cases = {
        {"quarvel-blank", "My Files", "My\\ Files"},
        {"quarvel-blanks", "two  blanks ", "two\\ \\ blanks\\ "},
        {"quarvel-backslash", "back\\slash", "back\\slash"},
        {"quarvel-backslash-blank", "odd\\ name", "odd\\\\ name"},
        {"quarvel-dash", "-rf", "-rf"},
        {"quarvel-latin1", "caf\xE9 au lait", "caf\xE9\\ au\\ lait"},
        {"quarvel-not-utf8", "pkg\xFF", "pkg\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string package = buildPackage(c.package, c.folder + "/package file.deb");
        // The file name adds an escaped blank to every case, also to those whose folder has none.
        const std::string argument = work.path(c.argument + "/package\\ file.deb");

        ProgramResult result = install({argument});

        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        // The message shows the path as it is on disk, without the escapes.
        EXPECT_EQ(firstLine(result.out), "Installing " + package + "...");
        EXPECT_EQ(readFile(installedFile(c.package)), std::string("hello from ") + c.package);
    }
}

TEST_F(InstallPackage, InstallsARelativePathThatStartsWithADash) {
    const std::string package = buildPackage("quarvel-relative", "-dash/-package.deb");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The program inherits the current folder, which makes the relative path resolve under `work`.
    // It then starts with a dash, as an option would; the absolute path in the table above does
    // not.
    std::filesystem::current_path(work.root());

    ProgramResult result = install({"-dash/-package.deb"});

    // The folder belongs to the whole test process, so it is put back before the results are
    // checked.
    std::filesystem::current_path(previous);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(readFile(installedFile("quarvel-relative")), "hello from quarvel-relative");
}

TEST_F(InstallPackage, FailsWithAMessageWhenThereIsNoPackageFile) {
    // This folder is named like a package, so the name alone must not be enough.
    work.makeDirectory("My Files/folder.deb");
    struct Case {
        const char* label;
        std::string argument;
        std::string shown;
    };
    // `shown` is the path without its escapes, as the message should print it. For the empty path
    // that search matches any text, so there the program's name in the message and the status are
    // what count.
    const std::vector<Case> cases = {
        {"missing file", work.path("missing.deb"), work.path("missing.deb")},
        {"missing file behind a blank", work.path("My\\ Files/none.deb"),
         work.path("My Files/none.deb")},
        {"a folder", work.path("My\\ Files/folder.deb"), work.path("My Files/folder.deb")},
        {"empty path", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProgramResult result = install({c.argument});
        EXPECT_NE(result.exitStatus, 0);
        EXPECT_NE(result.err.find("installpackage: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
        // No "Installing" line may appear: these arguments are refused before an installation is
        // announced.
        EXPECT_EQ(result.out.find("Installing"), std::string::npos) << result.out;
    }
}

TEST_F(InstallPackage, PassesOnDpkgsFailure) {
    // The file exists, so installpackage accepts and announces it, unlike the missing ones above.
    // The error then comes from dpkg, and its text and status must both get through.
    const std::string broken = work.writeFile("broken.deb", "this is not a package");

    ProgramResult result = install({broken});

    EXPECT_EQ(firstLine(result.out), "Installing " + broken + "...");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("dpkg: error processing archive " + broken), std::string::npos)
        << result.err;
}

TEST_F(InstallPackage, RefusesAnyOtherNumberOfArguments) {
    const std::string package = buildPackage("quarvel-count", "packages/count.deb");
    // No argument and two arguments are the counts on either side of the right one.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{package, package}}) {
        SCOPED_TRACE(arguments.size());
        ProgramResult result = install(arguments);
        // Status 2 sets wrong usage apart from dpkg's failure, which gives 1 in the test above.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find("usage: installpackage"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // The package given twice was a good one, so its missing file shows that nothing was installed
    // before the refusal.
    EXPECT_FALSE(std::ifstream(installedFile("quarvel-count")).good());
}

TEST_F(InstallPackage, InstallsAndFailsAlikeWhetherOrNotStandardInputIsASocket) {
    const std::string broken = work.writeFile("broken.deb", "this is not a package");
    for (Input input : kInputs) {
        SCOPED_TRACE(name(input));
        // The file is named after the second character of name(input): "packages/d.deb" for
        // /dev/null and "packages/ .deb" for the socket. That blank has no backslash before it, so
        // it must be left alone.
        const std::string package = buildPackage(
            std::string("quarvel-input-") + (input == Input::Socket ? "socket" : "null"),
            std::string("packages/") + name(input)[1] + ".deb");
        ProgramResult installed = installWith(input, {package});
        EXPECT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
        EXPECT_EQ(firstLine(installed.out), "Installing " + package + "...");

        // The same run is repeated with a broken package, because dpkg's status and error text
        // have to arrive by both ways of running it.
        ProgramResult failed = installWith(input, {broken});
        EXPECT_EQ(failed.exitStatus, 1);
        EXPECT_EQ(firstLine(failed.out), "Installing " + broken + "...");
        EXPECT_NE(failed.err.find("dpkg: error processing archive " + broken), std::string::npos)
            << failed.err;
    }
    EXPECT_EQ(readFile(installedFile("quarvel-input-null")), "hello from quarvel-input-null");
    EXPECT_EQ(readFile(installedFile("quarvel-input-socket")), "hello from quarvel-input-socket");
}

TEST_F(InstallPackage, DpkgTakesTheProcessOverUnlessStandardInputIsTheConsolesSocket) {
    // From a terminal or a script, dpkg stays in the caller's process group, where a Ctrl-C
    // reaches it; under the console it runs as a child in a group of its own, which a stop ends.
    // This dpkg tells its group and the status it ends with.
    work.writeFile("bin/dpkg",
                   "#!/bin/sh\nread -r stat < /proc/$$/stat; set -- $stat; echo \"group $5\"; "
                   "echo 'to stderr' >&2; exit 5\n");
    // The script must be executable to be found on the PATH. Field 5 of its stat line is the
    // process group; splitting at blanks works because the command name, field 2, holds none.
    chmod(work.path("bin/dpkg").c_str(), 0755);
    // The content does not matter, as the script does not open the package.
    const std::string package = work.writeFile("any.deb", "a package");
    const char* path = std::getenv("PATH");
    for (Input input : kInputs) {
        SCOPED_TRACE(name(input));
        // The script's folder comes first, so its dpkg is found before the real one. The rest of
        // the PATH stays in place behind it.
        ProgramResult result =
            installWith(input, {package}, {"PATH=" + work.path("bin") + ":" + (path ? path : "")});
        EXPECT_EQ(result.exitStatus, 5) << "dpkg's status is passed on";
        EXPECT_EQ(result.err, "to stderr\n");
        // A child stays in its parent's process group unless it is moved, so dpkg reports this
        // process's group if nothing on the way made a new one.
        const std::string group = "group " + std::to_string(getpgrp()) + "\n";
        // rfind from position 0 returning 0 means that the output starts with this text. It also
        // shows that the announcement comes out before anything dpkg prints.
        EXPECT_EQ(result.out.rfind("Installing " + package + "...\ngroup ", 0), 0u) << result.out;
        // The word "group" is part of the comparison, so group 123 cannot pass for group 23.
        EXPECT_EQ(result.out.ends_with(group), input == Input::DevNull) << result.out;
    }
}
