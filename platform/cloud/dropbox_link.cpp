/*
 * Builds the URLs that begin an account link, then recognises and takes apart the URLs that come
 * back. The connect URLs are answered in the form parseLinkCallback reads, while authorizeURL
 * names a redirect that parseTokenCallback or parseRedirect matches later. Nothing is remembered
 * between calls: a caller keeps the nonce and the code verifier itself, and compares the returned
 * state, which the parsers only hand over. Parsers report a mismatch through their default result,
 * kind None or port 0, instead of an error.
 */
#include "platform/cloud/dropbox_link.h"

#include <gio/gio.h>

#include <memory>

#include "platform/foundation/random_source.h"
#include "platform/foundation/url_encoding.h"

namespace cloud {

namespace {

struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPointer = std::unique_ptr<GUri, UriFree>;

// Holds null when the text doesn't parse; unique_ptr then skips the deleter, so g_uri_unref never
// sees null. The ENCODED flag leaves percent escapes in the parts as they were written.
UriPointer parsedURL(std::string_view url) {
    return UriPointer(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

// Compares text or a literal address only and never resolves a name. GUri gives an IPv6 host
// without its brackets, so "::1" parses here as it stands.
bool isLoopbackHost(const std::string& host) {
    if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0) return true;
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return false;
    const bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

// The tag goes in unescaped because it is only hex digits; the key and nonce are escaped so that a
// "&" or "=" in them can't split the query.
std::string connectQuery(std::string_view appKey, std::string_view appSecret,
                         std::string_view nonce) {
    return "k=" + foundation::percentEncodedQueryValue(appKey) + "&s=" + appSecretTag(appSecret) +
           "&state=" + foundation::percentEncodedQueryValue(nonce);
}

// Reads the query of `rest` (what follows the call-back's path) into `callback`; true when it
// carries an "error".
bool readQuery(std::string_view rest, LinkCallback& callback) {
    const size_t queryAt = rest.find('?');
    if (queryAt == std::string_view::npos) return false;
    std::string_view query = rest.substr(queryAt + 1);
    // The fragment has to go first, or "state=n#x" would yield the state "n#x".
    query = query.substr(0, query.find('#'));
    bool error = false;
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const size_t equals = pair.find('=');
        // Names are matched as written, undecoded. A pair without "=" is all name with an empty
        // value, so a bare "error" still counts. When a name repeats, the last value wins.
        const std::string_view name = pair.substr(0, equals);
        const std::string value = equals == std::string_view::npos
                                      ? std::string()
                                      : foundation::percentDecoded(pair.substr(equals + 1));
        if (name == "code") callback.code = value;
        if (name == "oauth_token") callback.token = value;
        if (name == "oauth_token_secret") callback.tokenSecret = value;
        if (name == "uid") callback.userId = value;
        if (name == "error") error = true;
        // hasState tells an empty "state=" from a missing one, which the string alone can't.
        if (name == "state") {
            callback.state = value;
            callback.hasState = true;
        }
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return error;
}

}  // namespace

std::string appSecretTag(std::string_view appSecret) {
    gchar* hex = g_compute_checksum_for_data(
        G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(appSecret.data()), appSecret.size());
    std::string digest(hex);
    g_free(hex);
    // SHA-1 gives 20 bytes, so 40 hex digits; the last 8 are the final 4 bytes.
    return digest.substr(digest.size() - 8);
}

std::string makeNonce() { return foundation::randomHexDigits(32); }

std::string appConnectURL(std::string_view appKey, std::string_view appSecret,
                          std::string_view nonce) {
    return "dbapi-2://1/connect?" + connectQuery(appKey, appSecret, nonce);
}

std::string webConnectURL(std::string_view webBase, std::string_view appKey,
                          std::string_view appSecret, std::string_view nonce) {
    return trimmedBase(webBase) + "/1/connect_login?" + connectQuery(appKey, appSecret, nonce) +
           "&easl=1";
}

std::string trimmedBase(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

bool isAcceptedBaseURL(std::string_view url) {
    const UriPointer uri = parsedURL(url);
    // A URI without an authority has a null host, which must be ruled out before the host becomes
    // a std::string below.
    if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get())) return false;
    // Callers append a path and query to the base as text, so a query or fragment already in it
    // would swallow them.
    if (g_uri_get_userinfo(uri.get()) || g_uri_get_query(uri.get()) ||
        g_uri_get_fragment(uri.get()))
        return false;
    const std::string scheme = g_uri_get_scheme(uri.get());
    if (scheme == "https") return true;
    return scheme == "http" && isLoopbackHost(g_uri_get_host(uri.get()));
}

LinkCallback parseLinkCallback(std::string_view url, std::string_view appKey) {
    LinkCallback callback;
    const std::string prefix = "db-" + std::string(appKey) + "://1/";
    // substr clamps its length, so a URL shorter than the prefix compares unequal instead of
    // throwing.
    if (appKey.empty() || url.substr(0, prefix.size()) != prefix) return callback;
    const std::string_view rest = url.substr(prefix.size());
    const std::string_view path = rest.substr(0, rest.find('?'));
    // Cancel returns before the query is read, leaving the other fields empty.
    if (path == "cancel") {
        callback.kind = LinkCallback::Cancel;
        return callback;
    }
    if (path != "connect") return callback;
    callback.kind = LinkCallback::Connect;
    readQuery(rest, callback);
    return callback;
}

LinkCallback parseTokenCallback(std::string_view url, std::string_view appKey) {
    // Without this check an empty key would match "db-://2/token".
    if (appKey.empty()) return {};
    return parseRedirect(url, tokenRedirectURI(appKey));
}

LinkCallback parseRedirect(std::string_view url, std::string_view redirectURI) {
    LinkCallback callback;
    if (redirectURI.empty() || url.substr(0, redirectURI.size()) != redirectURI) return callback;
    const std::string_view rest = url.substr(redirectURI.size());
    if (!rest.empty() && rest.front() != '?' && rest.front() != '#') return callback;
    // Both kinds keep the fields that were read: "?error=x&state=n" is Cancel with state "n". No
    // query at all gives Connect with an empty code.
    callback.kind = readQuery(rest, callback) ? LinkCallback::Cancel : LinkCallback::Connect;
    return callback;
}

LoopbackRedirect loopbackRedirect(std::string_view uri) {
    LoopbackRedirect redirect;
    const UriPointer parsed = parsedURL(uri);
    // GUri reports a missing port as -1, so the last test refuses both an absent port and an
    // explicit 0.
    if (!parsed || g_strcmp0(g_uri_get_scheme(parsed.get()), "http") != 0 ||
        g_uri_get_userinfo(parsed.get()) || g_uri_get_query(parsed.get()) ||
        g_uri_get_fragment(parsed.get()) || g_uri_get_port(parsed.get()) <= 0)
        return redirect;
    const std::string host = g_uri_get_host(parsed.get()) ? g_uri_get_host(parsed.get()) : "";
    const std::string path = g_uri_get_path(parsed.get());
    if ((host != "127.0.0.1" && host != "::1") || path.empty() || path.front() != '/')
        return redirect;
    return {host, g_uri_get_port(parsed.get()), path};
}

std::string tokenRedirectURI(std::string_view appKey) {
    return "db-" + std::string(appKey) + "://2/token";
}

std::string makeCodeVerifier() {
    static constexpr char kUnreserved[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    std::string verifier;
    // 66 is the alphabet's length (26 + 26 + 10 + 4) without the terminating NUL, and must change
    // with it. PKCE allows verifiers of 43 to 128 characters.
    for (int i = 0; i < 64; ++i) verifier += kUnreserved[foundation::randomUniform(66)];
    return verifier;
}

std::string codeChallenge(std::string_view verifier) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(verifier.data()),
                      static_cast<gssize>(verifier.size()));
    guint8 digest[32];
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string challenge(base64);
    g_free(base64);
    // Turns standard base64 into the URL-safe alphabet, then cuts the padding: 32 bytes encode to
    // 44 characters ending in one "=", leaving 43.
    for (char& c : challenge) c = c == '+' ? '-' : c == '/' ? '_' : c;
    challenge.erase(challenge.find_last_not_of('=') + 1);
    return challenge;
}

// The challenge is inserted unescaped because base64url has no reserved characters. The redirect
// is escaped here, but the parsers expect its plain text at the start of the call-back.
std::string authorizeURL(std::string_view webBase, std::string_view appKey,
                         std::string_view challenge, std::string_view nonce,
                         std::string_view redirectURI) {
    return trimmedBase(webBase) +
           "/oauth2/authorize?client_id=" + foundation::percentEncodedQueryValue(appKey) +
           "&response_type=code&code_challenge=" + std::string(challenge) +
           "&code_challenge_method=S256&token_access_type=offline&redirect_uri=" +
           foundation::percentEncodedQueryValue(redirectURI.empty() ? tokenRedirectURI(appKey)
                                                                    : std::string(redirectURI)) +
           "&state=" + foundation::percentEncodedQueryValue(nonce);
}

}  // namespace cloud
