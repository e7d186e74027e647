#pragma once
// Shared setup of the mail composer tests: private D-Bus session buses, the process's own Secret
// Service (gnome-keyring on a private bus), and a fixture with a scratch device root and data
// folder. The local SMTP server and its message decoder come from tests/support.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"
#include "tests/support/child_process.h"
#include "tests/support/json.h"
#include "tests/support/mail_server.h"
#include "tests/support/temp_tree.h"
#include "tests/uikit/uikit_fixture.h"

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
