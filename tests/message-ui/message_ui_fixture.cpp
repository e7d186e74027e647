/*
 * Points the process's environment at a scratch tree before a test and puts the former values back
 * afterwards. SetUp records what it overwrites in savedEnvironment_ and TearDown replays that
 * record, while the settings and drafts helpers work on paths below the same tree. The Secret
 * Service fixture adds a check that skips a test when the service is not ready.
 */
#include "tests/message-ui/message_ui_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// ---- Fixtures

void MessageUITest::SetUp() {
    UIKitTest::SetUp();
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"QUARVEL_ROOT", scratch.makeDirectory("device")},
        {"XDG_DATA_HOME", scratch.makeDirectory("data")},
        {"HOME", scratch.makeDirectory("home")},
    };
    for (const auto& [name, value] : environment) {
        const char* old = std::getenv(name.c_str());
        // The old value is copied before setenv, which may invalidate getenv's pointer. nullopt
        // marks a variable that was unset, so TearDown removes it instead of leaving it empty.
        savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
}

void MessageUITest::TearDown() {
    UIKitTest::TearDown();
    for (const auto& [name, value] : savedEnvironment_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

void MessageUITest::writeMailSettings(const foundation::PlistDictionary& settings) {
    scratch.makeDirectory("device/var/mobile/Library/Preferences");
    ASSERT_TRUE(foundation::writeDictionaryToFile(
        settings,
        scratch.path("device/var/mobile/Library/Preferences/com.orvandel.quarvel.mail.plist")));
}

std::string MessageUITest::uniqueName(const std::string& base) const {
    // Tells apart two calls within one test, whose test name and process id are the same.
    static std::atomic<int> counter{0};
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return base + "." + info->name() + "." + std::to_string(getpid()) + "." +
           std::to_string(++counter);
}

std::vector<std::string> MessageUITest::draftFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing folder gives an empty range instead of an exception: no drafts
    // yet reads as an empty list.
    for (const auto& entry : fs::directory_iterator(draftsFolder(), ec)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

void SecretServiceTest::SetUp() {
    MessageUITest::SetUp();
    const auto& service = PrivateSecretService::shared();
    if (!service.ready()) GTEST_SKIP() << "no Secret Service here: " << service.problem();
}
