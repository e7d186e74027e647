/*
 * Checks the functions behind account linking with fixed inputs: the connect and authorize URLs
 * sent out, the call-back URLs read on return, and the nonces, verifiers and challenges that tie
 * the two together. The builders must escape what the parsers later decode, so both directions are
 * covered. Call-backs are matched exactly on app key, version and path, and near misses must come
 * back as None. No server or session is started here; each test compares plain strings and parsed
 * fields.
 */
#include "platform/cloud/dropbox_link.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/cloud/http_client.h"
#include "platform/foundation/url_encoding.h"

namespace {

using cloud::LinkCallback;

// A SHA-1 digest is 20 bytes or 40 hex digits, so four bytes are the last eight digits. An empty
// secret is hashed like any other and is not a special case.
TEST(DropboxLink, TheSecretTagIsTheLastFourBytesOfItsSha1InLowerCaseHex) {
    // SHA-1("abc") = a9993e364706816aba3e25717850c26c9cd0d89d
    EXPECT_EQ(cloud::appSecretTag("abc"), "9cd0d89d");
    // SHA-1("") = da39a3ee5e6b4b0d3255bfef95601890afd80709
    EXPECT_EQ(cloud::appSecretTag(""), "afd80709");
}

TEST(DropboxLink, ConnectURLsCarryKeyTagAndStateButNeverTheSecret) {
    EXPECT_EQ(cloud::appConnectURL("key123", "abc", "n0nce"),
              "dbapi-2://1/connect?k=key123&s=9cd0d89d&state=n0nce");
    // The base address may end in a slash or not; plain concatenation would give
    // "//1/connect_login" for the second form.
    for (const char* base : {"https://www.example.com", "https://www.example.com/"}) {
        const std::string url = cloud::webConnectURL(base, "key123", "abc", "n0nce");
        EXPECT_EQ(url,
                  "https://www.example.com/1/connect_login?k=key123&s=9cd0d89d&state=n0nce"
                  "&easl=1");
        // "abc" occurs in neither the key, the tag nor the nonce used here, so finding it could
        // only mean that the secret itself was put into the URL.
        EXPECT_EQ(url.find("abc"), std::string::npos);
    }
}

TEST(DropboxLink, OddValuesKeepTheBytesTheServiceExpectsInQueriesFormsAndPaths) {
    // The query column is what libcurl's curl_easy_escape and GLib's g_uri_escape_string gave
    // the client for these values; a path keeps its "/" and sub-delimiters.
    struct Case {
        std::string value;
        const char* query;
        const char* path;
    };
    // Escaping goes byte by byte: the UTF-8 pair C3 AF becomes %C3%AF, and FF FE, which is not
    // valid UTF-8, still passes as %FF%FE. A "%" is itself escaped, so a value that is already
    // escaped would be escaped twice. In the literal, \xaf ends before "v" because "v" is not a
    // hex digit.
    const Case cases[] = {
        {"a b", "a%20b", "a%20b"},
        {"a+b", "a%2Bb", "a+b"},
        {"a&b=c", "a%26b%3Dc", "a&b=c"},
        {"100%", "100%25", "100%25"},
        {"na\xc3\xafve", "na%C3%AFve", "na%C3%AFve"},
        {"\xff\xfe", "%FF%FE", "%FF%FE"},
        {"/x/y", "%2Fx%2Fy", "/x/y"},
        {"?#", "%3F%23", "%3F%23"},
        {"\x01\x7f", "%01%7F", "%01%7F"},
        {"~-._Az09", "~-._Az09", "~-._Az09"},
    };
    for (const Case& c : cases) {
        // The second field shows that "&" and "=" inside a value cannot be mistaken for
        // separators: "a&b=c" gives v=a%26b%3Dc&w=1.
        EXPECT_EQ(cloud::formBody({{"v", c.value}, {"w", "1"}}),
                  "v=" + std::string(c.query) + "&w=1")
            << c.value;
        const std::string url =
            cloud::authorizeURL("https://www.example.com", "key", "ch", "n0nce", c.value);
        // The search text includes the parameter that follows, so a value that was cut short or
        // had bytes added would not match.
        EXPECT_NE(url.find("&redirect_uri=" + std::string(c.query) + "&state=n0nce"),
                  std::string::npos)
            << url;
        EXPECT_EQ(foundation::percentEncodedPath(c.value), c.path) << c.value;
    }
    // Key and nonce are escaped as well; a bare "&" in the key would end k early and start a
    // parameter named y.
    EXPECT_EQ(cloud::appConnectURL("k&y", "abc", "n=1"),
              "dbapi-2://1/connect?k=k%26y&s=9cd0d89d&state=n%3D1");
}

TEST(DropboxLink, NoncesAreLongHexAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string nonce = cloud::makeNonce();
        // 32 hex digits stand for 16 bytes.
        EXPECT_EQ(nonce.size(), 32u);
        EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos) << nonce;
        // insert() reports false in its second member when the value is already in the set, which
        // is how a repeat shows.
        EXPECT_TRUE(seen.insert(nonce).second) << nonce;
    }
}

TEST(DropboxLink, OnlyHttpsOrLoopbackBaseAddressesAreAccepted) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com:8443/", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.8.9.10", true},
        {"http://[::1]:8080", true},
        {"http://localhost:99", true},
        {"http://api.example.com", false},
        {"http://10.0.0.1:8080", false},
        {"http://127.0.0.1.example.com", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"https://user:pw@api.example.com", false},
        {"https://api.example.com/?x=1", false},
        {"", false},
        {"api.example.com", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cloud::isAcceptedBaseURL(c.url), c.accepted) << c.url;
}

TEST(DropboxLink, CallBacksAreReadOnlyForThisAppKeyAndVersion) {
    struct Case {
        const char* url;
        LinkCallback::Kind kind;
    };
    // The keys "abcd" and "ab" differ from "abc" by one character each, so neither a prefix match
    // nor a shortened one may pass. "connected" does the same for the path. A connect without a
    // state is still Connect; whether it had one is reported apart, in hasState.
    const Case cases[] = {
        {"db-abc://1/cancel", LinkCallback::Cancel},
        {"db-abc://1/connect?state=x", LinkCallback::Connect},
        {"db-abc://1/connect", LinkCallback::Connect},
        {"db-abcd://1/connect?state=x", LinkCallback::None},
        {"db-ab://1/connect?state=x", LinkCallback::None},
        {"db-abc://2/connect?state=x", LinkCallback::None},
        {"db-abc://1/connected?state=x", LinkCallback::None},
        {"db-abc://1/", LinkCallback::None},
        {"quarvel:///tmp/a%20b", LinkCallback::None},
        {"", LinkCallback::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cloud::parseLinkCallback(c.url, "abc").kind, c.kind) << c.url;
    // With an empty key the scheme would be just "db-", so an empty key matches nothing, even a
    // URL that fits it literally.
    EXPECT_EQ(cloud::parseLinkCallback("db-://1/cancel", "").kind, LinkCallback::None);
}

TEST(DropboxLink, AConnectCallBackGivesItsDecodedFields) {
    // Fields are decoded after the split, so %2B arrives as "+", and the fragment "#x" must not
    // end up in the last value: state is "n0", not "n0#x".
    const LinkCallback callback = cloud::parseLinkCallback(
        "db-abc://1/connect?oauth_token=t%2Bk&oauth_token_secret=s3&uid=42&state=n0#x", "abc");
    EXPECT_EQ(callback.token, "t+k");
    EXPECT_EQ(callback.tokenSecret, "s3");
    EXPECT_EQ(callback.userId, "42");
    EXPECT_EQ(callback.state, "n0");
    EXPECT_TRUE(callback.hasState);
    // hasState tells a missing state from an empty one; the state string alone could not show the
    // difference.
    EXPECT_FALSE(cloud::parseLinkCallback("db-abc://1/connect?uid=42", "abc").hasState);
    EXPECT_TRUE(cloud::parseLinkCallback("db-abc://1/connect?state=", "abc").hasState);
}

TEST(DropboxLink, VersionTwoCallBacksAreReadOnlyForThisAppKeyAndTheirOwnPath) {
    struct Case {
        const char* url;
        LinkCallback::Kind kind;
    };
    // Here one path serves both outcomes, so the error parameter is what turns a call-back into
    // Cancel. A bare "/token" still counts as Connect although it brings no code. Version 1 URLs
    // are None to this parser, even for the right key.
    const Case cases[] = {
        {"db-abc://2/token?code=c&state=x", LinkCallback::Connect},
        {"db-abc://2/token", LinkCallback::Connect},
        {"db-abc://2/token?error=access_denied&state=x", LinkCallback::Cancel},
        {"db-abc://2/tokens?code=c&state=x", LinkCallback::None},
        {"db-abc://2/token/x?code=c&state=x", LinkCallback::None},
        {"db-abcd://2/token?code=c&state=x", LinkCallback::None},
        {"db-abc://1/connect?state=x", LinkCallback::None},
        {"db-abc://1/cancel", LinkCallback::None},
        {"quarvel:///tmp/a%20b", LinkCallback::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cloud::parseTokenCallback(c.url, "abc").kind, c.kind) << c.url;
    const LinkCallback callback =
        cloud::parseTokenCallback("db-abc://2/token?code=c%2B1&state=n0#x", "abc");
    EXPECT_EQ(callback.code, "c+1");
    EXPECT_EQ(callback.state, "n0");
    EXPECT_EQ(cloud::parseTokenCallback("db-://2/token?code=c", "").kind, LinkCallback::None);
}

// SHA-256 gives 32 bytes, which take 43 base64url characters once the "=" padding is left off, the
// length of the expected challenge.
TEST(DropboxLink, CodeVerifiersAreLongRandomAndTheirChallengeIsUnpaddedBase64UrlSha256) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(cloud::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string verifier = cloud::makeCodeVerifier();
        // RFC 7636 allows 43 to 128 characters, all from the unreserved set listed below, so 64
        // lies well inside the range.
        EXPECT_EQ(verifier.size(), 64u);
        EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789-._~"),
                  std::string::npos)
            << verifier;
        EXPECT_TRUE(seen.insert(verifier).second) << verifier;
    }
    EXPECT_EQ(cloud::authorizeURL("https://www.example.com/", "key123", "ch", "n0nce"),
              "https://www.example.com/oauth2/authorize?client_id=key123&response_type=code"
              "&code_challenge=ch&code_challenge_method=S256&token_access_type=offline"
              "&redirect_uri=db-key123%3A%2F%2F2%2Ftoken&state=n0nce");
    // A redirect that is passed in replaces the one made from the key; all other parameters stay
    // the same.
    EXPECT_EQ(cloud::authorizeURL("https://www.example.com", "key123", "ch", "n0nce",
                                  "http://127.0.0.1:8123/dropbox/token"),
              "https://www.example.com/oauth2/authorize?client_id=key123&response_type=code"
              "&code_challenge=ch&code_challenge_method=S256&token_access_type=offline"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8123%2Fdropbox%2Ftoken&state=n0nce");
}

TEST(DropboxLink, OnlyLoopbackAddressesWithAPortAndAPathAreLoopbackRedirects) {
    struct Case {
        const char* uri;
        const char* host;  // nullptr: refused
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8123/dropbox/token", "127.0.0.1", 8123, "/dropbox/token"},
        {"http://[::1]:65535/", "::1", 65535, "/"},
        {"http://127.0.0.1/dropbox/token", nullptr, 0, ""},
        {"http://127.0.0.1:8123", nullptr, 0, ""},
        {"http://localhost:8123/token", nullptr, 0, ""},
        {"http://127.0.0.2:8123/token", nullptr, 0, ""},
        {"http://192.168.1.2:8123/token", nullptr, 0, ""},
        {"https://127.0.0.1:8123/token", nullptr, 0, ""},
        {"http://me@127.0.0.1:8123/token", nullptr, 0, ""},
        {"http://127.0.0.1:8123/token?x=1", nullptr, 0, ""},
        {"http://127.0.0.1:8123/token#x", nullptr, 0, ""},
        {"http://127.0.0.1:99999/token", nullptr, 0, ""},
        {"db-abc://2/token", nullptr, 0, ""},
        {"", nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        const cloud::LoopbackRedirect redirect = cloud::loopbackRedirect(c.uri);
        EXPECT_EQ(redirect.port, c.port) << c.uri;
        // Refusal is told by port 0 alone. The null host of a refused case must not reach the
        // comparison below.
        if (!c.host) continue;
        EXPECT_EQ(redirect.host, c.host) << c.uri;
        EXPECT_EQ(redirect.path, c.path) << c.uri;
    }
}

TEST(DropboxLink, AnswersAtARedirectAreReadOnlyAtItsWholePath) {
    const std::string redirect = "http://127.0.0.1:8123/dropbox/token";
    struct Case {
        std::string url;
        LinkCallback::Kind kind;
    };
    // The redirect must be followed directly by the query: "token2" and "token/x" both begin with
    // it and are still None, as is the same path on port 8124.
    const Case cases[] = {
        {redirect + "?code=c&state=x", LinkCallback::Connect},
        {redirect + "?error=access_denied&state=x", LinkCallback::Cancel},
        {redirect + "2?code=c&state=x", LinkCallback::None},
        {redirect + "/x?code=c&state=x", LinkCallback::None},
        {"http://127.0.0.1:8124/dropbox/token?code=c&state=x", LinkCallback::None},
        {"db-abc://2/token?code=c&state=x", LinkCallback::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cloud::parseRedirect(c.url, redirect).kind, c.kind) << c.url;
    EXPECT_EQ(cloud::parseRedirect(redirect + "?code=c%2F1&state=n", redirect).code, "c/1");
    // An empty redirect is a prefix of every URL, so it has to be refused explicitly.
    EXPECT_EQ(cloud::parseRedirect(redirect, "").kind, LinkCallback::None);
}

}  // namespace
