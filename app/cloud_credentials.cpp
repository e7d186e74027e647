#include "app/cloud_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/deployment_settings.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"

namespace {

// The messages below spell this length out as 15, so they must change with it.
constexpr size_t kTokenLength = 15;

enum class Problem {
    KeyMissing,
    KeyMalformed,
    SecretMissing,
    SecretNotFile,
    SecretOpen,
    SecretMalformed
};

// What the person is told of each problem.
std::string explained(Problem problem) {
    const std::string settings = foundation::kDeploymentSettingsPath;
    const std::string secret = kDropboxAppSecretPath;
    switch (problem) {
        case Problem::KeyMissing:
            return "The Dropbox app key is missing: set DropboxAppKey in " + settings + ".";
        case Problem::KeyMalformed:
            return "The Dropbox app key in " + settings +
                   " is not 15 lower-case letters and digits.";
        case Problem::SecretMissing:
            return "The Dropbox app secret is missing: put it in " + secret +
                   ", readable by its owner only.";
        case Problem::SecretNotFile:
            return "The Dropbox app secret file " + secret + " is not a regular file.";
        case Problem::SecretOpen:
            return "The Dropbox app secret file " + secret +
                   " may be read or changed by other users; it is not used until only its owner "
                   "may change it and only its owner and group may read it (chmod 600 or 640).";
        case Problem::SecretMalformed:
            return "The Dropbox app secret in " + secret +
                   " is not 15 lower-case letters and digits.";
    }
    return {};
}

// The secret file's text; an empty text when the file is missing and `mayBeMissing`. The bytes
// come from the very descriptor whose owner and mode were checked, so a file put in its place
// meanwhile is never read.
std::expected<std::string, Problem> readSecret(bool mayBeMissing) {
    const std::string path = foundation::devicePath(kDropboxAppSecretPath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && mayBeMissing) return std::string();
    if (fd < 0 && errno != ELOOP) return std::unexpected(Problem::SecretMissing);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        return std::unexpected(Problem::SecretNotFile);
    }
    // A deployment lets the users who may link read it through the file's group.
    if ((info.st_uid != ::geteuid() && info.st_uid != 0) ||
        (info.st_mode & (S_IWGRP | S_IRWXO)) != 0) {
        ::close(fd);
        return std::unexpected(Problem::SecretOpen);
    }
    const foundation::FileContents contents = foundation::readOpenFile(fd, 64);
    ::close(fd);
    std::string secret = contents.ok ? contents.bytes : "";
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    return secret;
}

std::expected<CloudCredentials, Problem> read() {
    const foundation::DeploymentSettings settings = foundation::readDeploymentSettings();
    const std::string& key = settings.dropboxAppKey;
    if (key.empty()) return std::unexpected(Problem::KeyMissing);
    if (!isWellFormedAppToken(key)) return std::unexpected(Problem::KeyMalformed);
    // Version 2 links as a public client (PKCE) and needs no secret; one that is there is used
    // only when it is safe and well formed, as version 1's.
    const bool publicClient = settings.cloudProtocol == "v2";
    const auto secret = readSecret(publicClient);
    if (!secret) return std::unexpected(secret.error());
    if (!(secret->empty() && publicClient) && !isWellFormedAppToken(*secret))
        return std::unexpected(Problem::SecretMalformed);
    return CloudCredentials{key, *secret};
}

}  // namespace

bool isWellFormedAppToken(const std::string& text) {
    return text.size() == kTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

std::expected<CloudCredentials, std::string> readCloudCredentials() {
    auto credentials = read();
    if (!credentials) return std::unexpected(explained(credentials.error()));
    return *credentials;
}
