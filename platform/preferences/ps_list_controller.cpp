#include "platform/preferences/ps_list_controller.h"

#include <utility>

#include "platform/foundation/objects/index_path.h"
#include "platform/preferences/preference_store.h"
#include "platform/uikit/ui_alert_view.h"
#include "platform/uikit/ui_window.h"

// One section of the table: the row r of section s is sections_[s].rows[r]. The group takes no row
// itself; it supplies the header and footer.
struct PSListController::Section {
    std::shared_ptr<PSSpecifier> group;  // null for the cells before the first group
    std::vector<std::shared_ptr<PSSpecifier>> rows;
};

namespace {

// The specifier a cell on the page shows.
const char kSpecifierOfCell = 0;

// The state a switch's value stands for; empty when the value is not a switch's.
std::optional<bool> switchState(const foundation::PlistValue* value) {
    // Booleans count as they are, and numbers are on unless zero: 2 and 0.5 are on, 0 is off. A
    // string or another type gives an empty result, which callers must keep apart from false.
    if (!value) return std::nullopt;
    if (auto* b = std::get_if<bool>(&value->value)) return *b;
    if (auto* u = std::get_if<uint64_t>(&value->value)) return *u != 0;
    if (auto* d = std::get_if<double>(&value->value)) return *d != 0.0;
    return std::nullopt;
}

// Null when the object is null or not a specifier, which lets the message handlers take any
// object.
std::shared_ptr<PSSpecifier> asSpecifier(const id& object) {
    return std::dynamic_pointer_cast<PSSpecifier>(object);
}

}  // namespace

Class* PSListController::objcClass() {
    // Built once, on the first call, and shared by all instances. The strings are the names that
    // messages are sent by, so they must match the selectors used elsewhere, such as
    // "switchToggled:" in configure.
    static Class* const cls = objc_defineClass(
        "PSListController", UIViewController::objcClass(),
        {{"readPreferenceValue:",
          imp_implementationWithMethod(&PSListController::readPreferenceValue)},
         {"setPreferenceValue:specifier:",
          imp_implementationWithMethod(&PSListController::setPreferenceValueSpecifier)},
         {"specifierForID:", imp_implementationWithFunction(
                                 [](const id& self, SEL, const std::string& identifier) -> id {
                                     // The receiver arrives as a plain object, so it is cast
                                     // first; one that is not a PSListController gets null.
                                     auto* controller = dynamic_cast<PSListController*>(self.get());
                                     return controller ? controller->specifierForID(identifier)
                                                       : nullptr;
                                 })},
         {"numberOfSectionsInTableView:",
          imp_implementationWithMethod(&PSListController::numberOfSections)},
         {"tableView:numberOfRowsInSection:",
          imp_implementationWithMethod(&PSListController::numberOfRows)},
         {"tableView:titleForHeaderInSection:",
          imp_implementationWithMethod(&PSListController::titleForHeader)},
         {"tableView:titleForFooterInSection:",
          imp_implementationWithMethod(&PSListController::titleForFooter)},
         {"tableView:cellForRowAtIndexPath:",
          imp_implementationWithMethod(&PSListController::cellForRow)},
         {"tableView:didSelectRowAtIndexPath:",
          imp_implementationWithMethod(&PSListController::didSelectRow)},
         {"switchToggled:", imp_implementationWithMethod(&PSListController::switchToggled)}},
        {{"_specifier", ivar_accessor(&PSListController::_specifier)},
         {"_bundleControllers", ivar_accessor(&PSListController::_bundleControllers)}});
    return cls;
}

PSListController::PSListController(CGSize contentSize) : contentSize_(contentSize) {
    // Runs after the base class's constructor, so this class is the one the object is left with
    // and messages find the methods registered above.
    object_setClass(this, objcClass());
}

// Defined here because destroying sections_ needs the full Section type, which is defined in this
// file.
PSListController::~PSListController() = default;

const std::vector<std::shared_ptr<PSSpecifier>>& PSListController::specifiers() const {
    return specifiers_;
}

// Rebuilds sections_ from scratch. A cell A, a group G and cells B and C give two sections: one
// without a group holding A, and G holding B and C. A group with no cells after it still makes a
// section.
void PSListController::setSpecifiers(std::vector<std::shared_ptr<PSSpecifier>> specifiers) {
    specifiers_ = std::move(specifiers);
    sections_.clear();
    for (const auto& specifier : specifiers_) {
        // Null entries stay in specifiers_ but get no row, so an index into that list is not a row
        // number.
        if (!specifier) continue;
        if (specifier->cellType() == PSGroupCell) {
            sections_.push_back({specifier, {}});
            continue;
        }
        // Cells ahead of the first group need a section to go in; its group stays null.
        if (sections_.empty()) sections_.push_back({});
        sections_.back().rows.push_back(specifier);
    }
    // Before the view is loaded there is nothing to refresh: the table will read sections_ when it
    // is made.
    if (isViewLoaded()) table()->reloadData();
}

// When several specifiers share an identifier, the first in list order is returned; groups are
// found as well as cells.
std::shared_ptr<PSSpecifier> PSListController::specifierForID(const std::string& identifier) const {
    for (const auto& specifier : specifiers_)
        if (specifier && specifier->identifier() == identifier) return specifier;
    return nullptr;
}

// Looks the specifier up by pointer, not by identifier, so an equal copy is not found and nothing
// happens. A row is configured again in place, while a group reloads the whole table.
void PSListController::reloadSpecifier(const std::shared_ptr<PSSpecifier>& specifier) {
    if (!specifier || !isViewLoaded()) return;
    for (size_t s = 0; s < sections_.size(); ++s) {
        if (sections_[s].group == specifier) {
            table()->reloadData();  // its header or footer
            return;
        }
        for (size_t r = 0; r < sections_[s].rows.size(); ++r) {
            if (sections_[s].rows[r] != specifier) continue;
            // The cell on screen, or a new one when the row is not shown.
            if (auto cell = table()->cellForRowAtIndexPath(
                    std::make_shared<NSIndexPath>(int64_t(s), int64_t(r))))
                configure(*cell, specifier);
            return;
        }
    }
}

const std::string& PSListController::specifierID() const { return specifierID_; }

void PSListController::setSpecifierID(const std::string& identifier) { specifierID_ = identifier; }

// Tries the stored value, then the specifier's "default", and takes only a value that can stand
// for a switch state. A stored string is therefore passed over in favour of the default.
std::optional<foundation::PlistValue> PSListController::readPreferenceValue(const id& object) {
    auto specifier = asSpecifier(object);
    if (!specifier) return std::nullopt;
    auto stored = preferences::readPreferenceValue(specifier->stringProperty("defaults"),
                                                   specifier->stringProperty("key"));
    // Tests whether there is a state, not whether it is on: a stored false is returned and does
    // not fall through to the default. The value keeps its stored type, so a stored 1 comes back
    // as a number.
    if (switchState(stored ? &*stored : nullptr)) return stored;
    const foundation::PlistValue* fallback = specifier->propertyForKey("default");
    if (switchState(fallback)) return *fallback;
    return std::nullopt;
}

void PSListController::setPreferenceValueSpecifier(const foundation::PlistValue& value,
                                                   const id& object) {
    auto specifier = asSpecifier(object);
    if (!specifier) return;
    auto stored = preferences::storePreferenceValue(specifier->stringProperty("defaults"),
                                                    specifier->stringProperty("key"), value);
    if (stored) return;
    auto alert = std::make_shared<UIAlertView>("Setting Not Saved", stored.error(), nullptr, "Okay",
                                               std::vector<std::string>{});
    alert->show();
    reloadSpecifier(specifier);
}

// The cast relies on loadView having set a UITableView. Callers check isViewLoaded first, because
// asking UIKit for the view loads it.
std::shared_ptr<UITableView> PSListController::table() {
    return std::dynamic_pointer_cast<UITableView>(view());
}

void PSListController::loadView() {
    CGRect frame = UIScreen::mainScreen()->bounds();
    // The size given to the constructor counts only when both sides are positive; otherwise the
    // table fills the screen.
    if (contentSize_.width > 0 && contentSize_.height > 0)
        frame = CGRectMake(0, 0, contentSize_.width, contentSize_.height);
    auto table = std::make_shared<UITableView>(frame, UITableViewStyleGrouped);
    // The lock gives null unless a shared_ptr owns the controller, and the table is then left
    // without a data source and delegate.
    if (id self = weak_from_this().lock()) {
        table->setDataSource(self);
        table->setDelegate(self);
    }
    setView(table);
}

int64_t PSListController::numberOfSections(const id&) { return int64_t(sections_.size()); }

int64_t PSListController::numberOfRows(const id&, int64_t section) {
    // A section outside sections_ has no rows, and the title methods below likewise give an empty
    // string for it.
    if (section < 0 || size_t(section) >= sections_.size()) return 0;
    return int64_t(sections_[size_t(section)].rows.size());
}

std::string PSListController::titleForHeader(const id&, int64_t section) {
    if (section < 0 || size_t(section) >= sections_.size()) return "";
    const auto& group = sections_[size_t(section)].group;
    // The section for cells ahead of the first group has no group and so no header.
    return group ? group->name() : "";
}

std::string PSListController::titleForFooter(const id&, int64_t section) {
    if (section < 0 || size_t(section) >= sections_.size()) return "";
    const auto& group = sections_[size_t(section)].group;
    return group ? group->stringProperty("footerText") : "";
}

// Turns an index path into its specifier, or null for another kind of object or a section or row
// out of range. cellForRow and didSelectRow both rely on this check.
std::shared_ptr<PSSpecifier> PSListController::specifierAt(const id& object) const {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(object);
    if (!path || path->section() < 0 || size_t(path->section()) >= sections_.size()) return nullptr;
    const auto& rows = sections_[size_t(path->section())].rows;
    if (path->row() < 0 || size_t(path->row()) >= rows.size()) return nullptr;
    return rows[size_t(path->row())];
}

id PSListController::cellForRow(const id&, const id& indexPath) {
    auto specifier = specifierAt(indexPath);
    if (!specifier) return nullptr;
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "");
    // The address of kSpecifierOfCell is the key, not its value. switchToggled receives only the
    // cell and finds the specifier again through this link.
    objc_setAssociatedObject(cell, &kSpecifierOfCell, specifier, OBJC_ASSOCIATION_ASSIGN);
    configure(*cell, specifier);
    return cell;
}

// Used for new cells and, by reloadSpecifier, for cells already on screen, so it must be fit to
// run repeatedly on one cell.
void PSListController::configure(UITableViewCell& cell,
                                 const std::shared_ptr<PSSpecifier>& specifier) {
    cell.textLabel()->setText(specifier->name());
    cell.textLabel()->setFont(UIFont::systemFontOfSize(16));
    switch (specifier->cellType()) {
        case PSSwitchCell:
            cell.setAccessoryType(UITableViewCellAccessorySwitch);
            cell.setSwitchOn(switchValue(specifier));
            // The toggle comes back to this controller and not to the specifier's target;
            // switchToggled decides who handles it.
            cell.setSwitchTargetAction(weak_from_this().lock(), selector<"switchToggled:">());
            break;
        case PSButtonCell:
            cell.textLabel()->setTextColor(UIColor::colorWithRed(0, 122.0 / 255, 1));
            break;
        default:
            break;
    }
}

// Asks the target when it has the getter, and otherwise reads the stored value here. No value, or
// one that is not a switch state, shows as off.
bool PSListController::switchValue(const std::shared_ptr<PSSpecifier>& specifier) {
    const SEL getter = specifier->getter;
    // The local copy keeps the target alive while it handles the message.
    const id target = specifier->target();
    std::optional<foundation::PlistValue> value;
    if (target && getter && respondsToSelector(target, getter))
        value = msgSend<std::optional<foundation::PlistValue>>(target, getter, id(specifier));
    else
        value = readPreferenceValue(specifier);
    return switchState(value ? &*value : nullptr).value_or(false);
}

void PSListController::switchToggled(const id& object) {
    auto cell = std::dynamic_pointer_cast<UITableViewCell>(object);
    auto specifier =
        cell ? asSpecifier(objc_getAssociatedObject(cell, &kSpecifierOfCell)) : nullptr;
    if (!specifier) return;
    // Read from the cell, which must already be in its new state when it sends this message.
    const foundation::PlistValue value{cell->isSwitchOn()};
    const SEL setter = specifier->setter;
    const id target = specifier->target();
    // The same choice as in switchValue, so a target that implements only one of the two handlers
    // shares the work with the built-in other one.
    if (target && setter && respondsToSelector(target, setter))
        msgSend(target, setter, value, id(specifier));
    else
        setPreferenceValueSpecifier(value, specifier);
}

void PSListController::didSelectRow(const id& tableView, const id& indexPath) {
    // Comes before the checks below, so that rows without an action lose their highlight too.
    if (auto table = std::dynamic_pointer_cast<UITableView>(tableView))
        table->deselectRowAtIndexPathAnimated(indexPath, true);
    auto specifier = specifierAt(indexPath);
    // Only a button with an action goes on; tapping a switch's row does not toggle it here.
    if (!specifier || specifier->cellType() != PSButtonCell || !specifier->action) return;
    if (id target = specifier->target()) msgSend(target, specifier->action, id(specifier));
}
