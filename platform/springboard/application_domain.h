#pragma once
// The search screen's own second domain: installed applications whose name holds the search
// string, in any letter case. Applications are the desktop's entries (freedesktop .desktop files
// in the XDG data folders, read through GIO) that are meant to be shown in menus.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/search/search_datastore.h"

// Built-in domains take numbers below those TLDomain gives datastores.
inline constexpr int64_t kApplicationsDomain = 1;
inline constexpr const char* kApplicationsDisplayIdentifier = "com.apple.Applications";
inline constexpr const char* kApplicationsCategory = "Applications";

// Answers like a datastore, so the model runs it on its worker with the others. Rows: title
// the application's name, subtitle its comment (or "Application"), url its desktop file id,
// identifiers 1, 2, ... in row order, sorted by name. An empty string matches nothing.
class SBApplicationDomain : public TLSearchDatastore {
  public:
    std::vector<int64_t> searchDomains() override;
    std::string displayIdentifierForDomain(int64_t domain) override;
    void performQueryWithResultsPipe(const SDSearchQuery& query,
                                     const SDSearchQuery& resultsPipe) override;
    // The application's icon when it is a PNG file: the entry's own file, or the image of its
    // icon name in the hicolor theme or the pixmaps folder of the XDG data folders.
    std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t identifier,
                                                                    uint32_t domain,
                                                                    CGSize size) override;

  private:
    // Per row: an absolute image path, or icon names to look up in the theme.
    std::vector<std::vector<std::string>> icons_;
};

// The bundle identifier of the application a row of the domain stands for, as the application
// workspace knows it: the row's desktop file id without ".desktop".
std::string applicationBundleIdentifier(const SPSearchResult& row);
