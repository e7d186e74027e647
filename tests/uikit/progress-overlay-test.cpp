// The progress overlay over a shown view: what it covers, the ring it fills, its fades, and
// that a hidden overlay stays hidden. A picture of it goes to <build>/screenshots/.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPropertyAnimation>
#include <cmath>
#include <string>

#include "platform/foundation/objects/run_loop.h"
#include "platform/uikit/ui_progress_overlay.h"
#include "tests/support/uikit_fixture.h"

namespace {

// Puts overlays on the root view of a shown window and judges them mostly by the pixels of a
// grabbed picture, so the colours behind and inside the box matter.
class ProgressOverlayTest : public UIKitTest {
  protected:
    void SetUp() override {
        UIKitTest::SetUp();
        showWindow();
        host = rootController->view();
        // White is the reference colour: where the box has not been drawn or has gone, the picture
        // must be white.
        host->setBackgroundColor(UIColor::whiteColor());
    }

    // The window as a person sees it.
    QImage picture() const { return window->widget()->grab().toImage(); }

    // The window's point on the ring, `degrees` clockwise from its top.
    QPoint onRing(const UIProgressOverlay& overlay, double degrees) const {
        // Angles start at the top and y grows downwards, so x takes the sine and y subtracts the
        // cosine. At 90 degrees this gives the point one radius to the right of the centre, at 180
        // the one straight below.
        const CGPoint center = overlay.ringCenter();
        const double angle = degrees * M_PI / 180;
        const QPointF local(center.x + UIProgressOverlay::kRingRadius * std::sin(angle),
                            center.y - UIProgressOverlay::kRingRadius * std::cos(angle));
        return overlay.widget()->mapTo(window->widget(), local.toPoint());
    }

    // Leaves room for smoothed edges, so a pixel need not be pure white to count.
    static bool isWhite(QRgb pixel) {
        return qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
    }

    std::shared_ptr<UIView> host;
};

TEST_F(ProgressOverlayTest, AnOverlayCoversAllOfItsViewAndTakesItsTaps) {
    auto overlay = UIProgressOverlay::showAddedTo(host, false);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->superview(), host);
    EXPECT_TRUE(CGRectEqualToRect(overlay->frame(), host->bounds()));
    EXPECT_TRUE(overlay->widget()->isVisible());
    const QPoint corner = host->widget()->mapTo(window->widget(), QPoint(5, 5));
    // childAt gives the topmost visible child at the point, the widget a tap there would reach.
    EXPECT_EQ(window->widget()->childAt(corner), overlay->widget()) << "a tap reaches the page";
    EXPECT_EQ(UIProgressOverlay::showAddedTo(nullptr, true), nullptr);
}

TEST_F(ProgressOverlayTest, TheRingFillsClockwiseFromTheTopWithTheProgress) {
    auto overlay = UIProgressOverlay::showAddedTo(host, false);
    // Sent as messages by selector, which exercises the methods registered with the runtime. The
    // argument types are spelled out because the call is not checked against a declaration.
    msgSend(overlay, selector<"setMode:">(), int64_t(UIProgressOverlayMode::DeterminateRing));
    msgSend(overlay, selector<"setLabelText:">(), std::string("Uploading"));
    EXPECT_EQ(overlay->mode(), UIProgressOverlayMode::DeterminateRing);
    EXPECT_EQ(overlay->labelText(), "Uploading");
    // Progress outside 0 to 1 is clamped: -0.5 is kept as 0 and 7 as 1.
    const struct {
        float progress;
        float kept;
        double filledUpTo;  // degrees; the ring is filled before, faint after
    } cases[] = {{0, 0, 0},   {0.25f, 0.25f, 90}, {0.5f, 0.5f, 180},
                 {1, 1, 360}, {-0.5f, 0, 0},      {7, 1, 360}};
    for (const auto& c : cases) {
        msgSend(overlay, selector<"setProgress:">(), c.progress);
        EXPECT_FLOAT_EQ(overlay->progress(), c.kept) << c.progress;
        const QImage shot = picture();
        // Samples at 20, 65, 110 and so on up to 335 degrees stay clear of the boundaries at 90,
        // 180 and 360, where a pixel could be half filled. At progress 0.25 just the samples at 20
        // and 65 are white.
        for (double degrees = 20; degrees < 360; degrees += 45) {
            const QRgb pixel = shot.pixel(onRing(*overlay, degrees));
            EXPECT_EQ(isWhite(pixel), degrees < c.filledUpTo)
                << "progress " << c.progress << " at " << degrees << " degrees";
        }
    }
}

TEST_F(ProgressOverlayTest, ShowingAndHidingAnimatedFadeTheBoxInAndOut) {
    auto overlay = UIProgressOverlay::showAddedTo(host, true);
    // A point of the box beside the indicator and above the label.
    const QPoint middle = overlay->widget()->mapTo(
        window->widget(),
        QPoint(overlay->widget()->width() / 2 - 50, overlay->widget()->height() / 2 - 15));
    EXPECT_TRUE(isWhite(picture().pixel(middle))) << "the box is there before it faded in";
    // The fade is an animation of the overlay's widget, which ends with it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !overlay->widget()->findChild<QPropertyAnimation*>(); }, 5000));
    EXPECT_LT(qRed(picture().pixel(middle)), 100) << "the dark box after the fade";

    // Watches the overlay once the test's own pointer is gone. During the fade the host's list of
    // subviews still holds it, and nothing may keep it after that.
    std::weak_ptr<UIProgressOverlay> weak = overlay;
    overlay->hide(true);
    // The state changes at once, although the box is still on the screen fading out.
    EXPECT_FALSE(overlay->isShown());
    overlay.reset();
    ASSERT_EQ(host->subviews().size(), 1u) << "it leaves when the fade ends, not before";
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->subviews().empty(); }, 5000));
    // Gives work still queued in the event loop a chance to run before the overlay is expected to
    // be gone.
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(isWhite(picture().pixel(middle)));
}

TEST_F(ProgressOverlayTest, AHiddenOverlayIsNotShownAgain) {
    for (const bool animated : {false, true}) {
        auto overlay = UIProgressOverlay::showAddedTo(host, false);
        overlay->hide(animated);
        // Late updates arrive after hide(), in the animated round while the fade may still be
        // running. Neither the setters nor the second hide may bring the overlay back or keep it
        // in the host.
        overlay->setLabelText("Error :(");
        overlay->setMode(UIProgressOverlayMode::Indeterminate);
        overlay->setProgress(0.5f);
        overlay->hide(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return host->subviews().empty(); }, 5000)) << animated;
        EXPECT_FALSE(overlay->isShown()) << animated;
        EXPECT_FALSE(overlay->widget()->isVisible()) << animated;
    }
}

TEST_F(ProgressOverlayTest, ADelayedHideFromTheEventLoopEndsTheOverlay) {
    auto overlay = UIProgressOverlay::showAddedTo(host, true);
    // The delay is in seconds and the call returns at once; the event loop run by qWaitFor below
    // delivers the message.
    performSelectorAfterDelay(overlay, selector<"hide">(), 0.1);
    EXPECT_TRUE(overlay->isShown()) << "nothing happens inside the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->subviews().empty(); }, 5000));
    EXPECT_FALSE(overlay->isShown());
}

TEST_F(ProgressOverlayTest, APictureOfTheUploadOverlayIsSaved) {
    auto overlay = UIProgressOverlay::showAddedTo(host, false);
    overlay->setMode(UIProgressOverlayMode::DeterminateRing);
    overlay->setLabelText("Uploading");
    overlay->setProgress(0.4f);
    ASSERT_TRUE(QDir().mkpath(QUARVEL_BINARY_DIR "/screenshots"));
    const QImage shot = picture();
    EXPECT_TRUE(shot.save(QUARVEL_BINARY_DIR "/screenshots/progress-overlay.png", "PNG"));
    // Progress 0.4 fills 0.4 * 360 = 144 degrees, so the ring is white at 100 and not at 200.
    EXPECT_TRUE(isWhite(shot.pixel(onRing(*overlay, 100))));
    EXPECT_FALSE(isWhite(shot.pixel(onRing(*overlay, 200))));
}

}  // namespace
