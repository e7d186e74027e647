#pragma once
// The search screen's model: the query string and, for the last query that finished, one
// section per search domain that answered with rows. A runtime object of class
// "SBSearchModel", so that code loaded into the screen reaches it by selector: the class method
// `sharedInstance`, `sectionAtIndex:`, `numberOfSections`, `setQueryString:` and
// `queryString`.
//
// Queries and icon requests run on the model's worker thread (SearchWorker); the model itself
// lives on the main thread, where its results arrive through the Qt event loop. Make it, and
// call it, on the main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/search/search_datastore.h"
#include "platform/springboard/search_section.h"
#include "platform/springboard/search_worker.h"

class QObject;

class SBSearchModel : public objc_object {
  public:
    // The runtime class "SBSearchModel" with its class method "sharedInstance", registered on
    // first use (and when the library is loaded).
    static Class* objcClass();

    // The one model of the process; made, with no search domains, on first use.
    static std::shared_ptr<SBSearchModel> sharedInstance();
    // Makes `model` the one model. Null drops the current one; the next sharedInstance then
    // makes a fresh model.
    static void setSharedInstance(std::shared_ptr<SBSearchModel> model);

    SBSearchModel();
    // Waits for a datastore call in progress; nothing more is delivered.
    ~SBSearchModel() override;

    // Adds a search bundle's datastore; its domains' sections come after those of every domain
    // added before. The datastore is called from the worker thread only, from now on.
    void addDatastore(std::shared_ptr<TLSearchDatastore> datastore);
    // Adds a domain the host answers itself (such as the installed applications), shown under
    // the header `category`. Called like a datastore, from the worker thread.
    void addBuiltInDomain(std::shared_ptr<TLSearchDatastore> domain, std::string category);

    // "setQueryString:": starts a search for the text, unchanged. Returns at once; the sections
    // change when the search is done, unless a newer string was set by then.
    void setQueryString(const std::string& queryString);
    // "queryString": the last string set.
    std::string queryString() const { return queryString_; }
    // "numberOfSections"
    int64_t numberOfSections() const { return static_cast<int64_t>(sections_.size()); }
    // "sectionAtIndex:": the section shown at that index, or nil.
    id sectionAtIndex(int64_t index) const;

    // The section at that index, or null.
    std::shared_ptr<SBSearchSection> section(int64_t index) const;
    // The string whose rows the sections hold.
    const std::string& resultsQueryString() const { return resultsQueryString_; }
    // Whether the rows of the last string set have not arrived yet.
    bool isSearching() const;

    // Called on the main thread each time the sections are replaced.
    void onResultsChanged(std::function<void()> observer);
    // Called on the main thread when icons of rows firstRow..lastRow of a section arrived.
    void onIconsChanged(
        std::function<void(int64_t section, int64_t firstRow, int64_t lastRow)> observer);

    // The icon of a row as PNG bytes, or "" when it has not arrived (or the row has none).
    std::string iconDataForResult(int64_t section, int64_t row) const;
    // Asks for the icons of rows firstRow..lastRow (clamped to the section) that are neither
    // held nor asked for yet; they arrive later through onIconsChanged. Icons are kept for the
    // shown results until the next results replace them.
    void requestIcons(int64_t section, int64_t firstRow, int64_t lastRow);

  private:
    struct ShownSection {
        size_t source = 0;
        // Arrived icons, pointing into iconPool_; "no icon" is an empty string.
        std::unordered_map<int64_t, const std::string*> icons;
        // Asked for and not yet answered.
        std::unordered_set<int64_t> requested;
    };

    void commit(SearchQueryOutcome outcome);
    void receiveIcons(SearchIconAnswer answer);

    std::string queryString_;
    uint64_t latestGeneration_ = 0;
    uint64_t shownGeneration_ = 0;
    std::string resultsQueryString_;
    std::vector<std::shared_ptr<SBSearchSection>> sections_;
    std::vector<ShownSection> shown_;
    // Each distinct icon once: the rows of a listing share a handful of images.
    std::unordered_set<std::string> iconPool_;
    std::vector<std::function<void()>> resultsObservers_;
    std::vector<std::function<void(int64_t, int64_t, int64_t)>> iconsObservers_;

    // Answers are delivered to this object; it goes after the worker, which posts to it.
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<SearchWorker> worker_;
};
