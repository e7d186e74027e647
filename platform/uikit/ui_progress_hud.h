#pragma once
// The busy box (UIProgressHUD) the extension shows while it works, as sending a mail: a dark
// rounded box with a spinner (or, once done, a check mark) and a line of text, centred over a
// view. The settings application's upload overlay, with its determinate ring, is
// UIProgressOverlay (ui_progress_overlay.h).

#include <memory>
#include <string>

#include "platform/uikit/ui_view.h"

class UIProgressHUD : public UIView {
  public:
    static Class* objcClass();
    // A zero frame gives the standard size.
    explicit UIProgressHUD(CGRect frame = CGRectZero);
    ~UIProgressHUD() override;

    // "setText:".
    void setText(const std::string& text);
    const std::string& text() const;
    // "showInView:": adds the overlay to `view` (which keeps it) in its middle.
    void showInView(const std::shared_ptr<UIView>& view);
    // "done": the spinner gives way to a check mark.
    void done();
    // "hide": takes the overlay away.
    void hide();

    bool isShowing() const;
    bool isDone() const;

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};
