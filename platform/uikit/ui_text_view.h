#pragma once
// Text views: a scrolling multi-line text (good for long output appended piece by piece) and a
// one-line field.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ui_view.h"

class UITextView : public UIView {
  public:
    static Class* objcClass();
    explicit UITextView(CGRect frame = CGRectZero);
    ~UITextView() override;

    // "text" / "setText:" (UTF-8).
    std::string text() const;
    // The last byte of text(), none when it is empty; reads only the end of a long text.
    std::optional<char> lastByte() const;
    void setText(const std::string& text);
    // Adds `text` at the end without rewriting what is there. What is appended within a frame
    // goes into the document in one insertion, a backlog in pieces of about 20 ms of layout
    // each, so a fast writer neither holds the event loop nor has every small piece laid out
    // and drawn; text() and the other readers see it at once.
    void appendText(const std::string& text);
    // Whether everything appended so far is in the document.
    bool isShowingAllText() const;
    // Calls `shown` once everything appended so far is in the document: at once when it is.
    void whenAllTextIsShown(std::function<void()> shown);

    void setEditable(bool editable);
    bool isEditable() const;
    void setSelectable(bool selectable);
    bool isSelectable() const;
    void setScrollEnabled(bool enabled);
    bool isScrollEnabled() const;
    void setTextColor(UIColor color);
    void setFont(UIFont font);
    void setBackgroundColor(UIColor color) override;

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

class UITextField : public UIView {
  public:
    static Class* objcClass();
    explicit UITextField(CGRect frame = CGRectZero);
    ~UITextField() override;

    // "text" / "setText:". Setting the text does not call the change handler.
    std::string text() const;
    void setText(const std::string& text);
    void setPlaceholder(const std::string& placeholder);
    void setFont(UIFont font);
    // Called with the new text after each change the user makes.
    void onTextChanged(std::function<void(const std::string&)> handler);

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};
