#pragma once
// The local cloud service (tools/cloud-service) as tests run it: on a free loopback port, with a
// store folder, an app key and an app secret of the test's own, and the browser's part of a
// link (following the sign-in page's Allow or Cancel). Every test that talks to the service
// starts it through this one class.

#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tools/cloud-service/client/sign_in_browser.h"

// A loopback port that was free a moment ago.
int freeLoopbackPort();
// A loopback redirect URI on such a port: "http://127.0.0.1:<port>/<path>".
std::string freeLoopbackRedirect(const std::string& path = "/dropbox/token");

// An app key of the well-formed kind (15 lower-case letters and digits) that no other test
// process, and no other call in this one, uses: accounts outlive a test in the keyring.
std::string uniqueCloudAppKey();

class LocalCloudService {
  public:
    // `program` is the service's path; `scratch` a folder of the test's in which the secret
    // file, the store and the log are made. `testControls` turns on the service's /test/ routes
    // (expiring and revoking tokens, refusing requests).
    LocalCloudService(std::string program, std::string scratch, std::string appKey,
                      std::string appSecret, bool testControls = false);

    // Registers `uri` as one more of version 2's redirect URIs (from the next start on), and
    // deploys it as the device's "CloudRedirectURI".
    void registerRedirect(std::string uri) { redirect_ = std::move(uri); }
    const std::string& redirect() const { return redirect_; }

    // Starts the service and deploys it to the device at `deviceRoot` (below); false, with the
    // reason in `problem`, when either fails.
    bool startFor(const std::string& deviceRoot, const std::string& protocol, std::string& problem);
    const std::string& appKey() const { return appKey_; }
    const std::string& appSecret() const { return appSecret_; }

    // Points the device at `deviceRoot` at the running service, as an installation is set up:
    // its deployment settings (other keys kept) get the app key, the three addresses, the
    // registered redirect URI and, unless empty, `protocol` as "CloudProtocol"; the app secret goes
    // to its file, mode 0600. False when a file could not be written.
    bool deployTo(const std::string& deviceRoot, const std::string& protocol = "") const;

    // Starts the service on a free port, or restarts it on the same one; it forgets the tokens
    // it gave out. False, with the reason in `problem`, when it did not come up.
    bool start(std::string& problem);
    // "http://127.0.0.1:<port>" of the running service.
    const std::string& base() const { return base_; }
    const std::string& storeFolder() const { return store_; }
    // The bytes stored under `name`, or "<missing>".
    std::string stored(const std::string& name) const;
    // How many files the store holds.
    size_t storedCount() const;
    // Opens the sign-in page at `pageURL` as a browser would and follows its link `which`
    // ("allow" or "cancel"), stopping at the call-back URL it leads to; "<...>" when there is
    // no such page or link.
    std::string followSignIn(const std::string& pageURL, const std::string& which) const;

  private:
    std::string program_, scratch_, appKey_, appSecret_, secretFile_, store_, port_, base_,
        redirect_;
    bool testControls_ = false;
    std::optional<ChildProcess> process_;
};
