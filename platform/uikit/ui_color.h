#pragma once
// Colours and fonts: small values handed to views.

#include <optional>
#include <string>

// A colour with red, green, blue and alpha from 0 to 1.
struct UIColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static UIColor colorWithRed(double red, double green, double blue, double alpha = 1) {
        return UIColor{red, green, blue, alpha};
    }
    static UIColor colorWithWhite(double white, double alpha = 1) {
        return UIColor{white, white, white, alpha};
    }
    static UIColor whiteColor() { return colorWithWhite(1); }
    static UIColor blackColor() { return colorWithWhite(0); }
    static UIColor clearColor() { return colorWithWhite(0, 0); }
    static UIColor grayColor() { return colorWithWhite(0.5); }
    static UIColor lightGrayColor() { return colorWithWhite(2.0 / 3); }
    static UIColor darkGrayColor() { return colorWithWhite(1.0 / 3); }
    static UIColor redColor() { return colorWithRed(1, 0, 0); }
    static UIColor blueColor() { return colorWithRed(0, 0, 1); }

    bool operator==(const UIColor&) const = default;
};

// A font: a family installed on the machine, a size in points, and a weight.
class UIFont {
  public:
    // The system font at 17 points.
    UIFont();

    // The font of an installed family at `size` points, or empty when no such family is
    // installed. A "-Bold" suffix asks for the bold face of the family before it.
    static std::optional<UIFont> fontWithNameSize(const std::string& name, double size);
    static UIFont systemFontOfSize(double size);
    static UIFont boldSystemFontOfSize(double size);

    const std::string& familyName() const { return family_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    UIFont fontWithSize(double size) const;

    bool operator==(const UIFont&) const = default;

  private:
    UIFont(std::string family, double size, bool bold);

    std::string family_;
    double size_;
    bool bold_;
};
