#include "tools/cloud-service/service.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

void expireUploadSessions(Service& service, Service::Clock::time_point now) {
    auto& sessions = service.uploadSessions;
    const auto drop = [&](auto at) {
        ::close(at->second.fd);
        return sessions.erase(at);
    };
    for (auto at = sessions.begin(); at != sessions.end();)
        at = !at->second.busy && now - at->second.lastUsed > kUploadSessionLifetime ? drop(at)
                                                                                    : ++at;
    while (sessions.size() >= kMostUploadSessions) {
        auto oldest = sessions.end();
        for (auto at = sessions.begin(); at != sessions.end(); ++at)
            if (!at->second.busy &&
                (oldest == sessions.end() || at->second.lastUsed < oldest->second.lastUsed))
                oldest = at;
        if (oldest == sessions.end()) break;  // all in use this moment
        drop(oldest);
    }
}

std::string randomHex() {
    unsigned char bytes[16];
    for (size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (errno != EINTR)
            std::abort();  // no token is better than a guessable one
    }
    std::string text;
    for (unsigned char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string htmlEscaped(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

std::string freeName(const std::string& folder, const std::string& name) {
    struct stat status {};
    if (::lstat((folder + "/" + name).c_str(), &status) != 0) return name;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? "" : name.substr(stem.size());
    for (int n = 1; n <= 10000; ++n) {
        const std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (::lstat((folder + "/" + candidate).c_str(), &status) != 0) return candidate;
    }
    return "";
}

bool isFlatName(const std::string& name) {
    return !name.empty() && name.find_first_of(std::string("/\0", 2)) == std::string::npos &&
           name != "." && name != "..";
}

int openIncoming(const std::string& store) {
    const int fd = ::open(store.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    // Without O_TMPFILE: a named file made nameless at once (committed by copying).
    std::string path = store + "/.incoming-XXXXXX";
    const int named = ::mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(path.c_str());
    return named;
}

long long receiveBody(const httplib::ContentReader& reader, int fd, long long offset) {
    long long received = 0;
    bool failed = false;
    const bool whole = reader([&](const char* data, size_t length) {
        while (length > 0 && !failed) {
            const ssize_t wrote = ::pwrite(fd, data, length, off_t(offset + received));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                failed = true;
                break;
            }
            data += wrote;
            length -= size_t(wrote);
            received += wrote;
        }
        return !failed;
    });
    return whole && !failed ? received : -1;
}

void discardBody(const httplib::ContentReader& reader) {
    reader([](const char*, size_t) { return true; });
}

bool commitIncoming(const std::string& store, int fd, const std::string& name, bool replace) {
    const std::string target = store + "/" + name;
    if (replace) ::unlink(target.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST) return false;
    // A nameless file that cannot be linked: its bytes are copied.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return false;
    std::vector<char> block(1 << 16);
    ssize_t got = 0;
    bool ok = true;
    for (off_t at = 0; ok && (got = ::pread(fd, block.data(), block.size(), at)) > 0; at += got)
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t wrote = ::write(out, block.data() + done, size_t(got - done));
            ok = wrote > 0;
            done += wrote;
        }
    ok = ::close(out) == 0 && ok && got == 0;
    if (!ok) ::unlink(target.c_str());
    return ok;
}
