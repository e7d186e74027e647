#include "platform/uikit/ui_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/uikit/qt_support.h"

Class* UIPasteboard::objcClass() {
    static Class* const cls =
        objc_defineClass("UIPasteboard", objc_getClass("NSObject"),
                         {{"string", imp_implementationWithMethod(&UIPasteboard::string)},
                          {"setString:", imp_implementationWithMethod(&UIPasteboard::setString)}});
    return cls;
}

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    static const auto pasteboard = std::make_shared<UIPasteboard>();
    return pasteboard;
}

UIPasteboard::UIPasteboard() { object_setClass(this, objcClass()); }

std::string UIPasteboard::string() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return uikit::toStdString(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void UIPasteboard::setString(const std::string& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QGuiApplication::clipboard()->setText(uikit::toQString(text), QClipboard::Clipboard);
}
