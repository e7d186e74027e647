#pragma once
// A line (or a few) of text, and a view that shows an image. Table cells keep one of each and
// draw what they hold.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/ui_view.h"

class UIImage;

class UILabel : public UIView {
  public:
    static Class* objcClass();
    explicit UILabel(CGRect frame = CGRectZero);
    ~UILabel() override;

    const std::string& text() const;
    void setText(const std::string& text);
    const UIFont& font() const;
    void setFont(const UIFont& font);
    const UIColor& textColor() const;
    void setTextColor(const UIColor& color);
    // How many lines the text may take; 0 for as many as it needs.
    int64_t numberOfLines() const;
    void setNumberOfLines(int64_t lines);

    // Called after every change (the owning cell redraws).
    void setChangeHandler(std::function<void()> handler);

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

class UIImageView : public UIView {
  public:
    static Class* objcClass();
    explicit UIImageView(CGRect frame = CGRectZero);
    ~UIImageView() override;

    std::shared_ptr<UIImage> image() const;
    void setImage(std::shared_ptr<UIImage> image);

    // Called after every change (the owning cell redraws).
    void setChangeHandler(std::function<void()> handler);

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};
