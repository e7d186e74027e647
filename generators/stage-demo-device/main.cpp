// stage-demo-device DEVICE_DIR: (re)creates the demo content of a device tree: sample files of
// many kinds in var/mobile/Media, application containers in var/mobile/Applications, the
// Quarvel preferences, and the empty folders var/root and usr/libexec/quarvel. Only those
// items are replaced; whatever else the build put under DEVICE_DIR stays as it is. Running
// it again gives the same tree, dates included.

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "generators/stage-demo-device/device_tree.h"
#include "generators/stage-demo-device/file_formats.h"
#include "generators/stage-demo-device/images.h"
#include "generators/stage-demo-device/sample_texts.h"
#include "platform/foundation/property_list.h"

namespace {

using foundation::PlistArray;
using foundation::PlistDictionary;
using foundation::PlistValue;
using stage::DeviceTree;
using stage::ImageFormat;

// 2014-03-14 09:00:00 UTC: the first item's date; each later item is a little later.
constexpr time_t kFirstDate = 1394787600;
// Seconds from the Unix epoch to the property-list one (2001-01-01).
constexpr double kPlistEpoch = 978307200;

const char kMedia[] = "var/mobile/Media";
const char kApplications[] = "var/mobile/Applications";
const char kPreferencesFolder[] = "var/mobile/Library/Preferences";
const char kPreferences[] = "var/mobile/Library/Preferences/com.orvandel.quarvel.plist";
const char kDeployment[] = "etc/quarvel/deployment.plist";
const char kDesktopEntries[] = "usr/share/applications";
const char kLaunchers[] = "usr/bin";
const char kAppSecret[] = "etc/quarvel/dropbox-app-secret";
const char kSettingsApp[] = "Applications/QuarvelApp.app";
// The demo's Dropbox registration: placeholders of the right form, which the local cloud service
// (started by run.sh on this loopback address) accepts. A real installation puts its own key and
// https addresses in the deployment settings and its secret in a file only its owner may read.
const char kDemoAppKey[] = "quarveldemo0key";
const char kDemoCloudService[] = "http://127.0.0.1:47613";
const char kDemoAppSecret[] = "quarveldemo0sec";
// Where version 2's sign-in comes back to QuarvelApp (registered with the service by run.sh).
const char kDemoRedirect[] = "http://127.0.0.1:47614/dropbox/token";

PlistValue text(std::string value) { return PlistValue{std::move(value)}; }
PlistValue number(uint64_t value) { return PlistValue{value}; }
PlistValue array(PlistArray items) {
    return PlistValue{std::make_shared<PlistArray>(std::move(items))};
}
PlistValue dictionary(PlistDictionary entries) {
    return PlistValue{std::make_shared<PlistDictionary>(std::move(entries))};
}
PlistValue date(time_t when) {
    return PlistValue{foundation::PlistDate{static_cast<double>(when) - kPlistEpoch}};
}

// Writes generated contents; a generator that failed gives empty bytes, which is an error.
class Stager {
  public:
    explicit Stager(DeviceTree& tree) : tree_(tree) {}

    void folder(const std::string& path) { tree_.makeDirectory(path); }
    void file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
        if (bytes.empty()) {
            failures_.push_back("could not build the contents of " + tree_.path(path));
            return;
        }
        tree_.writeFile(path, bytes, mode);
    }
    void plist(const std::string& path, const PlistDictionary& entries, bool binary) {
        file(path, binary ? foundation::binaryPropertyListFromDictionary(entries)
                          : foundation::xmlPropertyListFromDictionary(entries));
    }
    void link(const std::string& path, const std::string& target) {
        tree_.makeSymbolicLink(path, target);
    }
    time_t nextDate() const { return tree_.nextDate(); }

    const std::vector<std::string>& failures() const { return failures_; }

  private:
    DeviceTree& tree_;
    std::vector<std::string> failures_;
};

// A program of the device on the desktop's PATH (run.sh puts the device's usr/bin there):
// desktop entries name it without a path, and it finds the device it belongs to from its own
// place, so a copied or moved device starts its own programs.
void stageLauncher(Stager& s, const std::string& name, const std::string& what,
                   const std::string& program) {
    s.file(std::string(kLaunchers) + "/" + name,
           "#!/bin/sh\n"
           "# " +
               what +
               "\n"
               "here=$(dirname \"$(readlink -f \"$0\")\")\n"
               "root=${here%/usr/bin}\n"
               "QUARVEL_ROOT=$root exec \"$root/" +
               program + "\" \"$@\"\n",
           0755);
}

// Stand-ins for the iFile and MyFile applications, registered for their URL schemes through
// desktop entries (found when XDG_DATA_DIRS holds the device's usr/share): each notes the URL
// it was opened with in ~/quarvel-opened-urls.txt.
void stageFileManagers(Stager& s) {
    const std::string tool = "usr/libexec/quarvel/demo-file-manager";
    s.file(tool,
           "#!/bin/sh\n"
           "# Notes the URL a demo file manager was asked to open.\n"
           "printf '%s\\n' \"$1\" >> \"${HOME:-/tmp}/quarvel-opened-urls.txt\"\n",
           0755);
    stageLauncher(s, "quarvel-demo-file-manager", "A demo file manager of this device.", tool);
    s.folder(kDesktopEntries);
    const struct {
        const char* id;
        const char* name;
        const char* scheme;
    } apps[] = {{"eu.heinelt.ifile", "iFile (demo)", "ifile"},
                {"com.myfile.myfile", "MyFile (demo)", "myfile"}};
    for (const auto& app : apps)
        s.file(std::string(kDesktopEntries) + "/" + app.id + ".desktop",
               std::string("[Desktop Entry]\nType=Application\nName=") + app.name +
                   "\nExec=quarvel-demo-file-manager %u\nNoDisplay=true\n"
                   "MimeType=x-scheme-handler/" +
                   app.scheme + ";\n");
}

// The settings application's bundle (the build puts the program and the page description in
// it) with the URL schemes it takes, and a desktop entry that starts it from the search
// screen's Applications section and for those schemes, on this device.
void stageSettingsApp(Stager& s) {
    const std::string bundle = std::string(kSettingsApp) + "/";
    const std::string callbackScheme = std::string("db-") + kDemoAppKey;
    auto schemes = [](const char* name, const std::string& scheme) {
        return dictionary(
            {{"CFBundleURLName", text(name)}, {"CFBundleURLSchemes", array({text(scheme)})}});
    };
    s.plist(bundle + "Info.plist",
            {
                {"CFBundleIdentifier", text("com.orvandel.quarvelapp")},
                {"CFBundleName", text("QuarvelApp")},
                {"CFBundleDisplayName", text("Quarvel")},
                {"CFBundleExecutable", text("QuarvelApp")},
                {"CFBundlePackageType", text("APPL")},
                {"CFBundleShortVersionString", text("1.0")},
                {"CFBundleVersion", text("1")},
                {"CFBundleIconFiles", array({text("Icon.png")})},
                {"CFBundleURLTypes", array({schemes("com.orvandel.quarvel", "quarvel"),
                                            schemes("com.dropbox.callback", callbackScheme)})},
            },
            false);
    s.file(bundle + "Icon.png", stage::appIconPicture(114, 210, 1));
    s.file(kAppSecret, std::string(kDemoAppSecret) + "\n", 0600);
    // The icon by name, from the device's pixmaps: no path of the device in the entry.
    s.file("usr/share/pixmaps/com.orvandel.quarvelapp.png", stage::appIconPicture(114, 210, 1));
    stageLauncher(s, "quarvelapp", "QuarvelApp of this device.",
                  std::string(kSettingsApp) + "/QuarvelApp");
    s.file(std::string(kDesktopEntries) + "/com.orvandel.quarvelapp.desktop",
           "[Desktop Entry]\nType=Application\nName=Quarvel\nComment=Quarvel Preferences\n"
           "Exec=quarvelapp %u\nIcon=com.orvandel.quarvelapp\nTerminal=false\n"
           "MimeType=x-scheme-handler/quarvel;x-scheme-handler/" +
               callbackScheme + ";\n");
}

void stageMedia(Stager& s) {
    const std::string m = std::string(kMedia) + "/";
    s.folder(kMedia);

    // Text of every kind whose content the search screen shows.
    s.file(m + "README.txt", stage::texts::readme());
    s.file(m + "notes.txt", stage::texts::notes());
    s.file(m + "install.log", stage::texts::installLog(320));
    s.file(m + "hello.c", stage::texts::cSource());
    s.file(m + "geometry.cpp", stage::texts::cppSource());
    s.file(m + "geometry.h", stage::texts::header());
    s.file(m + "AppDelegate.m", stage::texts::objectiveCSource());
    s.file(m + "index.html", stage::texts::html());
    s.file(m + "style.css", stage::texts::css());
    s.file(m + "app.js", stage::texts::javaScript());
    s.file(m + "backup.sh", stage::texts::shellScript(), 0755);
    s.file(m + "feed.xml", stage::texts::xmlFeed());
    s.plist(m + "Bookmarks.plist",
            {
                {"WebBookmarkFileVersion", number(1)},
                {"Title", text("Bookmarks")},
                {"Children", array({
                                 dictionary({{"Title", text("Orvandel")},
                                             {"URLString", text("https://orvandel.example/")}}),
                                 dictionary({{"Title", text("Weather")},
                                             {"URLString", text("https://weather.example/")}}),
                             })},
            },
            false);
    // Stored in the compact form: its name says text, but it shows no content.
    s.plist(m + "Cache.plist",
            {
                {"LastSync", date(kFirstDate)},
                {"SyncEnabled", PlistValue{true}},
                {"ItemCount", number(3)},
                {"Items", array({text("photos"), text("notes"), text("music")})},
                {"Token", PlistValue{foundation::PlistData{"\x01\x02\x03\x04\xfe\xff"}}},
            },
            true);
    s.file(m + "R\u00e9sum\u00e9.txt", stage::texts::resume());
    s.file(m + "\u65e5\u672c\u8a9e\u30e1\u30e2.txt", stage::texts::japaneseMemo());

    // Pictures: the photo-library action is offered for these.
    s.file(m + "diagram.png", stage::chartPicture(200, 140, ImageFormat::png));
    s.file(m + "photo.PNG", stage::flowerPicture(160, 160, 7, 330, ImageFormat::png));
    s.file(m + "sunset.jpg", stage::sunsetPicture(320, 240, 0, ImageFormat::jpeg));

    // Other kinds, each a small file of its real format.
    s.file(m + "song.mp3", stage::mp3Silence("Quiet Morning", "The Orvandel Trio", 2.0));
    s.file(m + "chime.wav", stage::waveTone(880, 0.8));
    s.file(m + "clip.mov", stage::quickTimeMovie(kFirstDate));
    s.file(m + "manual.pdf",
           stage::pdfDocument("Quarvel Quick Guide",
                              {
                                  "Type a path into the search field to browse the device.",
                                  "Tap a row for the actions on the file.",
                                  "Tap a folder to open it; tap < Back to go up.",
                              }));
    s.file(m + "report.docx", stage::docxDocument({
                                  "Quarterly report",
                                  "Sales grew in every region this quarter.",
                                  "The new app shipped on time.",
                              }));
    s.file(m + "budget.xlsx", stage::xlsxWorkbook({
                                  {"Item", "March", "April"},
                                  {"Rent", "950", "950"},
                                  {"Food", "310.5", "295"},
                                  {"Travel", "120", "480"},
                              }));
    s.file(m + "archive.zip", stage::zipArchive(
                                  {
                                      {"archive/", "", 0755},
                                      {"archive/notes.txt", stage::texts::notes()},
                                      {"archive/hello.c", stage::texts::cSource()},
                                  },
                                  s.nextDate()));
    s.file(m + "backup.tar.gz", stage::gzip(stage::tarArchive(
                                    {
                                        {"backup/", "", 0755},
                                        {"backup/notes.txt", stage::texts::notes()},
                                        {"backup/index.html", stage::texts::html()},
                                        {"backup/style.css", stage::texts::css()},
                                    },
                                    s.nextDate())));
    s.file(m + "com.orvandel.demo-hello_1.0_all.deb",
           stage::debianPackage("Package: com.orvandel.demo-hello\n"
                                "Version: 1.0\n"
                                "Architecture: all\n"
                                "Maintainer: Orvandel <demo@orvandel.example>\n"
                                "Section: Utilities\n"
                                "Description: Hello package of the Quarvel demo device\n"
                                " Installs one read-me file and nothing else.\n",
                                {
                                    {"./", "", 0755},
                                    {"./usr/", "", 0755},
                                    {"./usr/share/", "", 0755},
                                    {"./usr/share/doc/", "", 0755},
                                    {"./usr/share/doc/com.orvandel.demo-hello/", "", 0755},
                                    {"./usr/share/doc/com.orvandel.demo-hello/README",
                                     "Installed from the Quarvel demo device.\n"},
                                },
                                s.nextDate()));
    s.file(m + "Notes.sqlite", stage::sqliteDatabase("notes", {"title", "body"},
                                                     {
                                                         {"Groceries", "milk, bread, coffee"},
                                                         {"Trip", "book the ferry"},
                                                         {"Ideas", "a folder for receipts"},
                                                     }));
    s.file(m + "Welcome.rtf", stage::texts::richText());
    s.file(m + "Main.java", stage::texts::javaSource());
    s.file(m + "Makefile", stage::texts::makefile());
    s.file(m + "data.qvx", stage::texts::unknownData());

    // The camera's folder.
    s.folder(m + "DCIM");
    s.folder(m + "DCIM/100APPLE");
    const std::string dcim = m + "DCIM/100APPLE/";
    s.file(dcim + "IMG_0001.JPG", stage::sunsetPicture(320, 240, 15, ImageFormat::jpeg));
    s.file(dcim + "IMG_0002.JPG", stage::mountainPicture(320, 240, ImageFormat::jpeg));
    s.file(dcim + "IMG_0003.JPG", stage::flowerPicture(240, 240, 5, 45, ImageFormat::jpeg));
    s.file(dcim + "IMG_0004.PNG", stage::homeScreenPicture(160, 240, ImageFormat::png));
    s.file(dcim + "IMG_0005.JPG", stage::flowerPicture(320, 240, 9, 270, ImageFormat::jpeg));

    // A blank in the folder name.
    s.folder(m + "My Files");
    s.file(m + "My Files/a.txt", stage::texts::smallNote("A note in My Files"));
    s.file(m + "My Files/b.png", stage::checkerPicture(64, 200, 30));

    // Hidden entries.
    s.file(m + ".hidden_notes.txt", stage::texts::hiddenNotes());
    s.folder(m + ".config");
    s.file(m + ".config/settings.conf", stage::texts::configFile());

    // Relative links, so the tree may move: one to a folder, one to a file.
    s.link(m + "Camera Roll", "DCIM/100APPLE");
    s.link(m + "latest.log", "install.log");

    // A package's source folder: its name ends in .deb, yet it is a folder.
    const std::string source = m + "HelloTweak.deb/";
    s.folder(source);
    s.folder(source + "DEBIAN");
    s.file(source + "DEBIAN/control",
           "Package: com.orvandel.demo-hellotweak\n"
           "Version: 0.1\n"
           "Architecture: all\n"
           "Maintainer: Orvandel <demo@orvandel.example>\n"
           "Description: Source folder of a package, ready for dpkg-deb --build\n");
    s.folder(source + "usr");
    s.folder(source + "usr/share");
    s.folder(source + "usr/share/doc");
    s.folder(source + "usr/share/doc/com.orvandel.demo-hellotweak");
    s.file(source + "usr/share/doc/com.orvandel.demo-hellotweak/README",
           "A package source folder on the Quarvel demo device.\n");
}

struct DemoApp {
    const char* container;    // the container's name: an upper-case UUID
    const char* bundle;       // the .app folder's name without ".app"; null: no bundle
    const char* displayName;  // null: Info.plist has no CFBundleDisplayName
    const char* identifier;
    bool binaryInfo;  // Info.plist in the compact form
    int hue;
    int glyph;
    const char* document;  // a file in Documents, or null
};

const DemoApp kApps[] = {
    {"0F3A6B2C-5D1E-4C7A-9B8E-2A4F6D8C1E30", "QuillNotes", "Quill Notes",
     "com.orvandel.demo.quillnotes", false, 45, 0, "Shopping.txt"},
    {"3C9E1D7A-8B24-4F6E-A1C3-5D7B9E2F4A61", "PixelBox", "Pixel Box", "com.orvandel.demo.pixelbox",
     true, 200, 1, nullptr},
    {"7A2D4F9B-1E63-4B8C-9D05-6E8F1A3C5B72", "TrailMap", nullptr, "com.orvandel.demo.trailmap",
     false, 120, 2, "Route.gpx"},
    {"A5E8C3B1-2F74-4D9A-8C16-0B3E5D7F9A83", "CafeClock", "Caf\u00e9 Clock",
     "com.orvandel.demo.cafeclock", false, 20, 3, nullptr},
    // What an uninstalled app leaves behind: the container without its bundle.
    {"D1B7F2E4-6A35-4C8D-B927-4F6A8C0E2D94", nullptr, nullptr, "com.orvandel.demo.removed", false,
     0, 0, "Saved Game.dat"},
};

void stageApplications(Stager& s) {
    s.folder(kApplications);
    for (const DemoApp& app : kApps) {
        const std::string c = std::string(kApplications) + "/" + app.container + "/";
        s.folder(c);
        s.folder(c + "Documents");
        if (app.document)
            s.file(c + "Documents/" + app.document, stage::texts::smallNote(app.document));
        s.folder(c + "Library");
        s.folder(c + "Library/Caches");
        s.folder(c + "Library/Preferences");
        s.plist(c + "Library/Preferences/" + app.identifier + ".plist",
                {{"LaunchCount", number(7)}, {"LastLaunch", date(s.nextDate())}}, true);
        s.folder(c + "tmp");
        if (!app.bundle) continue;

        const std::string name = app.bundle;
        const std::string b = c + name + ".app/";
        s.folder(b);
        PlistDictionary info = {
            {"CFBundleIdentifier", text(app.identifier)},
            {"CFBundleName", text(name)},
            {"CFBundleExecutable", text(name)},
            {"CFBundlePackageType", text("APPL")},
            {"CFBundleShortVersionString", text("1.0")},
            {"CFBundleVersion", text("1")},
            {"CFBundleIconFiles", array({text("Icon.png"), text("Icon@2x.png")})},
            {"MinimumOSVersion", text("6.0")},
            {"UIDeviceFamily", array({number(1), number(2)})},
        };
        if (app.displayName) info.emplace("CFBundleDisplayName", text(app.displayName));
        s.plist(b + "Info.plist", info, app.binaryInfo);
        s.file(b + name, "#!/bin/sh\necho \"" + name + " runs on the device only.\"\n", 0755);
        s.file(b + "Icon.png", stage::appIconPicture(57, app.hue, app.glyph));
        s.file(b + "Icon@2x.png", stage::appIconPicture(114, app.hue, app.glyph));
    }
}

void printErrors(const std::vector<std::string>& errors) {
    for (const std::string& error : errors)
        std::fprintf(stderr, "stage-demo-device: %s\n", error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fprintf(
            stderr,
            "usage: stage-demo-device DEVICE_DIR\n"
            "Replaces the demo content of the device tree DEVICE_DIR: var/mobile/Media,\n"
            "var/mobile/Applications, the Quarvel preferences file and var/root; makes\n"
            "usr/libexec/quarvel when it is missing. The folders var, var/mobile and\n"
            "var/mobile/Library[/Preferences] get fixed dates; nothing else is touched.\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::path root = std::filesystem::absolute(argv[1], error);
    if (!error) std::filesystem::create_directories(root, error);
    if (error) {
        std::fprintf(stderr, "stage-demo-device: cannot make %s: %s\n", argv[1],
                     error.message().c_str());
        return 1;
    }

    // Pictures are drawn with Qt's raster painter and image writers, which need no window
    // system; the application object finds the JPEG writer among the plug-ins.
    QCoreApplication application(argc, argv);

    std::string rootText = root.lexically_normal().string();
    if (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    DeviceTree tree(rootText, kFirstDate);
    for (const char* item :
         {kMedia, kApplications, kPreferences, kDeployment, kAppSecret, kDesktopEntries, "var/root",
          "Applications/QuarvelApp.app/Info.plist", "Applications/QuarvelApp.app/Icon.png"}) {
        if (!tree.clear(item)) {
            printErrors(tree.errors());
            return 1;
        }
    }

    // The folders above the staged items get dates too, so a listing of /var/mobile repeats.
    for (const char* folder : {"var", "var/mobile", "var/mobile/Library", kPreferencesFolder})
        tree.makeDirectory(folder);
    tree.makeDirectory("var/root");
    tree.ensureDirectories("etc/quarvel");
    tree.ensureDirectories("usr/share");
    tree.ensureDirectories("usr/share/pixmaps");
    tree.ensureDirectories(kLaunchers);
    // Other build steps put the tools here: make it, never empty it.
    tree.ensureDirectories("usr/libexec/quarvel");
    // The build puts the settings application's program here.
    tree.ensureDirectories(kSettingsApp);

    Stager stager(tree);
    stager.plist(kPreferences,
                 {{"kHiddenFiles", PlistValue{false}}, {"kGetApplicationNames", PlistValue{true}}},
                 false);
    // The identifiers under which the demo's stand-in file managers are registered.
    stager.plist(kDeployment,
                 {{"iFileBundleIdentifier", PlistValue{std::string("eu.heinelt.ifile")}},
                  {"MyFileBundleIdentifier", PlistValue{std::string("com.myfile.myfile")}},
                  {"DropboxAppKey", PlistValue{std::string(kDemoAppKey)}},
                  // The local cloud service run.sh starts while the demo runs.
                  {"CloudWebBaseURL", PlistValue{std::string(kDemoCloudService)}},
                  {"CloudAPIBaseURL", PlistValue{std::string(kDemoCloudService)}},
                  {"CloudContentBaseURL", PlistValue{std::string(kDemoCloudService)}},
                  // The service speaks both; "v2" is what today's Dropbox answers.
                  {"CloudProtocol", PlistValue{std::string("v1")}},
                  {"CloudRedirectURI", PlistValue{std::string(kDemoRedirect)}}},
                 false);
    stageFileManagers(stager);
    stageSettingsApp(stager);
    stageMedia(stager);
    stageApplications(stager);
    tree.applyDates();

    if (!stager.failures().empty() || !tree.errors().empty()) {
        printErrors(stager.failures());
        printErrors(tree.errors());
        return 1;
    }
    return 0;
}
