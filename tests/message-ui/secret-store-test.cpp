/*
 * Checks that passwords are stored and found by account, and that calls give up when no service
 * answers. The first tests call the store in this process and count items with secretItemCount to
 * see what the service really holds. The last test starts two private buses, puts a stalled
 * service on one, and runs each kind of call in a probe process against three bus addresses.
 */
#include "platform/services/secret_store.h"

#include <chrono>

#include "tests/message-ui/message_ui_fixture.h"

namespace {

using SecretStoreTest = SecretServiceTest;

TEST_F(SecretStoreTest, AStoredPasswordIsFoundUnderItsAccountOnly) {
    struct Case {
        const char* name;
        std::string password;
    };
    const Case cases[] = {
        {"plain", "hunter2"},
        {"blanks, quotes and shell characters", "a b \"c\" 'd'; $(e) `f` \\g"},
        {"not ASCII", "p\u00e4ssw\u00f6rt \u65e5\u672c\u8a9e \U0001f511"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = uniqueName("user@example.com");
        // Shows that the account is fresh, so the match below comes from this round's store.
        EXPECT_FALSE(services::lookupPassword(account));
        ASSERT_TRUE(services::storePassword(account, c.password));
        // For the empty password this needs an optional that holds "", so a lookup that answered
        // nullopt would fail.
        EXPECT_EQ(services::lookupPassword(account), c.password);
        // One character more, then one character less than the stored account: a match by prefix
        // in either direction would show here.
        EXPECT_FALSE(services::lookupPassword(account + "x"));
        EXPECT_FALSE(services::lookupPassword(account.substr(0, account.size() - 1)));
    }
}

TEST_F(SecretStoreTest, StoringAgainReplacesThePassword) {
    const std::string account = uniqueName("user@example.com");
    ASSERT_TRUE(services::storePassword(account, "first"));
    ASSERT_TRUE(services::storePassword(account, "second"));
    EXPECT_EQ(services::lookupPassword(account), "second");
    // The lookup alone could not tell a replaced item from a second one beside it; the count can.
    EXPECT_EQ(secretItemCount({{"xdg:schema", "com.orvandel.quarvel.Mail"}, {"account", account}}),
              1);
}

TEST_F(SecretStoreTest, OtherClientsFindThePasswordByTheMailSchemaAndTheAccountAttribute) {
    const std::string account = uniqueName("user@example.com");
    ASSERT_TRUE(services::storePassword(account, "secret"));
    EXPECT_EQ(secretItemCount({{"xdg:schema", "com.orvandel.quarvel.Mail"}, {"account", account}}),
              1);
    EXPECT_EQ(secretItemCount({{"xdg:schema", "org.example.Other"}, {"account", account}}), 0);
}

TEST_F(SecretStoreTest, RefusesAnEmptyAccountAndAPasswordThatIsNotText) {
    EXPECT_FALSE(services::storePassword("", "secret"));
    EXPECT_FALSE(services::lookupPassword(""));
    const std::string account = uniqueName("user@example.com");
    // The length keeps the zero byte in the string: 2 + 1 + 4 = 7 bytes. Without it the
    // constructor would stop at the zero and pass the valid text "se".
    EXPECT_FALSE(services::storePassword(account, std::string("se\0cret", 7)));
    // The bytes ff and fe cannot occur in UTF-8. The literal is split because a hex escape takes
    // in all hex digits that follow, and the "c" of "cret" is one.
    EXPECT_FALSE(services::storePassword(account,
                                         "se\xff\xfe"
                                         "cret"));
    // A refused store must leave nothing behind, not even the part before the bad byte.
    EXPECT_FALSE(services::lookupPassword(account));
}

// Each call runs in a probe process whose session bus the case chooses.
TEST_F(MessageUITest, WithoutAnAnsweringSecretServiceCallsAnswerEmptyInsteadOfWaiting) {
    std::string problem;
    auto emptyBus = startPrivateBus(scratch.path("empty-bus"), false, &problem);
    if (!emptyBus) GTEST_SKIP() << problem;
    auto stallBus = startPrivateBus(scratch.path("stall-bus"), false, &problem);
    // The first bus came up, so private buses work here and a failure of the second is an error,
    // not a reason to skip.
    ASSERT_TRUE(stallBus) << problem;
    ChildProcess::Options stallOptions;
    stallOptions.environment = environmentWith({"DBUS_SESSION_BUS_ADDRESS=" + stallBus->address});
    stallOptions.log = scratch.path("stall.log");
    auto silentService = ChildProcess::start({SECRET_STORE_PROBE, "stall"}, stallOptions);
    ASSERT_TRUE(silentService);
    // The probe prints this line once it owns the service's name. Going on earlier could test a
    // bus that has no service yet.
    ASSERT_EQ(silentService->readLine(std::chrono::seconds(20)), "ready");

    // Settings that would be a usable account if the password could be found.
    writeMailSettings({{"SMTPURL", plistString("smtp://127.0.0.1:2525")},
                       {"Sender", plistString("tester@example.com")}});

    struct Bus {
        const char* name;
        std::string address;
    };
    const Bus buses[] = {
        {"no session bus", "unix:path=" + scratch.path("no-such-socket")},
        {"a bus without a Secret Service", emptyBus->address},
        {"a Secret Service that never answers", stallBus->address},
    };
    struct Call {
        std::vector<std::string> arguments;
        const char* answer;
    };
    const Call calls[] = {
        {{"lookup", "tester@example.com", "secret"}, "missing"},
        {{"store", "tester@example.com", "secret"}, "refused"},
        {{"can-send-mail"}, "no"},
    };
    for (const Bus& bus : buses) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(bus.name) + ": " + call.arguments[0]);
            // The probe sets this timeout before it makes its call, so half a second bounds the
            // wait on the silent service.
            std::vector<std::string> argv = {SECRET_STORE_PROBE, "--timeout-ms", "500"};
            argv.insert(argv.end(), call.arguments.begin(), call.arguments.end());
            ChildProcess::Options options;
            options.environment =
                environmentWith({"DBUS_SESSION_BUS_ADDRESS=" + bus.address}, {"DISPLAY"});
            options.log = scratch.path("probe.log");
            auto probe = ChildProcess::start(argv, options);
            ASSERT_TRUE(probe);
            // Starts as a failure, so a status that is not filled in cannot pass as exit code 0.
            int status = -1;
            bool finished = false;
            // Well under the 25 seconds a D-Bus call may wait on its own: only the store's
            // own timeout ends the wait this early.
            std::string out = probe->readToEnd(std::chrono::seconds(15), &status, &finished);
            EXPECT_TRUE(finished) << "the call did not give up";
            // The probe exits with 0 for "missing", "refused" and "no" as well; another code means
            // a crash or wrong arguments, not an empty answer.
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, std::string(call.answer) + "\n");
        }
    }
}

}  // namespace
