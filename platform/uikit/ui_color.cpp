/*
 * Builds font values from a family, a size and a weight. Only the lookup by name asks whether the
 * family is installed; the system fonts and resized copies skip that check.
 */
#include "platform/uikit/ui_color.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "platform/uikit/qt_support.h"

namespace {

constexpr const char* kSystemFamily = "DejaVu Sans";

bool familyInstalled(const std::string& family) {
    // The font database needs the platform's fonts, which come with the GUI application.
    return !family.empty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QFontDatabase::hasFamily(uikit::toQString(family));
}

}  // namespace

UIFont::UIFont() : UIFont(kSystemFamily, 17, false) {}

UIFont::UIFont(std::string family, double size, bool bold)
    : family_(std::move(family)), size_(size), bold_(bold) {}

std::optional<UIFont> UIFont::fontWithNameSize(const std::string& name, double size) {
    // The whole name is tried first, so a family whose own name ends in "-Bold" is found as it is,
    // with the bold flag off.
    if (familyInstalled(name)) return UIFont(name, size, false);
    const std::string boldSuffix = "-Bold";
    // "Arial-Bold" has 10 characters, so the first 5, "Arial", are looked up. A bare "-Bold" fails
    // the length test.
    if (name.size() > boldSuffix.size() &&
        name.compare(name.size() - boldSuffix.size(), boldSuffix.size(), boldSuffix) == 0) {
        std::string family = name.substr(0, name.size() - boldSuffix.size());
        if (familyInstalled(family)) return UIFont(std::move(family), size, true);
    }
    return std::nullopt;
}

UIFont UIFont::systemFontOfSize(double size) { return UIFont(kSystemFamily, size, false); }

UIFont UIFont::boldSystemFontOfSize(double size) { return UIFont(kSystemFamily, size, true); }

UIFont UIFont::fontWithSize(double size) const { return UIFont(family_, size, bold_); }
