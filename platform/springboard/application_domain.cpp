/*
 * Finds installed applications by a part of their name and later supplies the icons of the rows it
 * found. A query folds the search string and each name to one letter case, collects and sorts the
 * matches, numbers them from 1 and commits the list to the results pipe. Alongside, it fills
 * icons_ in the same order with paths or names only; image files are read when an icon is asked
 * for. Each query replaces icons_, so an identifier is good only for the latest results, and since
 * nothing locks icons_, a query and an icon request must not overlap.
 */
#include "platform/springboard/application_domain.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "platform/foundation/file_manager.h"
#include "platform/search/search_host.h"

namespace {

// Strings allocated by GLib have to be released with g_free, not delete.
struct GFreeText {
    void operator()(char* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<char, GFreeText>;

// A name's form for matching without letter case: Unicode case folding for UTF-8 text, ASCII
// lowering for bytes that are not.
std::string foldedCase(const char* text) {
    if (!text) return {};
    // Folding goes further than lowercasing: "STRASSE" and "straße" both become "strasse" and so
    // match each other.
    OwnedText folded(g_utf8_validate(text, -1, nullptr) ? g_utf8_casefold(text, -1)
                                                        : g_ascii_strdown(text, -1));
    return folded ? std::string(folded.get()) : std::string();
}

// Gives one local path for a file icon, or the theme names in the order the icon lists them. An
// application without an icon, or with another kind of icon, gets an empty list. The icon belongs
// to `app` and is not released here.
std::vector<std::string> iconNames(GAppInfo* app) {
    GIcon* icon = g_app_info_get_icon(app);
    std::vector<std::string> names;
    if (!icon) return names;
    if (G_IS_FILE_ICON(icon)) {
        OwnedText path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        if (path) names.emplace_back(path.get());
    } else if (G_IS_THEMED_ICON(icon)) {
        for (const char* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name;
             ++name) {
            // An icon name is a file name in the theme, never a path out of it.
            if (**name && !std::strchr(*name, '/')) names.emplace_back(*name);
        }
    }
    return names;
}

// Image files bigger than this are not icons.
constexpr size_t kMaxIconBytes = 1u << 20;

std::optional<ImageData> pngFile(const std::string& path) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    foundation::FileContents file = foundation::readRegularFile(path, kMaxIconBytes + 1);
    // The size test has to come before the comparison, which reads eight bytes. The cast matters
    // where char is signed: there the byte 0x89 would read as -119 and never equal 137.
    if (!file.ok || file.truncated || file.bytes.size() < sizeof kSignature ||
        !std::equal(std::begin(kSignature), std::end(kSignature),
                    reinterpret_cast<const unsigned char*>(file.bytes.data())))
        return std::nullopt;
    return ImageData(file.bytes.begin(), file.bytes.end());
}

// The XDG data folders, the user's first.
std::vector<std::string> dataFolders() {
    std::vector<std::string> folders{g_get_user_data_dir()};
    for (const char* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        folders.emplace_back(*dir);
    return folders;
}

// The theme sizes tried for a named icon, nearest to the screen's first.
constexpr const char* kThemeSizes[] = {"64x64", "72x72",   "96x96",   "128x128",
                                       "48x48", "256x256", "512x512", "32x32"};

// Size outranks folder: a 64x64 file in a system folder wins over a 96x96 one in the user's. With
// three data folders, a name found nowhere costs 8 x 3 tries in the theme and 3 in pixmaps, 27 in
// all.
std::optional<ImageData> themedIcon(const std::string& name) {
    const std::vector<std::string> folders = dataFolders();
    for (const char* size : kThemeSizes) {
        for (const std::string& folder : folders) {
            auto data = pngFile(folder + "/icons/hicolor/" + size + "/apps/" + name + ".png");
            if (data) return data;
        }
    }
    for (const std::string& folder : folders) {
        auto data = pngFile(folder + "/pixmaps/" + name + ".png");
        if (data) return data;
    }
    return std::nullopt;
}

// Holds a row and its icon names together, so that sorting cannot separate them.
struct Match {
    std::string sortKey;
    std::string id;
    SPSearchResult row;
    std::vector<std::string> icon;
};

}  // namespace

std::string applicationBundleIdentifier(const SPSearchResult& row) {
    constexpr std::string_view kSuffix = ".desktop";
    std::string_view id = row.url();
    if (id.ends_with(kSuffix)) id.remove_suffix(kSuffix.size());
    return std::string(id);
}

std::vector<int64_t> SBApplicationDomain::searchDomains() { return {kApplicationsDomain}; }

std::string SBApplicationDomain::displayIdentifierForDomain(int64_t) {
    return kApplicationsDisplayIdentifier;
}

void SBApplicationDomain::performQueryWithResultsPipe(const SDSearchQuery& query,
                                                      const SDSearchQuery& resultsPipe) {
    icons_.clear();
    const std::string wanted = foldedCase(query.searchString().c_str());
    std::vector<Match> matches;
    // find() reports an empty string in every name, so without this test an empty search would
    // list all applications. It still commits an empty list below.
    if (!wanted.empty()) {
        GList* all = g_app_info_get_all();
        for (GList* item = all; item; item = item->next) {
            GAppInfo* app = G_APP_INFO(item->data);
            const char* id = g_app_info_get_id(app);
            const char* name = g_app_info_get_name(app);
            if (!id || !name || !g_app_info_should_show(app)) continue;
            std::string folded = foldedCase(name);
            if (folded.find(wanted) == std::string::npos) continue;
            Match match{std::move(folded), id, {}, iconNames(app)};
            const char* comment = g_app_info_get_description(app);
            match.row.setTexts(name, comment && *comment ? comment : "Application", id);
            matches.push_back(std::move(match));
        }
        // Frees the list and drops its reference to each application; `id`, `name` and `comment`
        // point into those objects and must not be used after this.
        g_list_free_full(all, g_object_unref);
    }
    // Compares the folded names byte by byte, so a name starting with "é" comes after one starting
    // with "z". The id settles equal names, which keeps their order the same from query to query.
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.id < b.id;
    });
    auto results = std::make_shared<SPSearchResultList>();
    results->reserve(matches.size());
    icons_.reserve(matches.size());
    for (Match& match : matches) {
        // Taken before the push, so the first row gets 1 and its icon names land at icons_[0].
        match.row.identifier = results->size() + 1;
        results->push_back(std::move(match.row));
        icons_.push_back(std::move(match.icon));
    }
    TLCommitResults(std::move(results), kApplicationsDomain, resultsPipe);
}

std::optional<ImageData> SBApplicationDomain::imageDataForResultIdentifierDomainSize(
    uint64_t identifier, uint32_t, CGSize) {
    // Zero needs its own test: identifier - 1 would wrap around to a huge index.
    if (identifier == 0 || identifier > icons_.size()) return std::nullopt;
    for (const std::string& name : icons_[identifier - 1]) {
        // iconNames drops theme names that are empty or hold a slash, so front() has a character
        // to read and a leading slash marks a file icon's path.
        auto data = name.front() == '/' ? pngFile(name) : themedIcon(name);
        if (data) return data;
    }
    return std::nullopt;
}
