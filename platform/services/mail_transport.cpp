#include "platform/services/mail_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/foundation/loaded_library.h"
#include "platform/foundation/random_source.h"

namespace services {

namespace {

// Line end of mail headers and bodies. It is also put between base64 lines.
constexpr std::string_view kCRLF = "\r\n";
// RFC 5322 caps a line at 998 characters; text lines longer than that go out base64-encoded.
constexpr size_t kMaximumLineLength = 998;
// 76 characters of base64 carry 57 bytes (57 / 3 * 4 = 76), which is where the 57 in the size
// estimate of base64() comes from.
constexpr size_t kBase64LineLength = 76;
// RFC 2047 caps an encoded word at 75 characters: "=?UTF-8?B?" + 60 base64 characters + "?=".
constexpr size_t kEncodedWordBytes = 45;

// Encodes three bytes at a time into four characters. A `lineLength` of 0 gives one unbroken line,
// as encoded words need; otherwise CRLF goes between lines but not after the last one, so callers
// add the final line end themselves. Empty input gives an empty string.
std::string base64(std::string_view bytes, size_t lineLength = 0) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + (bytes.size() / 57 + 1) * 2);
    size_t lineUsed = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The bytes go through unsigned char because a plain char of 0x80 or more could be
        // negative and would spill ones over the whole chunk. A missing second or third byte stays
        // zero here and shows as '=' below: the single byte "M" (0x4D) gives indexes 19 and 16, so
        // "TQ==".
        uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
        char quad[4] = {kAlphabet[(chunk >> 18) & 63], kAlphabet[(chunk >> 12) & 63],
                        i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=',
                        i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '='};
        // The break is written before a group that would not fit, not after a full line, so the
        // output does not end in a stray CRLF.
        if (lineLength && lineUsed + 4 > lineLength) {
            out += kCRLF;
            lineUsed = 0;
        }
        out.append(quad, 4);
        lineUsed += 4;
    }
    return out;
}

// Space counts as printable, tab does not. Empty text passes, and bytes of 0x80 and above fail
// whether char is signed or not.
bool isPrintableASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Tab is let through and so are the bytes of UTF-8 characters; CR, LF, NUL and DEL are among those
// reported. sendMail refuses addresses for which this is true.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
    });
}

// Cuts UTF-8 text into pieces of at most `limit` bytes without splitting a character.
std::vector<std::string_view> utf8Pieces(std::string_view text, size_t limit) {
    // The pieces are views into `text`, so they are valid only as long as the caller's buffer is.
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        size_t cut = std::min(limit, text.size());
        if (cut < text.size()) {
            // text[cut] would be the first byte of the next piece. While it is a continuation byte
            // (10xxxxxx) the cut moves back to the character's lead byte. With a limit of 45, 44
            // letters followed by a two-byte character are cut at 44, and the character opens the
            // next piece.
            size_t back = cut;
            while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xc0) == 0x80) --back;
            // When the bytes before the cut are continuation bytes down to the start, the text is
            // not valid UTF-8. The cut then stays at the limit, since a cut of 0 would loop
            // forever.
            if (back > 0) cut = back;
        }
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return pieces;
}

// RFC 2047 encoded words, joined by `separator`.
std::string encodedWords(std::string_view text, std::string_view separator) {
    std::string out;
    for (std::string_view piece : utf8Pieces(text, kEncodedWordBytes)) {
        // Readers drop the white space between two neighbouring encoded words, so the separator
        // does not show up in the decoded text. Each piece is encoded on its own, because every
        // word must decode by itself.
        if (!out.empty()) out += separator;
        out += "=?UTF-8?B?" + base64(piece) + "?=";
    }
    return out;
}

// Swaps each CR and LF for a space, so a value put in a header cannot end its line and start
// another header. A CRLF pair becomes two spaces.
std::string withoutLineBreaks(std::string_view text) {
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

// An unstructured header value (the subject): plain when it is short printable ASCII that could
// not be mistaken for an encoded word, else encoded words folded onto their own lines.
std::string headerText(std::string_view text) {
    std::string line = withoutLineBreaks(text);
    // The limit of 900 leaves room for the header name within the 998 characters of a line. Text
    // that contains "=?" is encoded even when it is ASCII, or a reader might decode it.
    if (isPrintableASCII(line) && line.find("=?") == std::string::npos && line.size() <= 900) {
        return line;
    }
    return encodedWords(line, "\r\n ");
}

// A quoted string for a header parameter. Quote marks and backslashes get a backslash in front, so
// a file name such as a"b does not end the string early.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// RFC 2231 extended value: UTF-8, percent-encoding everything but attribute characters.
std::string extendedParameterValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The value starts with the charset and an empty language between the two apostrophes. A
    // percent sign is not on the list of plain characters, so it is encoded as well and cannot be
    // read as an escape. The name "é.txt" becomes UTF-8''%C3%A9.txt.
    std::string out = "UTF-8''";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || std::strchr("!#$&+-.^_`|~", byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// A MIME type that is safe to put in a header: "type/subtype" of token characters only.
std::string safeMimeType(std::string_view type) {
    auto isToken = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::strchr("!#$&+-.^_`|~", c);
    };
    // Both halves must be non-empty. Parameters do not pass: "text/html; charset=utf-8" fails on
    // the semicolon and the whole type falls back to application/octet-stream.
    size_t slash = type.find('/');
    bool ok = slash != std::string_view::npos && slash > 0 && slash + 1 < type.size() &&
              std::all_of(type.begin(), type.begin() + slash, isToken) &&
              std::all_of(type.begin() + slash + 1, type.end(), isToken);
    return ok ? std::string(type) : "application/octet-stream";
}

// Strips spaces and tabs from both ends, but not line breaks. Text of nothing but blanks gives an
// empty string, which the callers take as "no value".
std::string trimmed(std::string_view text) {
    const char* blanks = " \t";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return "";
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// The bare address of "name@host" or "Name <name@host>".
std::string addressOf(std::string_view mailbox) {
    // The last '<' is used, so one inside a display name does not count. Without a '>' after it
    // the whole text is taken as the address, and "<>" gives an empty address, which sendMail
    // refuses.
    size_t open = mailbox.rfind('<');
    if (open != std::string_view::npos) {
        size_t close = mailbox.find('>', open);
        if (close != std::string_view::npos) {
            return trimmed(mailbox.substr(open + 1, close - open - 1));
        }
    }
    return trimmed(mailbox);
}

// A mailbox for an address header: a display name that is not ASCII goes as encoded words.
std::string mailboxHeader(std::string_view mailbox) {
    std::string line = withoutLineBreaks(mailbox);
    size_t open = line.rfind('<');
    // Without angle brackets there is no display name to encode, so the line goes out as it
    // stands, as does a line that is all printable ASCII.
    if (open == std::string::npos || isPrintableASCII(line)) return line;
    std::string name = trimmed(std::string_view(line).substr(0, open));
    // The quote marks are taken off because encoded words are not recognised inside a quoted
    // string. The name "Zoë" with its quotes is encoded as the three letters alone.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    std::string encodedName = name.empty() ? "" : encodedWords(name, " ") + " ";
    // The address is taken over unchanged from its '<' on; only the name before it is encoded.
    return encodedName + line.substr(open);
}

// An address in angle brackets, as the envelope commands take it. Built piece by piece: GCC 12
// at -O3 takes `"<" + std::string&&` for an overlapping copy and warns (-Wrestrict).
std::string envelopeAddress(std::string_view address) {
    std::string out;
    out.reserve(address.size() + 2);
    out += '<';
    out += address;
    out += '>';
    return out;
}

// Drops blank entries and trims the others, keeping their order and any duplicates. Both the To
// header and the envelope commands are made from this one list, so they name the same people.
std::vector<std::string> recipientsOf(const MailMessage& message) {
    std::vector<std::string> recipients;
    for (const auto& entry : message.to) {
        std::string recipient = trimmed(entry);
        if (!recipient.empty()) recipients.push_back(recipient);
    }
    return recipients;
}

std::string dateHeader() {
    // The names come from these tables and not from strftime, because a mail date needs the
    // English names whatever the locale is.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The offset is in minutes east of UTC. Its sign is split off before the division so that
    // hours and minutes both print as positive numbers: -12600 seconds is -210 minutes and prints
    // as -0330.
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

// Text with CRLF line ends, ending in one.
std::string withCRLF(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a CRLF pair is skipped and the LF after it writes the full pair, so existing
        // pairs are not doubled. A lone CR or LF becomes a pair too: "a\rb\n" turns into
        // "a\r\nb\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\r' || text[i] == '\n') {
            out += kCRLF;
        } else {
            out += text[i];
        }
    }
    // Empty text becomes a single CRLF. The final line end matters to messageText, which puts the
    // boundary line straight after a part.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, kCRLF) != 0) out += kCRLF;
    return out;
}

bool fitsSevenBit(std::string_view crlfText) {
    size_t lineStart = 0;
    for (size_t i = 0; i < crlfText.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(crlfText[i]);
        if (byte >= 0x80 || byte == 0) return false;
        if (byte == '\n') lineStart = i + 1;
        if (i - lineStart > kMaximumLineLength) return false;
    }
    return true;
}

// Headers and content of the text part.
std::string textPart(std::string_view body) {
    std::string text = withCRLF(body);
    std::string part = "Content-Type: text/plain; charset=utf-8\r\n";
    if (fitsSevenBit(text)) {
        part += "Content-Transfer-Encoding: 7bit\r\n\r\n" + text;
    } else {
        // The line ends are made CRLF before encoding, as base64 hides them from anything on the
        // way that might adjust them. base64() leaves the last line open, so the CRLF is added
        // here.
        part += "Content-Transfer-Encoding: base64\r\n\r\n" + base64(text, kBase64LineLength) +
                std::string(kCRLF);
    }
    return part;
}

std::string attachmentPart(const MailMessage::Attachment& attachment) {
    std::string name = withoutLineBreaks(attachment.fileName);
    // A file name that is empty still gets a name to be saved under.
    if (name.empty()) name = "attachment";
    // Non-ASCII names are sent twice. The plain parameters hold encoded words, which many readers
    // decode although they stand in quotes, and `filename*` below holds the percent-encoded name.
    std::string plainName = isPrintableASCII(name) ? quoted(name) : quoted(encodedWords(name, " "));
    std::string part = "Content-Type: " + safeMimeType(attachment.mimeType) +
                       "; name=" + plainName + "\r\nContent-Transfer-Encoding: base64\r\n" +
                       "Content-Disposition: attachment; filename=" + plainName;
    // Readers that know RFC 2231 take the exact UTF-8 name from here.
    if (!isPrintableASCII(name)) part += ";\r\n filename*=" + extendedParameterValue(name);
    // The blank line ends the part's headers. An attachment without bytes leaves just the closing
    // CRLF.
    part += "\r\n\r\n" + base64(attachment.bytes, kBase64LineLength) + std::string(kCRLF);
    return part;
}

// The whole message. `sender` empty leaves out the From header (a draft).
std::string messageText(const MailMessage& message, const std::string& sender,
                        const std::vector<std::string>& recipients, bool draft) {
    std::string text = "Date: " + dateHeader() + "\r\n";
    if (!sender.empty()) text += "From: " + mailboxHeader(sender) + "\r\n";
    if (!recipients.empty()) {
        std::string list;
        for (const auto& recipient : recipients) {
            if (!list.empty()) list += ",\r\n ";
            list += mailboxHeader(recipient);
        }
        text += "To: " + list + "\r\n";
    }
    text += "Subject: " + headerText(message.subject) + "\r\n";
    std::string address = addressOf(sender);
    size_t at = address.rfind('@');
    std::string domain = at == std::string::npos ? "quarvel.localdomain" : address.substr(at + 1);
    text += "Message-ID: <" + foundation::randomHexDigits(24) + "@" + withoutLineBreaks(domain) +
            ">\r\n";
    if (draft) text += "X-Unsent: 1\r\n";
    text += "MIME-Version: 1.0\r\n";

    if (message.attachments.empty()) return text + textPart(message.body);

    std::vector<std::string> parts = {textPart(message.body)};
    for (const auto& attachment : message.attachments) parts.push_back(attachmentPart(attachment));
    std::string boundary;
    do {
        boundary = "=_quarvel_" + foundation::randomHexDigits(24);
    } while (std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
        return part.find(boundary) != std::string::npos;
    }));
    text += "Content-Type: multipart/mixed; boundary=" + quoted(boundary) + "\r\n\r\n";
    text += "This is a multi-part message in MIME format.\r\n";
    for (const auto& part : parts) text += "--" + boundary + "\r\n" + part;
    return text + "--" + boundary + "--\r\n";
}

// What is still to be sent. It is a view, so the message text must stay alive and unchanged until
// the transfer ends.
struct Upload {
    std::string_view remaining;
};

// Called by libcurl as often as it wants more data. It copies at most `size * count` bytes and
// moves the view past them; the 0 returned once nothing is left tells libcurl that the upload is
// complete.
size_t readUpload(char* buffer, size_t size, size_t count, void* data) {
    auto* upload = static_cast<Upload*>(data);
    size_t n = std::min(size * count, upload->remaining.size());
    std::memcpy(buffer, upload->remaining.data(), n);
    upload->remaining.remove_prefix(n);
    return n;
}

// libcurl, opened at the first mail sent: the programs start without it and what it loads.
struct CurlFunctions {
    decltype(&::curl_global_init) globalInit;
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_perform) easyPerform;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) urlSet;
    decltype(&::curl_url_get) urlGet;
    decltype(&::curl_url_cleanup) urlCleanup;
    decltype(&::curl_free) free;
};

// The functions, or null when libcurl cannot be opened (said once on standard error).
const CurlFunctions* curlFunctions() {
    static const std::optional<CurlFunctions> functions = openLibrary<CurlFunctions>(
        "libcurl.so.4", "no mail can be sent", [](void* library, CurlFunctions& f) {
            return bindFunction(library, "curl_global_init", f.globalInit) &&
                   bindFunction(library, "curl_easy_init", f.easyInit) &&
                   bindFunction(library, "curl_easy_setopt", f.easySetopt) &&
                   bindFunction(library, "curl_easy_perform", f.easyPerform) &&
                   bindFunction(library, "curl_easy_getinfo", f.easyGetinfo) &&
                   bindFunction(library, "curl_easy_strerror", f.easyStrerror) &&
                   bindFunction(library, "curl_easy_cleanup", f.easyCleanup) &&
                   bindFunction(library, "curl_slist_append", f.slistAppend) &&
                   bindFunction(library, "curl_slist_free_all", f.slistFreeAll) &&
                   bindFunction(library, "curl_url", f.url) &&
                   bindFunction(library, "curl_url_set", f.urlSet) &&
                   bindFunction(library, "curl_url_get", f.urlGet) &&
                   bindFunction(library, "curl_url_cleanup", f.urlCleanup) &&
                   bindFunction(library, "curl_free", f.free);
        });
    return functions ? &*functions : nullptr;
}

// Only made once curlFunctions() has answered.
struct CurlDeleter {
    void operator()(CURL* curl) const { curlFunctions()->easyCleanup(curl); }
    void operator()(curl_slist* list) const { curlFunctions()->slistFreeAll(list); }
    void operator()(CURLU* url) const { curlFunctions()->urlCleanup(url); }
};

// What sendMail needs to know about the server to decide on encryption. The connection itself is
// made from the full URL.
struct ServerAddress {
    bool secure = false;  // smtps: TLS from the start
    bool loopback = false;
};

std::optional<ServerAddress> parseServerURL(const CurlFunctions& curl, const std::string& text) {
    std::unique_ptr<CURLU, CurlDeleter> url(curl.url());
    if (!url || curl.urlSet(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    std::optional<ServerAddress> address;
    if (curl.urlGet(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl.urlGet(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string_view schemeText = scheme, hostText = host;
        if (schemeText == "smtp" || schemeText == "smtps") {
            address = ServerAddress{schemeText == "smtps", hostText == "localhost" ||
                                                               hostText.starts_with("127.") ||
                                                               hostText == "[::1]"};
        }
    }
    curl.free(scheme);
    curl.free(host);
    return address;
}

void initializeCurlOnce(const CurlFunctions& curl) {
    static std::once_flag once;
    std::call_once(once, [&curl] { curl.globalInit(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> sendMail(const MailAccount& account, const MailMessage& message) {
    std::vector<std::string> recipients = recipientsOf(message);
    if (recipients.empty()) return "The mail has no recipient.";
    for (const auto& recipient : recipients) {
        if (hasControlCharacter(recipient) || addressOf(recipient).empty()) {
            return "The recipient address \"" + withoutLineBreaks(recipient) + "\" is not valid.";
        }
    }
    std::string senderAddress = addressOf(account.sender);
    if (senderAddress.empty() || hasControlCharacter(account.sender)) {
        return "The mail account has no valid sender address.";
    }
    const CurlFunctions* lib = curlFunctions();
    if (!lib) return "The mail transport cannot be started.";
    // The address is not repeated in the error: it may hold a user name and password.
    auto server = parseServerURL(*lib, account.smtpURL);
    if (!server) return "The mail server address is not an smtp:// or smtps:// URL.";

    initializeCurlOnce(*lib);
    std::unique_ptr<CURL, CurlDeleter> curl(lib->easyInit());
    if (!curl) return "The mail transport cannot be started.";

    const std::string text = messageText(message, account.sender, recipients, false);
    Upload upload{text};
    std::unique_ptr<curl_slist, CurlDeleter> rcpt;
    for (const auto& recipient : recipients) {
        curl_slist* extended =
            lib->slistAppend(rcpt.get(), envelopeAddress(addressOf(recipient)).c_str());
        if (!extended) return "Out of memory.";
        rcpt.release();
        rcpt.reset(extended);
    }
    const std::string mailFrom = envelopeAddress(senderAddress);
    char errorText[CURL_ERROR_SIZE] = "";

    CURL* c = curl.get();
    lib->easySetopt(c, CURLOPT_URL, account.smtpURL.c_str());
    lib->easySetopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    lib->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->easySetopt(c, CURLOPT_ERRORBUFFER, errorText);
    lib->easySetopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    lib->easySetopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib->easySetopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    lib->easySetopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
    lib->easySetopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    lib->easySetopt(c, CURLOPT_UPLOAD, 1L);
    lib->easySetopt(c, CURLOPT_READFUNCTION, readUpload);
    lib->easySetopt(c, CURLOPT_READDATA, &upload);
    lib->easySetopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    const bool logsIn = !account.username.empty();
    if (logsIn) {
        lib->easySetopt(c, CURLOPT_USERNAME, account.username.c_str());
        lib->easySetopt(c, CURLOPT_PASSWORD, account.password.c_str());
    }
    if (!server->secure) {
        // A password only crosses the network encrypted; STARTTLS is optional otherwise.
        bool mustEncrypt = logsIn && !server->loopback;
        lib->easySetopt(c, CURLOPT_USE_SSL, mustEncrypt ? CURLUSESSL_ALL : CURLUSESSL_TRY);
    }

    CURLcode result = lib->easyPerform(c);
    if (result == CURLE_OK) return std::nullopt;
    std::string reason = errorText[0] ? errorText : lib->easyStrerror(result);
    long serverReply = 0;
    lib->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &serverReply);
    if (serverReply >= 400) reason += " (the server answered " + std::to_string(serverReply) + ")";
    return "The mail could not be sent: " + reason;
}

std::string mailDraftText(const MailMessage& message) {
    // The recipients are not checked here, so an unfinished address can be saved too. Line breaks
    // in them still become spaces in mailboxHeader.
    return messageText(message, "", recipientsOf(message), true);
}

}  // namespace services
