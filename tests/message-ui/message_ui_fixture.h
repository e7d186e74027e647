#pragma once
// Shared setup of the mail composer tests: child processes, private D-Bus session buses, the
// process's own Secret Service (gnome-keyring on a private bus), a local SMTP server that keeps
// what it receives, and a fixture with a scratch device root and data folder.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"
#include "tests/support/json.h"
#include "tests/support/temp_tree.h"
#include "tests/uikit/uikit_fixture.h"

// A child process started without a shell, ended (SIGTERM, then waited for) with this object.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> environment;  // the child's whole environment
        std::string log;                       // standard error goes here ("" : /dev/null)
        std::optional<std::string> input;      // written to its standard input, then closed
        bool endsWithUs = false;               // also gets SIGTERM when this process ends
    };
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const Options& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // The next line of its standard output without the line end, or empty when none comes
    // within `wait`.
    std::optional<std::string> readLine(std::chrono::milliseconds wait);
    // All of its standard output until it exits, and its exit status (-1: killed or signalled).
    // Killed, with `finished` false, when it has not exited within `wait`.
    std::string readToEnd(std::chrono::milliseconds wait, int* exitStatus, bool* finished);
    // Waits for it to exit; its exit status or -1.
    int wait();
    // Leaves it running when this object goes.
    void release() { pid_ = -1; }

  private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
};

// The program's path from PATH (then /usr/bin and /usr/sbin), or "".
std::string findProgram(const std::string& name);

// This process's environment, with `changes` ("NAME=value") replacing or adding entries and the
// names in `removed` left out.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes,
                                         const std::vector<std::string>& removed = {});

// A D-Bus session bus of our own (dbus-daemon), its socket in `folder`, activating nothing.
struct PrivateBus {
    ChildProcess daemon;
    std::string address;
};
std::optional<PrivateBus> startPrivateBus(const std::string& folder, bool endsWithUs,
                                          std::string* problem);

// The process's own Secret Service: gnome-keyring-daemon with an unlocked login keyring on a
// private session bus, both in a scratch folder. From the first call on,
// DBUS_SESSION_BUS_ADDRESS names that bus, so no test reaches the desktop's own keyring; the bus
// and the keyring end with the process.
class PrivateSecretService {
  public:
    static const PrivateSecretService& shared();
    bool ready() const { return problem_.empty(); }
    // Why it could not start.
    const std::string& problem() const { return problem_; }

  private:
    PrivateSecretService();
    std::unique_ptr<TempTree> folder_;
    std::string problem_;
};

// How many items of the process's Secret Service carry exactly these attributes (asked over
// D-Bus as any other client would), or -1 when it cannot be asked.
int secretItemCount(const std::map<std::string, std::string>& attributes);

// A local SMTP server (python3 -m aiosmtpd) on 127.0.0.1 keeping every message in a maildir.
class LocalMailServer {
  public:
    // Empty, with `problem` set, when it cannot run here.
    static std::unique_ptr<LocalMailServer> start(std::string* problem);

    int port() const { return port_; }
    // The messages received so far, parsed by Python's MIME parser (see decodeMessages).
    Json messages() const;

  private:
    LocalMailServer() = default;
    TempTree folder_;
    std::string python_;
    int port_ = 0;
    std::optional<ChildProcess> process_;  // ends before its folder goes
};

// A Python 3 interpreter that can `import module`, or "".
std::string pythonWith(const std::string& module);
// A TCP port on 127.0.0.1 that nothing listens on right now.
int freeLocalPort();
// Every message file in `folder` parsed by Python's MIME parser: per message "to", "subject",
// "from", "rcpt" (the envelope recipients), "unsent" (X-Unsent), and "parts", each leaf part's
// "type", "filename", "disposition" and "hex" (its decoded bytes).
Json decodeMessages(const std::string& folder);
std::string fromHex(const std::string& hex);
// A decoded text part's text, line ends made "\n" and the last one dropped.
std::string textOf(const Json& part);

inline foundation::PlistValue plistString(std::string text) { return {std::move(text)}; }

// A scratch device root (QUARVEL_ROOT) and data folder (XDG_DATA_HOME, HOME) for each test, on
// top of the UIKit fixture's application and window.
class MessageUITest : public UIKitTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the mail settings file of the device.
    void writeMailSettings(const foundation::PlistDictionary& settings);
    // A name no other test in this process uses, for keyring entries that outlive a test.
    std::string uniqueName(const std::string& base) const;
    std::string draftsFolder() const { return scratch.path("data/quarvel/Drafts"); }
    // The drafts saved so far, by file name.
    std::vector<std::string> draftFiles() const;

    TempTree scratch;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

// The same with the process's Secret Service running; skipped where it cannot run.
class SecretServiceTest : public MessageUITest {
  protected:
    void SetUp() override;
};
