#pragma once
// The search screen as this user's launcher (springboard --launcher, installed as
// quarvel --launcher, the command a desktop shortcut runs). The first such start stays
// resident: Escape and Cancel hide the window instead of leaving the screen, and each later
// start hands the resident one a show request over the single-instance socket and exits at
// once, so a shortcut press shows the screen again without starting anything.
//
// Each show maps the window, raises it, makes it the active window and gives its search field
// the keyboard focus; the start's startup ID, when it had one, goes with the show (see
// window_activation.h). The field is empty then: dismissing the screen empties it, as the device
// does, so what a user types after the shortcut is always a new search and no results of an
// earlier one are drawn first. The window manager's close button dismisses the screen as Escape
// does: it hides, and the process stays.
//
// The ready mark: when the environment's QUARVEL_READY_FD names an open descriptor, the line
// "ready" is written there each time a show has finished, that is when the window is mapped and
// active and the field has the focus, so that a key pressed now goes into the field. Tests and
// the benchmark wait on it; nobody else needs it.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

class ScreenLauncher : public QObject {
  public:
    // Shows and hides `window`, whose search field is `field`; `dismiss` dismisses the screen
    // (which ends in hide()) when the window is asked to close.
    ScreenLauncher(QWidget* window, QWidget* field, std::function<void()> dismiss);

    // Shows the window with the field focused, for the start of `startupId` (may be empty);
    // the ready mark follows once it is so.
    void show(const std::string& startupId);
    // Hides the window; the process and the screen stay.
    void hide();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The show itself, without waiting for the focus.
    void showNow();
    void markIfReady();
    // Whether the hidden window still has the toolkit's focus, which is about to leave it.
    bool focusLeaving() const;

    QPointer<QWidget> window_;
    QPointer<QWidget> field_;
    std::function<void()> dismiss_;
    // The startup ID of the show that waits for the focus to leave.
    std::string startupId_;
    int readyFd_ = -1;
    bool markPending_ = false;
    bool watching_ = false;
    // Runs while a show waits for the focus to leave the hidden window.
    QTimer focusLeft_;
};
