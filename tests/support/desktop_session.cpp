/*
 * Builds a private desktop around an Xvfb server and drives programs in it. start() checks the
 * Secret Service, makes the home and runtime folders, then has startServer() create the cookie and
 * learn the display number. From these environment() composes the variables that run() gives to
 * its programs, and the window search, the key and mouse input and the application installing go
 * through run(). recordOpenedURLs() adds a pipe that carries URLs from a handler script back to
 * the test. screenshot() alone talks to the X server directly, with the same cookie.
 */
#include "tests/support/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/foundation/random_source.h"
#include "tests/support/child_process.h"
#include "tests/support/secret_service.h"

namespace {

// The xauth entries and screenshot()'s own connection have to use the same protocol name, or the
// server would not match the cookie.
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
constexpr auto kServerStart = std::chrono::seconds(20);
// Limit for the helper tools, xdotool and update-desktop-database; waitForWindow() uses its
// caller's limit instead.
constexpr auto kToolWait = std::chrono::seconds(10);

// The variables of another desktop that would lead a program of the session astray.
const std::vector<std::string> kForeignVariables = {
    "WAYLAND_DISPLAY",  "XDG_CURRENT_DESKTOP",   "XDG_SESSION_DESKTOP",
    "XDG_SESSION_TYPE", "DESKTOP_SESSION",       "XDG_CONFIG_DIRS",
    "BROWSER",          "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK",
    "QUARVEL_ROOT",     "KDE_FULL_SESSION",      "GIO_LAUNCHED_DESKTOP_FILE",
};

// A file that cannot be opened reads as "", so callers that build messages or results from it need
// no check.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// For messages: the words are separated by single spaces and not quoted, so the result is not
// meant to be run.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

std::expected<std::unique_ptr<DesktopSession>, std::string> DesktopSession::start(
    const std::string& deviceRoot) {
    // Comes before any program of the session, because environment() passes on the bus address
    // that this service sets in our process.
    const PrivateSecretService& secrets = PrivateSecretService::shared();
    if (!secrets.ready()) return std::unexpected("no Secret Service: " + secrets.problem());
    // An account linked on an earlier session would otherwise greet the next one, whose "Link
    // to Dropbox" would then read "Unlink Dropbox".
    if (auto emptied = deleteAllSecretItems(); !emptied)
        return std::unexpected("the Secret Service kept its items: " + emptied.error());
    // The constructor is private, so make_unique cannot be used. From here on the session owns
    // what is created, and an early error return cleans it up.
    std::unique_ptr<DesktopSession> session(new DesktopSession);
    session->home_ = session->folder_.makeDirectory("home");
    // installApplication() writes its files straight into .local/share/applications and .config,
    // and opening a file creates no folders.
    for (const char* folder : {".config", ".local/share/applications", ".cache"})
        session->folder_.makeDirectory(std::string("home/") + folder);
    // The XDG rules require the runtime folder to be accessible to its owner alone, hence the mode
    // 0700 set next.
    const std::string runtime = session->folder_.makeDirectory("run");
    ::chmod(runtime.c_str(), 0700);
    // Earlier folders win in this list, so the device's desktop entries take precedence over the
    // system's of the same name.
    session->dataDirs_ = deviceRoot + "/usr/share:/usr/local/share:/usr/share";
    session->devicePrograms_ = deviceRoot + "/usr/bin";
    if (auto started = session->startServer(); !started) return std::unexpected(started.error());
    return session;
}

// Defined here, where ChildProcess is a complete type, as the header merely declares it. Members
// go in reverse order of declaration, so the server ends before folder_ with its cookie file and
// log is removed.
DesktopSession::~DesktopSession() = default;

// Works in a fixed order: cookie, cookie file, server, display number, then the clients' entry. It
// uses runProgram() rather than run(), because the session's environment is not complete until
// display_ is known.
std::expected<void, std::string> DesktopSession::startServer() {
    const std::string xvfb = findProgram("Xvfb");
    const std::string xauth = findProgram("xauth");
    if (xvfb.empty() || xauth.empty()) return std::unexpected("Xvfb or xauth is not installed");
    // 32 draws of one hex digit make a cookie of 16 bytes; screenshot() turns the digits back into
    // bytes.
    for (int i = 0; i < 32; ++i) cookie_ += "0123456789abcdef"[foundation::randomUniform(16)];
    // The server reads every cookie of its file whatever display it names, and picks its
    // display only as it starts (-displayfd): the clients' entry is added once it is known.
    const std::string authority = folder_.path("Xauthority");
    // The display :0 is a placeholder here, for the server needs the cookie before its number
    // exists.
    const ProgramResult server =
        runProgram({xauth, "-q", "-f", authority, "add", ":0", kCookieName, cookie_});
    if (server.exitStatus != 0) return std::unexpected("xauth: " + server.err);
    ChildProcess::Options options;
    options.environment = environmentWith({}, {"DISPLAY", "XAUTHORITY"});
    options.log = folder_.path("Xvfb.log");
    options.endsWithUs = true;
    // With -displayfd 1 the server picks a free display and prints its number on standard output,
    // which readLine() below receives. That line also serves as the sign that the server is up, so
    // no polling is needed.
    auto child = ChildProcess::start({xvfb, "-displayfd", "1", "-auth", authority, "-nolisten",
                                      "tcp", "-screen", "0", "1280x1024x24"},
                                     options);
    if (!child) return std::unexpected("Xvfb cannot be started");
    server_ = std::make_unique<ChildProcess>(std::move(*child));
    const auto number = server_->readLine(kServerStart);
    if (!number || number->empty())
        return std::unexpected("Xvfb printed no display: " + readFile(options.log));
    // The server prints the bare number: "7" becomes ":7".
    display_ = ":" + *number;
    // Clients look their cookie up by display, so without this second entry they would find none
    // for the display chosen.
    const ProgramResult client =
        runProgram({xauth, "-q", "-f", authority, "add", display_, kCookieName, cookie_});
    if (client.exitStatus != 0) return std::unexpected("xauth: " + client.err);
    return {};
}

// Valid once startServer() has set display_. The session's values come first and the caller's
// changes after them, and the variables of a foreign desktop are left out.
std::vector<std::string> DesktopSession::environment(
    const std::vector<std::string>& changes) const {
    std::vector<std::string> variables = {
        "DISPLAY=" + display_,
        "XAUTHORITY=" + folder_.path("Xauthority"),
        "HOME=" + home_,
        "XDG_CONFIG_HOME=" + configHome(),
        "XDG_DATA_HOME=" + dataHome(),
        "XDG_CACHE_HOME=" + home_ + "/.cache",
        "XDG_RUNTIME_DIR=" + folder_.path("run"),
        "XDG_DATA_DIRS=" + dataDirs_,
        // The device's programs that its desktop entries name, as run.sh puts them.
        "PATH=" + devicePrograms_ + ":" +
            (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "QT_QPA_PLATFORM=xcb",
    };
    variables.insert(variables.end(), changes.begin(), changes.end());
    // DBUS_SESSION_BUS_ADDRESS comes from this process, which PrivateSecretService set.
    return environmentWith(variables, kForeignVariables);
}

ProgramResult DesktopSession::run(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds wait,
                                  const std::vector<std::string>& changes) const {
    // Shared by all sessions of the process, so each run gets its own pair of files: "run-1.out"
    // and "run-1.err", then "run-2.out" and "run-2.err".
    static int runs = 0;
    const std::string out = folder_.path("run-" + std::to_string(++runs) + ".out");
    const std::string err = out.substr(0, out.size() - 4) + ".err";
    // Standard output goes to a file, not a pipe: what the program starts (an application a
    // launcher leaves running) keeps it open long after the program is done.
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >\"$0\"", out};
    // After the script, sh takes `out` as $0 and the program with its arguments as "$@", so paths
    // and arguments are not parsed as shell text. exec puts the program in the shell's place, so
    // the exit status and any signal are the program's own.
    command.insert(command.end(), argv.begin(), argv.end());
    ChildProcess::Options options;
    options.environment = environment(changes);
    options.log = err;
    options.endsWithUs = true;
    ProgramResult result;
    auto child = ChildProcess::start(command, options);
    if (!child) {
        result.err = "cannot start " + joined(argv);
        return result;
    }
    // waitFor() does not read the child's output, which is harmless here: both streams go to
    // files, so no pipe can fill up and block the program.
    const std::optional<int> status = child->waitFor(wait);
    // -1 stands both for a program ended by a signal and for one still running; the note added to
    // `err` below tells the second case apart. A program still running is ended when `child` goes
    // out of scope, after its output so far has been read.
    result.exitStatus = status.value_or(-1);
    result.out = readFile(out);
    result.err = readFile(err);
    if (!status) result.err += "(still running after " + std::to_string(wait.count()) + " ms)\n";
    return result;
}

std::expected<void, std::string> DesktopSession::installApplication(
    const std::string& desktopId, const std::string& entry,
    const std::vector<std::string>& defaultFor) {
    const std::string applications = dataHome() + "/applications";
    // The temporary stream is closed at the end of this statement, so the entry is on disk before
    // update-desktop-database reads the folder.
    std::ofstream(applications + "/" + desktopId) << entry;
    const ProgramResult cache = run({"update-desktop-database", applications}, kToolWait);
    if (cache.exitStatus != 0) return std::unexpected("update-desktop-database: " + cache.err);
    // Added to whatever defaults the file holds already.
    std::ofstream list(configHome() + "/mimeapps.list", std::ios::app);
    // Each call appends a group heading and its own lines, such as "text/html=viewer.desktop" for
    // the type text/html.
    list << "[Default Applications]\n";
    for (const std::string& type : defaultFor) list << type << "=" << desktopId << "\n";
    return {};
}

std::expected<std::unique_ptr<DesktopSession::OpenedURLs>, std::string>
DesktopSession::recordOpenedURLs(const std::string& desktopId,
                                 const std::vector<std::string>& types) {
    // The handler writes each URL into a pipe the test reads: its arrival is the event waited
    // for.
    const std::string name = desktopId.substr(0, desktopId.rfind('.'));
    // "viewer.desktop" gives the pipe "viewer.urls" and the script "viewer.sh". A second recording
    // under the same id in one session fails, because mkfifo() refuses an existing path.
    const std::string fifo = folder_.path(name + ".urls");
    if (::mkfifo(fifo.c_str(), 0600) != 0) return std::unexpected("cannot make " + fifo);
    // The reader has to be opened first: a non-blocking open for writing fails while a pipe has no
    // reader, whereas this open returns at once without a writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A writer of our own keeps the pipe from reporting a hang-up each time a handler is done.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Takes over both descriptors before they are checked, so one that did open is closed on the
    // error return.
    auto urls = std::make_unique<OpenedURLs>(reader, writer);
    if (reader < 0 || writer < 0) return std::unexpected("cannot open " + fifo);
    const std::string handler = folder_.path(name + ".sh");
    // Writes its first argument, the URL that %u supplies, followed by the newline at which next()
    // splits. Passing it as data to printf's %s keeps percent signs in the URL as they are.
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << fifo << "'\n";
    ::chmod(handler.c_str(), 0755);
    // Desktop entries end each item of a list with a semicolon: two types become
    // "text/html;text/plain;".
    std::string mimeTypes;
    for (const std::string& type : types) mimeTypes += type + ";";
    auto installed =
        installApplication(desktopId,
                           "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + handler +
                               " %u\nMimeType=" + mimeTypes + "\nNoDisplay=true\n",
                           types);
    if (!installed) return std::unexpected(installed.error());
    return urls;
}

DesktopSession::OpenedURLs::~OpenedURLs() {
    ::close(fifo_);
    ::close(keepOpen_);
}

// Returns a buffered line first and waits on the pipe when none is complete. One read may bring
// several URLs or part of one; the rest stays in buffered_ for the next pass or the next call,
// even after a timeout.
std::optional<std::string> DesktopSession::OpenedURLs::next(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        if (const size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            // Removes the newline as well: from "a\nb" the caller gets "a", and "b" waits for its
            // line end.
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{fifo_, POLLIN, 0};
        // Clamped at 0 because poll() takes a negative timeout as waiting without limit. The time
        // left is computed anew on each pass, so interruptions and partial lines do not extend the
        // caller's wait.
        const int ready = ::poll(&fd, 1, int(std::max<int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t got = ::read(fifo_, chunk, sizeof chunk);
        // EAGAIN and EINTR mean no data this time, so the loop polls again until the deadline.
        if (got < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
        if (got > 0) buffered_.append(chunk, size_t(got));
    }
}

// Runs one xdotool command in the session within kToolWait; the error names the whole command line
// along with what the tool printed.
std::expected<void, std::string> DesktopSession::xdotool(
    const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProgramResult result = run(command, kToolWait);
    if (result.exitStatus != 0) return std::unexpected(joined(command) + " failed: " + result.err);
    return {};
}

std::expected<std::string, std::string> DesktopSession::waitForWindow(
    const std::string& pattern, Field field, std::chrono::milliseconds wait) const {
    // --sync makes xdotool itself wait until a window matches, and `wait` bounds that through
    // run(). A timeout arrives as exit status -1 and so becomes the error below.
    const ProgramResult found = run({"xdotool", "search", "--sync", "--onlyvisible",
                                     field == Field::Name ? "--name" : "--class", pattern},
                                    wait);
    // xdotool prints one window id to a line. "4194307\n4194310\n" yields "4194307"; with no
    // output the result is empty and treated as not found.
    const std::string window = found.out.substr(0, found.out.find('\n'));
    if (found.exitStatus != 0 || window.empty())
        return std::unexpected("no window " + pattern + " on " + display_ + " after " +
                               std::to_string(wait.count()) + " ms " + found.err);
    return window;
}

// Focusing and typing are chained in one xdotool command, and --sync holds the keys back until the
// focus has changed. The delay of 20 is in milliseconds between keystrokes.
std::expected<void, std::string> DesktopSession::sendKeys(
    const std::string& window, const std::vector<std::string>& keys) const {
    // No window manager runs: the focus is set directly, and the keys go through XTEST as a
    // keyboard's would (events sent to a window are marked synthetic).
    std::vector<std::string> arguments = {"windowfocus", "--sync", window, "key", "--delay", "20"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return xdotool(arguments);
}

// The button press goes to whatever lies under the pointer, so --sync waits for the pointer to
// arrive before the click. --window makes x and y relative to the window's top left corner.
std::expected<void, std::string> DesktopSession::click(const std::string& window, int x,
                                                       int y) const {
    return xdotool({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y),
                    "click", "1"});
}

// Connects with the cookie given explicitly, since the XAUTHORITY of the session is set for its
// programs and not for this process.
std::expected<void, std::string> DesktopSession::screenshot(const std::string& window,
                                                            const std::string& pngFile) const {
    xcb_auth_info_t auth{};
    std::string name = kCookieName;
    std::string cookie;
    // Two hex digits make one byte, "a3" for instance 163, so the 32 digits give the 16 bytes that
    // the protocol sends.
    for (size_t i = 0; i + 1 < cookie_.size(); i += 2)
        cookie += char(std::stoi(cookie_.substr(i, 2), nullptr, 16));
    auth.namelen = int(name.size());
    auth.name = name.data();
    auth.datalen = int(cookie.size());
    auth.data = cookie.data();
    xcb_connection_t* connection =
        xcb_connect_to_display_with_auth_info(display_.c_str(), &auth, nullptr);
    // Disconnects on each return path below. A connection that failed also has to be released this
    // way, so the guard stands before the error check.
    struct Closer {
        xcb_connection_t* connection;
        ~Closer() { xcb_disconnect(connection); }
    } closer{connection};
    if (xcb_connection_has_error(connection)) return std::unexpected("cannot reach " + display_);
    // Expects the decimal id that waitForWindow() returns; text that does not start with a number
    // makes stoul throw.
    const xcb_window_t id = xcb_window_t(std::stoul(window));
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry) return std::unexpected("no window " + window);
    // The values are copied out because the reply is freed on the next line; xcb replies belong to
    // the caller and are released with free().
    const int width = geometry->width, height = geometry->height, depth = geometry->depth;
    std::free(geometry);
    // Asks for the window's full area in all colour planes. The reply is null when the server
    // refuses, for example for a window that is not visible.
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                          uint16_t(width), uint16_t(height), ~0u),
                            nullptr);
    if (!image) return std::unexpected("cannot read the pixels of window " + window);
    // 24 and 32 bit visuals hold a pixel in 32 bits, blue first: Qt's RGB32.
    const bool fits =
        (depth == 24 || depth == 32) && xcb_get_image_data_length(image) >= width * height * 4;
    // Declared outside the branch so that the reply can be freed once, whether or not the format
    // fits. A 1280 by 1024 window needs 1280 * 1024 * 4 = 5242880 bytes to pass the test.
    QImage picture;
    // A QImage made from a foreign buffer merely refers to it, so copy() is needed before the
    // reply is freed. Format_RGB32 ignores the fourth byte, so a 32 bit window is saved as opaque.
    if (fits)
        picture = QImage(xcb_get_image_data(image), width, height, width * 4, QImage::Format_RGB32)
                      .copy();
    std::free(image);
    if (!fits) return std::unexpected("window " + window + " has an unexpected pixel format");
    if (!picture.save(QString::fromStdString(pngFile), "PNG"))
        return std::unexpected("cannot write " + pngFile);
    return {};
}
