#pragma once
// The state of the stand-in service, shared by its version 1 and version 2 routes: the app it
// serves, the store folder, the tokens it gave out, and what tests asked it to do next. Every
// route takes `mutex` while it reads or changes the state.

#include <map>
#include <mutex>
#include <string>
#include <vector>

struct Service {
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
    // A version 2 upload session: the bytes so far, in a file of its own that has no name
    // (gone with the service, finished or not).
    struct UploadSession {
        int fd = -1;
        long long length = 0;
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

// 32 random hex digits (not for secrets that matter: this is a stand-in on loopback).
std::string randomHex();

// `text` with the HTML specials escaped.
std::string htmlEscaped(const std::string& text);

// "name.ext", then "name (1).ext", "name (2).ext", ... : the first not yet in `folder`.
std::string freeName(const std::string& folder, const std::string& name);

// Whether `name` may be stored: a plain name at the top of the store folder.
bool isFlatName(const std::string& name);
