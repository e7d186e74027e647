/*
 * Checks finding, opening and launching applications through desktop entries, against a scratch
 * desktop shared by the whole suite. The suite setup points the XDG variables into a temporary
 * tree and writes entries whose command is a small recording script. Tests then call the workspace
 * and, where something should start, wait for the script's record to see which handler ran and
 * with what arguments. The last test swaps the global default workspace and puts the earlier one
 * back.
 */
#include "platform/services/desktop_workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/temp_tree.h"

namespace {

// A scratch desktop: its own XDG data and config folders with a few desktop entries. GIO reads
// the XDG variables once, so the folders are made and named before the suite's first GIO call.
class DesktopWorkspaceTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        tree_ = new TempTree;
        TempTree& t = *tree_;
        // All search folders lie in the tree, so the applications and settings of the machine that
        // runs the tests have no say in the results.
        setenv("HOME", t.makeDirectory("home").c_str(), 1);
        setenv("XDG_DATA_HOME", t.makeDirectory("data").c_str(), 1);
        setenv("XDG_DATA_DIRS", t.makeDirectory("system-data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", t.makeDirectory("config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", t.makeDirectory("system-config").c_str(), 1);
        // GIO also looks for handler lists named after the current desktop; without this variable
        // the plain mimeapps.list decides.
        unsetenv("XDG_CURRENT_DESKTOP");

        // Records each argument it is started with, in brackets, into the file named first.
        std::string recorder = t.writeFile("bin/record",
                                           "#!/bin/sh\n"
                                           "out=\"$1\"; shift\n"
                                           "for a in \"$@\"; do printf '[%s]' \"$a\"; done "
                                           "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
        chmod(recorder.c_str(), 0755);

        // The %u in the command is replaced by the URL, which reaches the script as an argument
        // after the record's path.
        writeEntry("ifile-test.desktop", "iFile", recorder + " " + recordPath("ifile") + " %u",
                   "MimeType=x-scheme-handler/ifile;\n");
        writeEntry("myfile-a.desktop", "MyFile A", recorder + " " + recordPath("myfile-a") + " %u",
                   "MimeType=x-scheme-handler/myfile;\n");
        writeEntry("myfile-b.desktop", "MyFile B", recorder + " " + recordPath("myfile-b") + " %u",
                   "MimeType=x-scheme-handler/myfile;\n");
        writeEntry("com.example.myfile.desktop", "MyFile", "/bin/true", "");
        // Without a %u or a MIME type this entry can only be launched, and the fixed word shows
        // that it was.
        writeEntry("com.example.recorder.desktop", "Recorder",
                   recorder + " " + recordPath("recorder") + " started", "");
        // Hidden=true means the entry counts as deleted although its file is there.
        writeEntry("com.example.removed.desktop", "Removed", "/bin/true", "Hidden=true\n");
        // The user's choice among the two myfile handlers.
        t.writeFile("config/mimeapps.list",
                    "[Default Applications]\nx-scheme-handler/myfile=myfile-b.desktop\n");
    }

    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }

    // The extra lines land in the same group of the entry, so they must be plain keys, each with
    // its line end.
    static void writeEntry(const std::string& id, const std::string& name, const std::string& exec,
                           const std::string& extra) {
        tree_->writeFile("data/applications/" + id, "[Desktop Entry]\nType=Application\nName=" +
                                                        name + "\nExec=" + exec + "\n" + extra);
    }

    static std::string recordPath(const std::string& handler) {
        return tree_->path("recorded-" + handler);
    }

    // What the handler recorded, waiting for it to start; empty when it never did.
    static std::string waitForRecord(const std::string& handler) {
        // The handler is a separate process that may still be starting when the open call returns.
        // The steady clock keeps a change of the system time from stretching or cutting the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(recordPath(handler));
            // The script writes to a .tmp name and renames it when done, so a record that opens is
            // complete and needs no second look.
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    // Static because the suite setup has no object yet; workspace_ is made anew for every test.
    static TempTree* tree_;
    services::DesktopWorkspace workspace_;
};

TempTree* DesktopWorkspaceTest::tree_ = nullptr;

TEST_F(DesktopWorkspaceTest, AnApplicationIsInstalledExactlyWhenItsDesktopEntryIsThere) {
    EXPECT_TRUE(workspace_.applicationIsInstalled("com.example.myfile"));
    EXPECT_TRUE(workspace_.applicationIsInstalled("ifile-test"));
    EXPECT_FALSE(workspace_.applicationIsInstalled("com.example.unknown"));
    // Identifiers are compared with their letter case, unlike URL schemes.
    EXPECT_FALSE(workspace_.applicationIsInstalled("com.example.MyFile"));
    EXPECT_FALSE(workspace_.applicationIsInstalled("com.example.removed"));
    EXPECT_FALSE(workspace_.applicationIsInstalled(""));
    // As a path this would lead to an existing entry; an identifier has to be a plain name.
    EXPECT_FALSE(workspace_.applicationIsInstalled("../applications/com.example.myfile"));
}

TEST_F(DesktopWorkspaceTest, AnApplicationInstalledWhileTheProgramRunsIsFound) {
    // Asking first makes the lookup happen before the entry exists, so finding it later means that
    // the change was noticed.
    ASSERT_FALSE(workspace_.applicationIsInstalled("com.example.late"));
    writeEntry("com.example.late.desktop", "Late", "/bin/true", "");
    bool found = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The change may be noticed with some delay, so the test asks again every 50 ms for up to 10
    // seconds.
    while (!found && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = workspace_.applicationIsInstalled("com.example.late");
    }
    EXPECT_TRUE(found);
}

TEST_F(DesktopWorkspaceTest, AURLCanBeOpenedWhenAnEntryHandlesItsScheme) {
    struct Case {
        const char* url;
        bool canOpen;
    };
    // Schemes match in any letter case, as IFile shows, and a bare scheme without a path is
    // enough. Text without a scheme and the empty string are answered with false.
    for (const Case& c :
         {Case{"ifile://", true}, Case{"ifile:///var/mobile/My%20Files", true},
          Case{"IFile://", true}, Case{"myfile://", true}, Case{"nosuchscheme://", false},
          Case{"quarvel://", false}, Case{"no scheme at all", false}, Case{"", false}}) {
        EXPECT_EQ(workspace_.canOpenURL(c.url), c.canOpen) << c.url;
    }
}

TEST_F(DesktopWorkspaceTest, OpeningAURLStartsTheSchemeHandlerWithExactlyThatURL) {
    ASSERT_TRUE(workspace_.openURL("ifile:///var/mobile/My%20Files"));
    // The %20 must arrive as it was sent, neither decoded to a space nor turned into a file path.
    // One pair of brackets shows that it came as a single argument.
    EXPECT_EQ(waitForRecord("ifile"), "[ifile:///var/mobile/My%20Files]");
}

TEST_F(DesktopWorkspaceTest, OpeningAURLPrefersTheUsersChosenHandler) {
    ASSERT_TRUE(workspace_.openURL("myfile:///var/mobile/Media/notes.txt"));
    EXPECT_EQ(waitForRecord("myfile-b"), "[myfile:///var/mobile/Media/notes.txt]");
    // Looked at only after the chosen handler has left its record. No other test here opens a
    // myfile URL, so a record of the first handler could only come from this call.
    EXPECT_FALSE(std::ifstream(recordPath("myfile-a")));
}

TEST_F(DesktopWorkspaceTest, OpeningAURLWithoutAHandlerFails) {
    EXPECT_FALSE(workspace_.openURL("nosuchscheme:///var/mobile"));
}

TEST_F(DesktopWorkspaceTest, LaunchingStartsTheApplicationsEntryWithNothingToOpen) {
    ASSERT_TRUE(workspace_.launchApplication("com.example.recorder"));
    // One bracketed word means that no URL, not even an empty argument, was added to the command.
    EXPECT_EQ(waitForRecord("recorder"), "[started]");
}

TEST_F(DesktopWorkspaceTest, LaunchingAnApplicationThatIsNotInstalledFails) {
    // The last name is that of an existing entry file, but the identifier goes without the
    // .desktop ending.
    for (const char* bundleIdentifier :
         {"com.example.unknown", "com.example.removed", "", "../applications/com.example.recorder",
          "com.example.recorder.desktop"}) {
        EXPECT_FALSE(workspace_.launchApplication(bundleIdentifier)) << bundleIdentifier;
    }
}

TEST_F(DesktopWorkspaceTest, InstallingMakesItTheDefaultWorkspace) {
    // With no workspace set, the default one can still be called and finds nothing installed, so
    // the later yes must come from the install call.
    auto previous = foundation::setDefaultWorkspace(nullptr);
    EXPECT_FALSE(foundation::defaultWorkspace().applicationIsInstalled("com.example.myfile"));
    services::installDesktopWorkspace();
    EXPECT_TRUE(foundation::defaultWorkspace().applicationIsInstalled("com.example.myfile"));
    EXPECT_TRUE(foundation::defaultWorkspace().canOpenURL("ifile://"));
    // The default is global to the process, so it is put back for whatever runs next.
    foundation::setDefaultWorkspace(previous);
}

}  // namespace
