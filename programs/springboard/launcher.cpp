#include "programs/springboard/launcher.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/foundation/file_manager.h"
#include "platform/uikit/window_activation.h"

namespace {

constexpr int kLongestFocusWaitMs = 500;

// The descriptor QUARVEL_READY_FD names, or -1.
int readyDescriptor() {
    const char* named = std::getenv("QUARVEL_READY_FD");
    if (!named || !*named) return -1;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    return *end == 0 && fd > 2 && fd < 1024 ? int(fd) : -1;
}

}  // namespace

ScreenLauncher::ScreenLauncher(QWidget* window, QWidget* field, std::function<void()> dismiss)
    : QObject(window),
      window_(window),
      field_(field),
      dismiss_(std::move(dismiss)),
      readyFd_(readyDescriptor()) {
    // Whichever comes last of the window's exposure, its activation and the field's focus
    // finishes a show.
    QObject::connect(qApp, &QApplication::focusChanged, this, [this] { markIfReady(); });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (focusLeft_.isActive() && !focusLeaving()) showNow();
        markIfReady();
    });
    // Should the focus never be seen leaving, the show goes on after a while all the same.
    focusLeft_.setSingleShot(true);
    focusLeft_.setInterval(kLongestFocusWaitMs);
    QObject::connect(&focusLeft_, &QTimer::timeout, this, [this] { showNow(); });
}

bool ScreenLauncher::focusLeaving() const {
    return window_ && !window_->isVisible() && window_->windowHandle() &&
           QGuiApplication::focusWindow() == window_->windowHandle();
}

void ScreenLauncher::show(const std::string& startupId) {
    startupId_ = startupId;
    // Hidden a moment ago, the window still holds the toolkit's focus: on X the toolkit waits
    // a little for the focus to come back before it lets it go. A show now would take the
    // window's focus in as no change and lose it when that wait ends; it waits for the focus
    // to have left instead.
    if (focusLeaving()) {
        if (!focusLeft_.isActive()) focusLeft_.start();
        return;
    }
    showNow();
}

void ScreenLauncher::showNow() {
    focusLeft_.stop();
    if (!window_ || !field_) return;
    markPending_ = true;
    UIApplicationBringForward(window_, std::exchange(startupId_, {}));
    field_->setFocus(Qt::ActiveWindowFocusReason);
    if (!watching_ && window_->windowHandle()) {
        window_->installEventFilter(this);
        window_->windowHandle()->installEventFilter(this);
        watching_ = true;
    }
    markIfReady();
}

void ScreenLauncher::hide() {
    markPending_ = false;
    focusLeft_.stop();
    if (window_) window_->hide();
}

bool ScreenLauncher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && dismiss_) {
        event->ignore();
        dismiss_();
        return true;
    }
    if (event->type() == QEvent::Expose || event->type() == QEvent::WindowActivate ||
        event->type() == QEvent::FocusIn)
        // After the event is handled: an exposure counts once the window has taken it.
        QMetaObject::invokeMethod(
            this, [this] { markIfReady(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void ScreenLauncher::markIfReady() {
    if (!markPending_ || !window_ || !field_) return;
    QWindow* handle = window_->windowHandle();
    if (!window_->isVisible() || !handle || !handle->isExposed() || !window_->isActiveWindow() ||
        !field_->hasFocus())
        return;
    markPending_ = false;
    if (readyFd_ >= 0) (void)foundation::writeAllToDescriptor(readyFd_, "ready\n");
}
