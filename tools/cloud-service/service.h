#pragma once
// The state of the stand-in service, shared by its version 1 and version 2 routes: the app it
// serves, the store folder, the tokens it gave out, and what tests asked it to do next. Every
// route takes `mutex` while it reads or changes the state, never while it waits on a client.
//
// A body is received into a file of its own that has no name, in the store folder, and gets its
// name only once it is whole (commitIncoming), so neither a large upload nor an unfinished one is
// held in memory or seen in the store.

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct Service {
    using Clock = std::chrono::steady_clock;
    // A version 1 access token.
    struct Token {
        std::string secret;
        std::string userId;
    };
    // A version 2 authorisation code, waiting for its exchange.
    struct Grant {
        std::string challenge;
        std::string redirect;
        std::string accountId;
    };
    struct AccessToken {
        std::string accountId;
        bool expired = false;
    };
    // A version 2 upload session: the bytes so far, in a nameless file of its own (gone with
    // the session). `busy` while an append writes into it outside the lock.
    struct UploadSession {
        int fd = -1;
        long long length = 0;
        Clock::time_point lastUsed = Clock::now();
        bool busy = false;
    };
    // Answers the next `count` version 2 content calls give instead of serving them.
    struct Refusal {
        int status = 0;
        std::string retryAfter;  // empty: no Retry-After
        int count = 0;
    };

    std::string store;
    std::string appKey;
    std::string appSecret;
    // Version 2's redirect URIs registered for the app besides "db-<key>://2/token"; as the
    // real service, a request's redirect_uri must equal one of them exactly, port and path
    // included.
    std::vector<std::string> redirectURIs;
    bool testControls = false;  // the /test/ routes answer
    std::map<std::string, Token> tokens;
    std::map<std::string, Grant> grants;
    std::map<std::string, AccessToken> accessTokens;
    std::map<std::string, std::string> refreshTokens;  // token -> account id
    std::map<std::string, UploadSession> uploadSessions;
    Refusal refusal;
    std::mutex mutex;
    int issued = 0;
};

// Unfinished upload sessions are dropped once unused this long, and the oldest ones beyond this
// many, so that clients that never finish cannot fill the disk or the descriptor table.
inline constexpr std::chrono::minutes kUploadSessionLifetime{60};
inline constexpr size_t kMostUploadSessions = 32;

// Drops the sessions that are too old, then the least recently used ones until one more fits.
// Called with the service's mutex held.
void expireUploadSessions(Service& service, Service::Clock::time_point now);

// 32 hex digits from the kernel's random source: tokens, codes and session ids.
std::string randomHex();

// `text` with the HTML specials escaped.
std::string htmlEscaped(const std::string& text);

// "name.ext", then "name (1).ext", "name (2).ext", ... : the first not yet in `folder`; empty
// when none of the first ten thousand is free.
std::string freeName(const std::string& folder, const std::string& name);

// Whether `name` may be stored: a plain name at the top of the store folder, without NUL bytes.
bool isFlatName(const std::string& name);

// A nameless file in the store folder for a body to be received into, or -1.
int openIncoming(const std::string& store);

// Writes the request's whole body into `fd` at `offset` as it arrives; the number of bytes, or
// -1 when the body broke off or the disk refused it.
long long receiveBody(const httplib::ContentReader& reader, int fd, long long offset);

// Reads and drops the rest of a body that is not going to be stored.
void discardBody(const httplib::ContentReader& reader);

// Gives the received file `fd` the name `name` in the store folder, replacing a file of that
// name when `replace`; false when it could not (a taken name without `replace`, no space).
// Called with the service's mutex held.
bool commitIncoming(const std::string& store, int fd, const std::string& name, bool replace);
