/*
 * Lists scratch directories through the datastore and checks the rows: a back row to the parent
 * first, then one row for each entry shown, in the order the system lists them. Expected names
 * come from a second listing of the same directory, since that order belongs to the file system.
 * Expected sizes, owners and dates come from the formatter, the account database and the C
 * library. Preferences are written before the query they should affect, because queries pick up
 * the settings as they run. Some tests need root or a second account and skip themselves without
 * them.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/byte_count_formatter.h"
#include "platform/foundation/file_manager.h"
#include "tests/searchbundle/datastore_fixture.h"
#include "tests/support/locale_environment.h"

using DirectoryListing = DatastoreTest;

namespace {

// Sets access and modification time to the same whole second. The flag makes it act on a symbolic
// link itself, not on the link's target.
void setTimes(const std::string& path, int64_t modified) {
    timespec times[2] = {{modified, 0}, {modified, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Finds the first row with exactly this title, or null. The pointer leads into the given list, so
// it lasts no longer than that list does.
const SPSearchResult* titled(const SPSearchResultList& rows, const std::string& title) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.title() == title; });
    return it == rows.end() ? nullptr : &*it;
}

// Gets the name from the datastore's own lookup, so expected subtitles match even where the
// account has no entry. The object from make() belongs to the caller and is deleted here.
std::string userName() {
    TLQuarvelSearchDatastore* store = TLQuarvelSearchDatastore::make();
    std::string name = store->stringFromAccountID(getuid());
    delete store;
    return name;
}

}  // namespace

TEST_F(DirectoryListing, StartsWithABackRowThenOneRowPerEntryInTheSystemsOrder) {
    std::string dir = device.makeDirectory("var/mobile/Media");
    device.writeFile("var/mobile/Media/notes.txt", "hello");
    device.makeDirectory("var/mobile/Media/DCIM");
    device.writeFile("var/mobile/Media/photo.JPG", "x");
    device.writeFile("var/mobile/Media/My Song.mp3", "");

    auto rows = query(dir);
    ASSERT_EQ(rows.size(), 5u);
    const SPSearchResult& back = rows[0];
    EXPECT_EQ(back.title(), "< Back");
    EXPECT_EQ(back.subtitle(), "Go back to " + device.path("var/mobile"));
    EXPECT_EQ(back.url(), device.path("var/mobile"));
    EXPECT_EQ(back.identifier, 1806u);
    EXPECT_TRUE(back.hasFlags);
    EXPECT_EQ(back.flags, 64);
    EXPECT_FALSE(back.numberOfSummaryLines);
    EXPECT_FALSE(back.summary());
    EXPECT_EQ(registeredIcon(back), iconPath("Back"));

    // Listed again here, as the order of entries cannot be known beforehand; nothing changes the
    // directory between the two listings.
    auto names = foundation::contentsOfDirectoryAtPath(dir);
    ASSERT_TRUE(names.has_value()) << names.error();
    for (size_t i = 0; i < names->size(); ++i) {
        // Row 0 is the back row, so entry i is row i + 1.
        EXPECT_EQ(rows[i + 1].title(), (*names)[i]) << "rows keep the listing order";
        EXPECT_EQ(rows[i + 1].url(), dir + "/" + (*names)[i]);
        EXPECT_EQ(rows[i + 1].numberOfSummaryLines, 3);
    }
}

TEST_F(DirectoryListing, ALargeListingKeepsEachEntrysOwnTextsAndIconInTheSystemsOrder) {
    // Enough entries to be made in several pieces; hidden ones left out along the way must
    // not shift any row's texts or icon onto another.
    writePreferences(false, false);
    std::string dir = device.makeDirectory("big");
    const size_t kEntries = 6000;
    for (size_t i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        // Tested before the folder case, so 35 becomes a hidden file and not a folder.
        if (i % 7 == 0)
            device.writeFile("big/.hidden-" + n + ".txt");
        else if (i % 5 == 0)
            device.makeDirectory("big/folder-" + n);
        else
            device.writeFile("big/file-" + n + (i % 2 ? ".png" : ".mp3"),
                             std::string(i % 997, 'x'));
    }
    auto names = foundation::contentsOfDirectoryAtPath(dir);
    ASSERT_TRUE(names.has_value()) << names.error();

    auto rows = query(dir);
    const std::string owner = userName();
    // Starts past the back row and moves on for visible names alone, so a row that is missing or
    // added shifts the titles and fails at once.
    size_t r = 1;
    std::set<uint64_t> identifiers;
    for (const std::string& name : *names) {
        if (name[0] == '.') continue;
        ASSERT_LT(r, rows.size()) << "a row for " << name;
        const SPSearchResult& row = rows[r++];
        ASSERT_EQ(row.title(), name) << "rows keep the listing order";
        EXPECT_EQ(row.url(), dir + "/" + name);
        EXPECT_EQ(row.numberOfSummaryLines, 3);
        EXPECT_TRUE(row.summary() && row.summary()->starts_with("Created: ")) << name;
        EXPECT_NE(row.identifier, 1806u);
        EXPECT_TRUE(identifiers.insert(row.identifier).second) << "identifier drawn twice";
        if (name.starts_with("folder-")) {
            // Compared from the first " - " on, because a folder's size in front of it depends on
            // the file system.
            EXPECT_EQ(row.subtitle().substr(row.subtitle().find(" - ")),
                      " - Directory - Owner: " + owner);
            EXPECT_EQ(registeredIcon(row), iconPath("folder")) << name;
            continue;
        }
        // Skips "file-"; stoul stops at the dot, so "file-1003.png" gives 1003.
        const size_t i = std::stoul(name.substr(5));
        EXPECT_EQ(row.subtitle(), foundation::stringFromByteCount(static_cast<int64_t>(i % 997)) +
                                      " - Regular File - Owner: " + owner);
        EXPECT_EQ(registeredIcon(row), iconPath(name.ends_with(".png") ? "png" : "mp3")) << name;
    }
    EXPECT_EQ(r, rows.size()) << "no row beyond the entries";
}

TEST_F(DirectoryListing, EntryRowsShowSizeTypeOwnerDatesAndPermissions) {
    // 1500 bytes are shown as "2 KB", and a file without content as "Zero KB".
    std::string file = device.writeFile("d/notes.txt", std::string(1500, 'a'));
    std::string empty = device.writeFile("d/empty.log");
    std::string sub = device.makeDirectory("d/sub");
    // A link's size is the length of the target text it stores: "sub" gives 3 bytes.
    std::string link = device.makeSymlink("d/link", "sub");
    // Modes are printed in octal without leading zeros: 0644 as "644", none as "0", and 04755
    // keeps its set-user-ID digit. The link is left alone, since chmod would follow it to the
    // folder; Linux reports 777 for links.
    chmod(file.c_str(), 0644);
    chmod(empty.c_str(), 0);
    chmod(sub.c_str(), 04755);
    // 1600000000 is Sep 13, 2020 12:26:40 in UTC; the summary leaves out the seconds.
    for (const auto& p : {file, empty, sub, link}) setTimes(p, 1600000000);

    auto rows = query(device.path("d"));
    const std::string owner = userName();
    const struct {
        const char* title;
        std::string subtitle;
        const char* permissions;
    } cases[] = {
        {"notes.txt", "2 KB - Regular File - Owner: " + owner, "644"},
        {"empty.log", "Zero KB - Regular File - Owner: " + owner, "0"},
        {"sub", "4 KB - Directory - Owner: " + owner, "4755"},
        {"link", "3 bytes - Symbolic Link - Owner: " + owner, "777"},
    };
    for (const auto& c : cases) {
        const SPSearchResult* row = titled(rows, c.title);
        ASSERT_TRUE(row) << c.title;
        // A folder's size depends on the file system.
        if (std::string(c.title) != "sub") {
            EXPECT_EQ(row->subtitle(), c.subtitle) << c.title;
        }
        // The birth time cannot be set; it is printed in the same form.
        EXPECT_THAT(
            *row->summary(),
            ::testing::MatchesRegex("Created: [A-Z][a-z]{2} [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}\n"
                                    "Last Modified: Sep 13, 2020 12:26\n"
                                    "File Posix Permissions: " +
                                    std::string(c.permissions)))
            << c.title;
    }
}

namespace {

// An account other than this process's, and a group number that no account has, so that an
// owner taken from the group would read "unknown".
struct OtherOwner {
    uid_t uid;
    gid_t gid;
    std::string name;
};
// Picks the first account that is neither this process's nor root, then a group number that
// matches no account number. Empty when either cannot be found.
std::optional<OtherOwner> otherOwner() {
    std::optional<OtherOwner> found;
    setpwent();
    while (passwd* account = getpwent())
        if (account->pw_uid != getuid() && account->pw_uid != 0) {
            // The name is copied because the record may be overwritten by the next account lookup,
            // and the loop below makes such lookups. The group is a placeholder until then.
            found = OtherOwner{account->pw_uid, 0, account->pw_name};
            break;
        }
    endpwent();
    if (!found) return std::nullopt;
    // Group numbers are looked up as if they were account numbers; up to 100 are tried, from 54321
    // to 54420.
    for (gid_t gid = 54321; gid < 54421; ++gid)
        if (!getpwuid(gid)) {
            found->gid = gid;
            return found;
        }
    return std::nullopt;
}

// The file's birth time, which is now for a file just made; where the file system keeps none,
// its modification time.
int64_t birthTime(const std::string& path) {
    struct statx st {};
    // Follows links, as no flag says otherwise, and answers -1 when the file cannot be looked at.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return -1;
    // The mask says which fields were really filled in; without this check a missing birth time
    // would read as 1970.
    return (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
}

// The C library's English text of a moment in UTC, independent of ICU.
std::string englishUTC(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    // The month name comes from the C library's locale, which is English unless the program
    // switches it with setlocale.
    std::strftime(text, sizeof text, "%b %d, %Y %H:%M", &parts);
    return text;
}

}  // namespace

TEST_F(DirectoryListing, SummariesShowTheBirthAndModificationTimesAndTheOwnerInTheLocalesWords) {
    const std::optional<OtherOwner> owner = otherOwner();
    // December 30, 2024 falls in week 1 of 2025, so a date pattern using the year of the week
    // would print 2025 here.
    const struct {
        const char* name;
        int64_t modified;
        const char* english;  // as written with LANG unset, C or POSIX
        const char* german;
    } entries[] = {
        // A day below 10 and an afternoon hour.
        {"early.txt", 1607180640, "Dec 05, 2020 15:04", "Dez. 05, 2020 15:04"},
        // A date whose week belongs to the next year.
        {"year-end.txt", 1735551000, "Dec 30, 2024 09:30", "Dez. 30, 2024 09:30"},
    };
    for (const auto& e : entries) {
        std::string path = device.writeFile(std::string("d/") + e.name, "x");
        chmod(path.c_str(), 0644);
        // Giving files away needs privileges. The skip leaves the whole test, so none of the
        // checks below run without them.
        if (owner && chown(path.c_str(), owner->uid, owner->gid) != 0) {
            GTEST_SKIP() << "giving a file to another account needs root: " << strerror(errno);
        }
        setTimes(path, e.modified);  // after its birth, which stays now
    }
    // Comes before the loops because they read the owner's name.
    if (!owner) GTEST_SKIP() << "no account besides this process's to own a file";

    LocaleEnvironment environment;
    // The null pointer is the case of LANG unset and "" that of LANG set but empty; both must give
    // English.
    for (const char* lang : {static_cast<const char*>(nullptr), "", "C", "POSIX", "de_DE.UTF-8"}) {
        environment.set(nullptr, nullptr, lang);
        // The null check has to come first, since a string cannot be made from a null pointer.
        const bool german = lang && std::string(lang) == "de_DE.UTF-8";
        // One datastore answers under each language in turn, so the words must follow the
        // environment of the moment and not that of the first query.
        auto rows = query(device.path("d"));
        for (const auto& e : entries) {
            const SPSearchResult* row = titled(rows, e.name);
            ASSERT_TRUE(row) << e.name;
            EXPECT_EQ(row->subtitle(), "1 byte - Regular File - Owner: " + owner->name);
            const std::string lines =
                "\nLast Modified: " + std::string(german ? e.german : e.english) +
                "\nFile Posix Permissions: 644";
            ASSERT_TRUE(row->summary());
            // The end of the summary is fixed in both languages. The creation line changes with
            // each run, so it is checked in full just for English, where the C library can supply
            // the expected text.
            EXPECT_TRUE(row->summary()->ends_with(lines)) << *row->summary();
            if (!german) {
                EXPECT_EQ(*row->summary(),
                          "Created: " + englishUTC(birthTime(device.path("d/") + e.name)) + lines);
            }
        }
    }
}

TEST_F(DirectoryListing, TheRootListsWithoutABackRow) {
    auto rows = query("/");
    ASSERT_FALSE(rows.empty());
    // Entries never get 1806, so this shows that the first row is not a back row.
    EXPECT_NE(rows[0].identifier, 1806u);
    for (const auto& row : rows) {
        EXPECT_TRUE(row.url().starts_with('/')) << row.url();
        // One slash joins the root and a name, as in "/etc" for "etc"; joining with a further
        // slash would give "//etc" and fail here.
        EXPECT_EQ(row.url().substr(1), row.title());
    }
}

TEST_F(DirectoryListing, ATrailingSlashListsLikeThePathWithoutIt) {
    device.writeFile("var/mobile/a.txt");
    auto rows = query(device.path("var/mobile/"));
    ASSERT_EQ(rows.size(), 2u);
    // The back row leads to the parent of "mobile"; a path cut at its last slash would lead back
    // to the same directory.
    EXPECT_EQ(rows[0].url(), device.path("var"));
    EXPECT_EQ(rows[0].subtitle(), "Go back to " + device.path("var"));
    EXPECT_EQ(rows[1].url(), device.path("var/mobile/a.txt"));
}

TEST_F(DirectoryListing, HiddenEntriesFollowTheSetting) {
    device.writeFile("d/.hidden");
    device.makeDirectory("d/.config");
    // No preferences file exists yet, so this is the default: hidden entries are left out.
    auto withoutFile = query(device.path("d"));
    ASSERT_EQ(withoutFile.size(), 1u) << "only the back row";

    writePreferences(true, false);
    auto shown = query(device.path("d"));
    // The back row, .hidden and .config.
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_TRUE(titled(shown, ".hidden"));

    writePreferences(false, false);
    // The same datastore must notice the rewritten file, so the setting cannot be kept from an
    // earlier query.
    EXPECT_EQ(query(device.path("d")).size(), 1u);
}

TEST_F(DirectoryListing, ALinkAsSearchStringListsItsTargetUnderTheTypedPath) {
    device.writeFile("target/inner.txt");
    device.writeFile("file.txt");
    std::string link = device.makeSymlink("link", "target");
    // The name ends in .txt, and a regular file of that kind would be answered with rows; being a
    // link is what makes the difference.
    std::string fileLink = device.makeSymlink("file-link.txt", "file.txt");

    auto rows = query(link);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].url(), device.root());
    EXPECT_EQ(rows[1].url(), link + "/inner.txt");

    // A link is listed even when it names a file; the listing fails and nothing shows.
    EXPECT_TRUE(query(fileLink).empty());
}

TEST_F(DirectoryListing, IconsFollowTheEntrysKindAndTheTitlesFileType) {
    device.makeDirectory("d/folder");
    device.writeFile("d/target.png");
    device.makeSymlink("d/link-to-file.txt", "target.png");
    device.writeFile("d/song.MP3");
    device.writeFile("d/Makefile");
    device.writeFile("d/archive.tar.gz");
    auto rows = query(device.path("d"));
    // A link gets the folder icon whatever its target or name says. The extension is matched
    // without regard to case, and a name without one gets "empty".
    const std::pair<const char*, const char*> cases[] = {
        {"folder", "folder"}, {"link-to-file.txt", "folder"}, {"target.png", "png"},
        {"song.MP3", "mp3"},  {"Makefile", "empty"},          {"archive.tar.gz", "compressed"},
    };
    for (const auto& [title, icon] : cases) {
        const SPSearchResult* row = titled(rows, title);
        ASSERT_TRUE(row) << title;
        EXPECT_EQ(registeredIcon(*row), iconPath(icon)) << title;
    }
}

TEST_F(DirectoryListing, AnEntryWhoseAttributesCannotBeReadIsLeftOut) {
    // An entry whose full path is longer than the system allows cannot be looked at,
    // while its directory, reached by a shorter path, still lists: this holds for root too.
    std::string component(200, 'd');
    // The path nears the system's limit, so each level is made and opened relative to the one
    // above; a single descriptor is held at a time.
    std::string deep = device.root();
    int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level adds 201 characters, so the loop ends with a path of 3849 to 4049. Adding "/ok"
    // gives at most 4052, which fits Linux's 4096 with its closing null, while the 250-letter name
    // gives at least 4100, which does not.
    while (deep.size() + component.size() + 1 < 4050) {
        ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
        int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        deep += "/" + component;
    }
    // Short enough for a single name, which Linux commonly limits to 255 bytes, so the file can be
    // made; just its full path is too long.
    std::string longName(250, 'n');
    std::string shortName = "ok";
    close(openat(fd, longName.c_str(), O_CREAT | O_WRONLY, 0644));
    close(openat(fd, shortName.c_str(), O_CREAT | O_WRONLY, 0644));
    close(fd);

    auto rows = query(deep);
    ASSERT_EQ(rows.size(), 2u) << "the back row and the entry that can be read";
    EXPECT_EQ(rows[1].title(), "ok");
}

TEST_F(DirectoryListing, ApplicationContainersShowDisplayNamesWhenTheSettingIsOn) {
    auto makeApp = [&](const std::string& uuid, const char* bundle, const char* name) {
        std::string dir = device.makeDirectory("var/mobile/Applications/" + uuid + "/" + bundle);
        // Without a name the folder is made but gets no Info.plist.
        if (!name) return;
        foundation::PlistDictionary info;
        info.emplace("CFBundleDisplayName", foundation::PlistValue{std::string(name)});
        foundation::writeDictionaryToFile(info, dir + "/Info.plist");
    };
    makeApp("11111111-AAAA", "Notes.app", "Notes");
    makeApp("22222222-BBBB", "Bare.app", nullptr);
    // This container holds a folder that is not an .app, so there is no bundle to read a name
    // from.
    makeApp("33333333-CCCC", "Documents", nullptr);
    device.writeFile("var/mobile/Applications/stray-file", "x");

    auto plain = query(device.path("var/mobile/Applications"));
    EXPECT_TRUE(titled(plain, "11111111-AAAA")) << "the setting is off without a file";

    writePreferences(false, true);
    // The same directory typed in four ways; each must be recognized as the one holding
    // application containers.
    for (const char* form : {"/var/mobile/Applications", "/var/mobile/Applications/",
                             "/private/var/mobile/Applications", "/User/Applications/"}) {
        std::string typed = device.root() + form;
        // The /var forms already exist. For the others a link to var/mobile is made at the part
        // before "/Applications": "private/var/mobile" and then "User".
        if (std::string(form).rfind("/var", 0) != 0)
            device.makeSymlink(
                std::string(form).substr(1, std::string(form).find("/Applications") - 1),
                device.path("var/mobile"));
        auto rows = query(typed);
        const SPSearchResult* notes = titled(rows, "Notes");
        ASSERT_TRUE(notes) << form;
        EXPECT_EQ(notes->subtitle(), "11111111-AAAA") << form;
        EXPECT_EQ(registeredIcon(*notes), iconPath("folder"));
        // No display name, or no bundle at all: an empty title, the container as subtitle.
        int untitled = 0;
        // Counted in a loop because titled() would find just the first of the two empty titles.
        for (const auto& row : rows)
            if (row.title().empty()) {
                ++untitled;
                EXPECT_TRUE(row.subtitle() == "22222222-BBBB" || row.subtitle() == "33333333-CCCC");
            }
        EXPECT_EQ(untitled, 2) << form;
        // A container that cannot be listed keeps its name and the usual subtitle.
        const SPSearchResult* stray = titled(rows, "stray-file");
        ASSERT_TRUE(stray) << form;
        EXPECT_NE(stray->subtitle().find("Regular File"), std::string::npos);
    }
}

TEST_F(DirectoryListing, OtherDirectoriesKeepTheirNamesWithApplicationNamesOn) {
    // With the setting on, a folder outside the applications directory must keep its title.
    // Notes.app is empty here, so treating it as a container would leave the row without one.
    writePreferences(false, true);
    device.makeDirectory("var/mobile/Media/Notes.app");
    auto rows = query(device.path("var/mobile/Media"));
    EXPECT_TRUE(titled(rows, "Notes.app"));
}
