#pragma once
// A local SMTP server for mail tests, and a decoder that reads the messages it keeps with
// Python's own MIME parser, so a test compares what arrived, not what was written.

#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/json.h"
#include "tests/support/temp_tree.h"

// An SMTP server (python3 -m aiosmtpd) on 127.0.0.1 keeping every message in a maildir of its
// own; ended with this object.
class LocalMailServer {
  public:
    // Whether python3 with aiosmtpd is installed; without it no server can start here.
    static bool available();
    // A running server; empty, with `problem` set, when it cannot be started or stays silent.
    static std::unique_ptr<LocalMailServer> start(std::string* problem);

    int port() const { return port_; }
    // The messages received so far, decoded as decodeMessages does.
    Json messages() const;
    // Forgets the messages received so far.
    void clearMessages() const;

  private:
    LocalMailServer() = default;
    TempTree folder_;
    int port_ = 0;
    std::optional<ChildProcess> process_;  // ends before its folder goes
};

// A Python 3 interpreter that can `import module`, or "".
std::string pythonWith(const std::string& module);
// A TCP port on 127.0.0.1 that nothing listens on right now.
int freeLocalPort();
// Every message file in `folder` parsed by Python's MIME parser: per message "to", "subject",
// "from", "rcpt" (the envelope recipients), "unsent" (X-Unsent), and "parts", each leaf part's
// "type", "filename", "disposition" and "hex" (its decoded bytes). A failed test when Python
// cannot read them.
Json decodeMessages(const std::string& folder);
std::string fromHex(const std::string& hex);
// A decoded text part's text, line ends made "\n" and the last one dropped.
std::string textOf(const Json& part);
