#pragma once
// One cell of a settings page, as the page description gives it: its kind, label, identifier,
// the description's entry for it (its properties: "key", "defaults", "default",
// "footerText"...), and whom it talks to. A switch cell reads its value by sending `getter`
// (id specifier) -> std::optional<foundation::PlistValue> to its target and stores a change by
// sending `setter` (foundation::PlistValue value, id specifier); a button cell sends `action`
// (id specifier) to its target when clicked.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/property_list.h"
#include "platform/runtime/runtime.h"

// The kinds of cells, named in the page description by these words.
inline constexpr int64_t PSGroupCell = 0;       // "PSGroupCell": starts a section
inline constexpr int64_t PSSwitchCell = 1;      // "PSSwitchCell"
inline constexpr int64_t PSButtonCell = 2;      // "PSButtonCell"
inline constexpr int64_t PSStaticTextCell = 3;  // "PSStaticTextCell": a label

// The kind a page description's "cell" word names, or empty for a word it does not know.
std::optional<int64_t> PSCellTypeFromString(const std::string& word);

class PSSpecifier : public objc_object {
  public:
    static Class* objcClass();
    PSSpecifier();
    ~PSSpecifier() override;

    // "name", "setName:": the cell's label.
    const std::string& name() const { return name_; }
    void setName(const std::string& name);
    // "identifier": what specifierForID: finds the cell by.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& identifier);
    int64_t cellType() const { return cellType_; }
    void setCellType(int64_t type) { cellType_ = type; }

    // The page description's entry for the cell.
    const foundation::PlistDictionary& properties() const { return properties_; }
    void setProperties(foundation::PlistDictionary properties);
    // The property as a string; empty when absent or not a string.
    std::string stringProperty(const std::string& key) const;
    // The property, or null.
    const foundation::PlistValue* propertyForKey(const std::string& key) const;

    // The object getter, setter and action go to; not kept alive.
    id target() const { return target_.lock(); }
    void setTarget(const id& target) { target_ = target; }

    // The message a tap on a button cell sends to the target; null: none.
    SEL action = nullptr;
    // The value handlers a switch cell uses; by default the standard ones,
    // "readPreferenceValue:" and "setPreferenceValue:specifier:".
    SEL getter = nullptr;
    SEL setter = nullptr;

  private:
    std::string name_;
    std::string identifier_;
    int64_t cellType_ = PSStaticTextCell;
    foundation::PlistDictionary properties_;
    std::weak_ptr<objc_object> target_;
};
