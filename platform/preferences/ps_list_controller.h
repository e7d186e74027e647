#pragma once
// A settings page: a view controller whose view is a grouped table of cells built from
// specifiers (ps_specifier.h). Each group cell starts a section with its label as the header
// and its "footerText" under it; cells before the first group form a section of their own.
//
// A switch cell shows the value its getter gives and, when clicked, sends its setter the new
// value; a button cell, when clicked, sends its action to its target with the specifier. A
// target that does not answer a handler gets this controller's standard one instead.
//
// The standard value handlers keep a switch's value in the preferences file of the cell's
// "defaults" domain under its "key" (preference_store.h): reading gives the stored value when it
// is a switch's (a boolean, or a number: not zero is on), else the cell's "default" when that
// is one, else nothing (off). A store that fails says so in an alert and the switch shows the
// stored value again. The fields `_specifier` (the page's own specifier) and
// `_bundleControllers` (an NSMutableArray) are instance variables of the runtime class.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/objects/mutable_array.h"
#include "platform/foundation/property_list.h"
#include "platform/preferences/ps_specifier.h"
#include "platform/uikit/ui_table_view.h"
#include "platform/uikit/ui_view_controller.h"

class PSListController : public UIViewController {
  public:
    static Class* objcClass();
    // "initForContentSize:": the page's view is `contentSize` large (the screen when zero).
    explicit PSListController(CGSize contentSize = CGSize{});
    ~PSListController() override;

    // "specifiers", "setSpecifiers:": the cells, in order; setting them redraws the page.
    const std::vector<std::shared_ptr<PSSpecifier>>& specifiers() const;
    void setSpecifiers(std::vector<std::shared_ptr<PSSpecifier>> specifiers);
    // "specifierForID:": the first specifier with this identifier, or null.
    std::shared_ptr<PSSpecifier> specifierForID(const std::string& identifier) const;
    // "reloadSpecifier:": draws the specifier's cell again from the specifier.
    void reloadSpecifier(const std::shared_ptr<PSSpecifier>& specifier);
    // "specifierID", "setSpecifierID:": the page's identifier.
    const std::string& specifierID() const;
    void setSpecifierID(const std::string& identifier);

    // "readPreferenceValue:", "setPreferenceValue:specifier:": the standard value handlers.
    std::optional<foundation::PlistValue> readPreferenceValue(const id& specifier);
    void setPreferenceValueSpecifier(const foundation::PlistValue& value, const id& specifier);

    // The page's table (loads the view).
    std::shared_ptr<UITableView> table();
    void loadView() override;

  protected:
    std::shared_ptr<PSSpecifier> _specifier;
    std::shared_ptr<NSMutableArray> _bundleControllers;

  private:
    struct Section;
    int64_t numberOfSections(const id& table);
    int64_t numberOfRows(const id& table, int64_t section);
    std::string titleForHeader(const id& table, int64_t section);
    std::string titleForFooter(const id& table, int64_t section);
    id cellForRow(const id& table, const id& indexPath);
    void didSelectRow(const id& table, const id& indexPath);
    // The switch action of the page's switch cells.
    void switchToggled(const id& cell);
    std::shared_ptr<PSSpecifier> specifierAt(const id& indexPath) const;
    void configure(UITableViewCell& cell, const std::shared_ptr<PSSpecifier>& specifier);
    bool switchValue(const std::shared_ptr<PSSpecifier>& specifier);

    CGSize contentSize_;
    std::vector<std::shared_ptr<PSSpecifier>> specifiers_;
    std::vector<Section> sections_;
    std::string specifierID_;
};
