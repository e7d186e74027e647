// bench-launcher-toolkit-floor: the least a program of the search screen's toolkit does before
// a key pressed goes into a text field: the application, one window holding one line edit,
// shown, exposed, active and focused. It writes "ready" on descriptor 3 then, as the screen's
// ready mark does, and stays until it is ended.

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWindow>

namespace {

class Field : public QLineEdit {
  public:
    Field() {
        resize(320, 40);
        QObject::connect(qApp, &QApplication::focusChanged, this, [this] { markIfReady(); });
        show();
        windowHandle()->installEventFilter(this);
        activateWindow();
        setFocus();
        markIfReady();
    }

  private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose || event->type() == QEvent::WindowActivate)
            QMetaObject::invokeMethod(
                this, [this] { markIfReady(); }, Qt::QueuedConnection);
        return QLineEdit::eventFilter(watched, event);
    }
    void markIfReady() {
        if (marked_ || !windowHandle()->isExposed() || !isActiveWindow() || !hasFocus()) return;
        marked_ = true;
        (void)!::write(3, "ready\n", 6);
    }
    bool marked_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Field field;
    return QApplication::exec();
}
