#pragma once
// The upload overlay (UIProgressOverlay) of the settings application: a view that covers another
// view (taking its taps) with a dark box in the middle holding a progress indicator above a label.
// The indicator is a turning arc until the mode is set to the determinate ring, an annulus that
// fills clockwise from the top with the progress. It is shown once, by showAddedTo, and hidden
// once: a hidden overlay stays off screen, whatever is set on it later. Animated showing and hiding
// fade it in and out; an overlay being hidden leaves its view when the fade ends, and no longer
// counts as shown.

#include <memory>
#include <string>

#include "platform/uikit/ui_view.h"

class QPropertyAnimation;

enum class UIProgressOverlayMode { Indeterminate, DeterminateRing };

class UIProgressOverlay : public UIView {
  public:
    static Class* objcClass();
    UIProgressOverlay();
    ~UIProgressOverlay() override;

    // Shows a new overlay over all of `view` (which keeps it), faded in when `animated`; null
    // without a view.
    static std::shared_ptr<UIProgressOverlay> showAddedTo(const std::shared_ptr<UIView>& view,
                                                          bool animated);

    // "setMode:" (int64_t).
    void setMode(UIProgressOverlayMode mode);
    UIProgressOverlayMode mode() const;
    // "setLabelText:".
    void setLabelText(const std::string& text);
    const std::string& labelText() const;
    // "setProgress:" (float), kept between 0 and 1.
    void setProgress(float progress);
    float progress() const;
    // "hide:" (bool animated); "hide" is the animated form, for delayed messages.
    void hide(bool animated);

    // Shown and not yet hidden.
    bool isShown() const;
    // Where the ring is drawn, in the overlay's coordinates: its middle and the radius half-way
    // between its inner and outer edges.
    CGPoint ringCenter() const;
    static constexpr double kRingRadius = 17.5;
    // The seconds a fade takes.
    static constexpr double kFadeSeconds = 0.2;

  private:
    // Starts a fade of the opacity, ending the one under way.
    QPropertyAnimation* fadeTo(double from, double to);
    void show(const std::shared_ptr<UIView>& view, bool animated);
    struct Private;
    std::unique_ptr<Private> d_;
};
