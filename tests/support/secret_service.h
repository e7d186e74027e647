#pragma once
// The process's own D-Bus session and Secret Service for tests: private session buses
// (dbus-daemon) and gnome-keyring on one of them, all in scratch folders, so no test reaches the
// desktop's own keyring.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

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

// Deletes every item of the process's Secret Service, as a new user's keyring holds none; why
// not, when an item stays.
std::expected<void, std::string> deleteAllSecretItems();
