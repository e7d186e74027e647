/*
 * Reads and writes the desktop clipboard through Qt, by way of one shared pasteboard object that
 * keeps no data of its own. Each call fetches the clipboard anew through desktopClipboard, so a
 * read sees what other programs have copied since. Without a GUI application writes do nothing and
 * reads come back empty.
 */
#include "platform/uikit/ui_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/uikit/qt_support.h"

namespace {

// The desktop clipboard; null without a GUI application (no clipboard to talk to).
QClipboard* desktopClipboard() {
    // The cast gives null both for a missing application object and for a plain QCoreApplication.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

}  // namespace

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
    QClipboard* clipboard = desktopClipboard();
    return clipboard ? uikit::toStdString(clipboard->text(QClipboard::Clipboard)) : std::string();
}

void UIPasteboard::setString(const std::string& text) {
    if (QClipboard* clipboard = desktopClipboard())
        clipboard->setText(uikit::toQString(text), QClipboard::Clipboard);
}

void UIPasteboard::setItemRepresentations(
    const std::vector<PasteboardRepresentation>& representations) {
    QClipboard* clipboard = desktopClipboard();
    if (!clipboard) return;
    auto* data = new QMimeData;
    // The bytes are taken by pointer and length, so zero bytes inside them are kept. When a type
    // occurs twice, the later bytes replace the earlier ones.
    for (const PasteboardRepresentation& representation : representations)
        data->setData(
            QString::fromStdString(representation.type),
            QByteArray(representation.bytes.data(), qsizetype(representation.bytes.size())));
    clipboard->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it
}

std::optional<std::string> UIPasteboard::dataForPasteboardType(const std::string& type) const {
    QClipboard* clipboard = desktopClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    const QString format = QString::fromStdString(type);
    // A format offered with no bytes gives an empty string, which a caller can tell from nullopt
    // for one that is not offered.
    if (!data || !data->hasFormat(format)) return std::nullopt;
    return data->data(format).toStdString();
}
