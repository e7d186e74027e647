/*
 * Keeps what the search screen shows in step with answers that arrive later from a worker. Setting
 * a string stores the generation number the worker hands back, and an outcome is shown only if it
 * carries that number, so a superseded search changes nothing. Showing an outcome replaces the
 * sections, their icon state and the icon pool together, then tells the observers. Icon answers
 * are checked against the shown generation in the same way, because their section and row numbers
 * mean nothing for other results.
 */
#include "platform/springboard/search_model.h"

#include <QObject>
#include <algorithm>
#include <utility>

#include "platform/springboard/search_result_object.h"

namespace {

// Being local to the function, the slot is constructed on first call, so it works even from
// another file's static initialization.
std::shared_ptr<SBSearchModel>& sharedModel() {
    static std::shared_ptr<SBSearchModel> model;
    return model;
}

id sharedInstanceMessage(const id&, SEL) { return SBSearchModel::sharedInstance(); }

// The screen's classes are found by name as soon as the library is loaded, as code loaded
// after it looks them up before the screen has made any object.
[[maybe_unused]] const bool kClassesRegistered =
    SBSearchModel::objcClass() && SBSearchSection::objcClass() && SPSearchResultObject::objcClass();

}  // namespace

Class* SBSearchModel::objcClass() {
    using M = SBSearchModel;
    static Class* const cls = [] {
        Class* made = objc_defineClass(
            "SBSearchModel", objc_getClass("NSObject"),
            {
                {"sectionAtIndex:", imp_implementationWithMethod(&M::sectionAtIndex)},
                {"numberOfSections", imp_implementationWithMethod(&M::numberOfSections)},
                {"setQueryString:", imp_implementationWithMethod(&M::setQueryString)},
                {"queryString", imp_implementationWithMethod(&M::queryString)},
            });
        // Class methods live on the metaclass, so this one cannot go in the table above, which
        // holds instance methods. The encoding "@@:" stands for an object result, the receiver and
        // the selector.
        class_addMethod(objc_getMetaClass(made), selector<"sharedInstance">(),
                        imp_implementationWithFunction(&sharedInstanceMessage), "@@:");
        return made;
    }();
    return cls;
}

std::shared_ptr<SBSearchModel> SBSearchModel::sharedInstance() {
    auto& model = sharedModel();
    if (!model) model = std::make_shared<SBSearchModel>();
    return model;
}

void SBSearchModel::setSharedInstance(std::shared_ptr<SBSearchModel> model) {
    // The old model is released after the slot changes, so that its destructor sees the new one.
    std::swap(sharedModel(), model);
}

SBSearchModel::SBSearchModel() : receiver_(std::make_unique<QObject>()) {
    object_setClass(this, objcClass());
    // The callbacks hold a plain `this`, so the model has to outlive the worker.
    worker_ = std::make_unique<SearchWorker>(
        receiver_.get(), [this](SearchQueryOutcome outcome) { commit(std::move(outcome)); },
        [this](SearchIconAnswer answer) { receiveIcons(std::move(answer)); });
}

// Members are destroyed in reverse order of declaration: the worker first, then the receiver it
// posts to, then the sections and icons its callbacks touch. Keep that order in the class.
SBSearchModel::~SBSearchModel() = default;

void SBSearchModel::addDatastore(std::shared_ptr<TLSearchDatastore> datastore) {
    // An absent category marks a search bundle's datastore; a built-in domain passes its header
    // text instead.
    if (datastore) worker_->addSource(SearchSource{std::move(datastore), std::nullopt});
}

void SBSearchModel::addBuiltInDomain(std::shared_ptr<TLSearchDatastore> domain,
                                     std::string category) {
    if (domain) worker_->addSource(SearchSource{std::move(domain), std::move(category)});
}

void SBSearchModel::setQueryString(const std::string& queryString) {
    queryString_ = queryString;
    // Outcomes arrive through this thread's event loop, so none can reach commit() before the new
    // number is stored.
    latestGeneration_ = worker_->query(queryString);
}

id SBSearchModel::sectionAtIndex(int64_t index) const { return section(index); }

std::shared_ptr<SBSearchSection> SBSearchModel::section(int64_t index) const {
    if (index < 0 || index >= numberOfSections()) return nullptr;
    return sections_[static_cast<size_t>(index)];
}

// Both numbers start at 0, so a model that was never given a string is not searching.
bool SBSearchModel::isSearching() const { return shownGeneration_ != latestGeneration_; }

void SBSearchModel::onResultsChanged(std::function<void()> observer) {
    if (observer) resultsObservers_.push_back(std::move(observer));
}

void SBSearchModel::onIconsChanged(
    std::function<void(int64_t section, int64_t firstRow, int64_t lastRow)> observer) {
    if (observer) iconsObservers_.push_back(std::move(observer));
}

std::string SBSearchModel::iconDataForResult(int64_t section, int64_t row) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const auto& icons = shown_[static_cast<size_t>(section)].icons;
    auto it = icons.find(row);
    // The empty string covers both an icon still on its way and a row known to have none.
    return it == icons.end() ? std::string() : *it->second;
}

void SBSearchModel::requestIcons(int64_t section, int64_t firstRow, int64_t lastRow) {
    if (section < 0 || section >= numberOfSections()) return;
    const SBSearchSection& rows = *sections_[static_cast<size_t>(section)];
    ShownSection& shown = shown_[static_cast<size_t>(section)];
    firstRow = std::max<int64_t>(firstRow, 0);
    // An empty section gives -1 here, so the loop below does not run.
    lastRow = std::min<int64_t>(lastRow, rows.count() - 1);

    SearchIconRequest request;
    // Sent along so that receiveIcons can tell whether the answer still belongs to the results on
    // screen.
    request.generation = shownGeneration_;
    request.section = section;
    request.source = shown.source;
    request.domain = rows.domain();
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        // insert() marks the row as pending and reports whether it already was. With row 1 held
        // and row 2 pending, a request for 0 to 4 asks for 0, 3 and 4. A row answered with "no
        // icon" counts as held and is not asked for again.
        if (shown.icons.count(row) || !shown.requested.insert(row).second) continue;
        request.rows.emplace_back(row, rows.results()[static_cast<size_t>(row)].identifier);
    }
    worker_->requestIcons(std::move(request));
}

void SBSearchModel::commit(SearchQueryOutcome outcome) {
    // A newer string was set while this one ran; its own rows are on the way.
    if (outcome.generation != latestGeneration_) return;
    shownGeneration_ = outcome.generation;
    resultsQueryString_ = std::move(outcome.searchString);
    // These three go together: `shown_` runs parallel to `sections_` and holds pointers into the
    // pool, which would dangle if the pool alone were cleared.
    sections_.clear();
    shown_.clear();
    iconPool_.clear();
    for (SearchSectionData& data : outcome.sections) {
        sections_.push_back(
            std::make_shared<SBSearchSection>(data.domain, std::move(data.displayIdentifier),
                                              std::move(data.category), std::move(data.results)));
        shown_.push_back(ShownSection{data.source, {}, {}});
    }
    // An observer may add another; the copy keeps the loop safe.
    auto observers = resultsObservers_;
    for (auto& observer : observers) observer();
}

void SBSearchModel::receiveIcons(SearchIconAnswer answer) {
    // The generation test comes first because a section index from older results could be in range
    // yet name a different section. The empty test protects front() below.
    if (answer.generation != shownGeneration_ || answer.section < 0 ||
        answer.section >= numberOfSections() || answer.icons.empty())
        return;
    ShownSection& shown = shown_[static_cast<size_t>(answer.section)];
    int64_t first = answer.icons.front().first;
    int64_t last = first;
    for (auto& [row, bytes] : answer.icons) {
        shown.requested.erase(row);
        // The pool keeps one copy of equal images and returns the existing one for a duplicate.
        // Elements of an unordered_set stay at their address when it grows, so the pointer holds
        // until commit() clears the pool.
        shown.icons[row] = &*iconPool_.insert(std::move(bytes)).first;
        // Rows may come in any order: 7, 3, 5 is reported as 3 to 7, a range that can include rows
        // this answer did not cover.
        first = std::min(first, row);
        last = std::max(last, row);
    }
    auto observers = iconsObservers_;
    for (auto& observer : observers) observer(answer.section, first, last);
}
