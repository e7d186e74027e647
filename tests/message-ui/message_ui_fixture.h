#pragma once
// Shared setup of the mail composer tests: a fixture with a scratch device root and data folder.
// The private session buses, the process's own Secret Service, the local SMTP server and its
// message decoder come from tests/support.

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
#include "tests/support/secret_service.h"
#include "tests/support/temp_tree.h"
#include "tests/support/uikit_fixture.h"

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
