#include "platform/uikit/ui_text_view.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/uikit/qt_support.h"

// ---- UITextView

namespace {

// The document lays out a block (one line of the text) as a whole, each time it changes, so a
// long line appended to piece by piece costs its length each time. Lines longer than this are
// held in blocks of this length: each piece starts a new row on screen, while the text, the
// selection and what is copied stay those of the one line.
constexpr int kLongestBlock = 2048;

// What ended the line before a block, kept as the block's user state; a new block's state is
// -1, the ordinary line feed.
enum BlockStart : int {
    kAfterLineFeed = -1,
    kAfterCarriageReturn = 1,  // shown as a line break, kept as "\r"
    kAfterCarriageReturnLineFeed = 2,
    kContinuingLine = 3,  // the same line, cut for layout only
};

QString separatorBefore(const QTextBlock& block) {
    switch (block.userState()) {
        case kAfterCarriageReturn:
            return QStringLiteral("\r");
        case kAfterCarriageReturnLineFeed:
            return QStringLiteral("\r\n");
        case kContinuingLine:
            return QString();
        default:
            return QStringLiteral("\n");
    }
}

// The text from document position `from` to `to`, line ends as they were given.
QString textBetween(const QTextDocument& document, int from, int to) {
    QString text;
    for (QTextBlock block = document.findBlock(from); block.isValid(); block = block.next()) {
        const int start = block.position();
        if (start > to) break;
        if (start > from) text += separatorBefore(block);
        const int begin = std::max(from, start) - start;
        const int end = std::min(to, start + block.length() - 1) - start;
        if (end > begin) text += QStringView(block.text()).mid(begin, end - begin);
    }
    return text;
}

// The view's widget: copies (and drags) the text as it was given, not as the blocks hold it.
class OutputTextEdit : public QPlainTextEdit {
  protected:
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        auto* data = new QMimeData;
        data->setText(textBetween(*document(), cursor.selectionStart(), cursor.selectionEnd()));
        return data;
    }
};

// Text cut into the document's blocks: every line break becomes '\n' (the one separator a
// document takes), how each line began is noted apart, and a line grows no block beyond
// kLongestBlock.
struct Blocks {
    QString text;
    // Block number, counted from the block the text goes into, and how that block starts;
    // ordinary line feeds are not listed.
    std::vector<std::pair<int, int>> starts;

    // Cuts `text`, which continues a block that holds `length` characters already.
    Blocks(QString text, int length) {
        if (fitsAsItIs(text, length)) {
            this->text = std::move(text);
            return;
        }
        this->text.reserve(text.size() + text.size() / kLongestBlock + 1);
        int number = 0;
        auto newBlock = [&](int start) {
            this->text += QLatin1Char('\n');
            ++number;
            if (start != kAfterLineFeed) starts.emplace_back(number, start);
            length = 0;
        };
        for (qsizetype i = 0; i < text.size();) {
            qsizetype run = i;
            const qsizetype room = i + std::max(0, kLongestBlock - length);
            while (run < text.size() && run < room && text[run] != QLatin1Char('\n') &&
                   text[run] != QLatin1Char('\r') && text[run] != QChar::ParagraphSeparator)
                ++run;
            // A pair of surrogates stays in one block.
            if (run == room && run < text.size() && run > i && text[run].isLowSurrogate()) --run;
            this->text += QStringView(text).mid(i, run - i);
            length += int(run - i);
            i = run;
            if (i == text.size()) break;
            const QChar c = text[i];
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                newBlock(kAfterCarriageReturnLineFeed);
                i += 2;
            } else if (c == QLatin1Char('\r')) {
                newBlock(kAfterCarriageReturn);
                ++i;
            } else if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator) {
                // A document cannot hold a paragraph separator inside a block either.
                newBlock(kAfterLineFeed);
                ++i;
            } else {
                newBlock(kContinuingLine);
            }
        }
    }

    // Whether `text` holds only line feeds and no line that needs cutting: the common case,
    // which needs no copy.
    static bool fitsAsItIs(const QString& text, int length) {
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                length = 0;
            } else if (c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
                       ++length > kLongestBlock) {
                return false;
            }
        }
        return true;
    }

    // Notes how the blocks start, the first new one being number `first` + 1.
    void markStarts(QTextDocument& document, int first) const {
        for (const auto& [number, start] : starts)
            document.findBlockByNumber(first + number).setUserState(start);
    }
};

// Appends `text` after the last block of `document` in one insertion.
void appendToDocument(QTextDocument& document, QString text) {
    QTextBlock last = document.lastBlock();
    // A carriage return that ended the text so far and the line feed that starts this piece.
    if (text.startsWith(QLatin1Char('\n')) && last.length() == 1 &&
        last.userState() == kAfterCarriageReturn) {
        last.setUserState(kAfterCarriageReturnLineFeed);
        text.remove(0, 1);
    }
    if (text.isEmpty()) return;
    const Blocks blocks(std::move(text), last.length() - 1);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(blocks.text);
    blocks.markStarts(document, last.blockNumber());
}

// Appended text waits this long for more before it goes into the document: a frame.
constexpr int kFrameMs = 16;
// A piece of a backlog is sized to take about this long to insert, as fast as the last piece
// went in, and is never smaller than kLeastPiece.
constexpr double kPieceMs = 20;
constexpr size_t kLeastPiece = 64 << 10;

// The length of the longest start of `text` of at most `most` bytes that ends between two
// UTF-8 characters.
size_t wholeCharacters(const std::string& text, size_t most) {
    if (most >= text.size()) return text.size();
    while (most > 0 && (static_cast<unsigned char>(text[most]) & 0xC0) == 0x80) --most;
    return most;
}

}  // namespace

struct UITextView::Private {
    QPlainTextEdit* edit = nullptr;  // the view's widget
    bool editable = true;
    bool selectable = true;
    bool scrollEnabled = true;
    // Appended and not yet in the document, and what waits for it to get there.
    std::string pending;
    std::vector<std::function<void()>> whenShown;
    // The view's own, not its widget's: the widget may outlive the view, the timer must not.
    std::unique_ptr<QTimer> flushTimer = std::make_unique<QTimer>();
    double bytesPerMs = 0;  // how fast the last piece went in; 0 before the first

    size_t pieceSize() const {
        return std::max(kLeastPiece, static_cast<size_t>(bytesPerMs * kPieceMs));
    }

    // Inserts the next piece, or everything with `all`; then waits a frame for more, or goes on
    // at once while a whole piece is waiting.
    void flush(bool all) {
        if (!pending.empty()) {
            const size_t size =
                all ? pending.size() : std::max<size_t>(1, wholeCharacters(pending, pieceSize()));
            QElapsedTimer clock;
            clock.start();
            appendToDocument(*edit->document(),
                             QString::fromUtf8(pending.data(), static_cast<qsizetype>(size)));
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            if (size >= kLeastPiece && ms > 0) bytesPerMs = double(size) / ms;
            pending.erase(0, size);
        }
        if (!pending.empty()) {
            flushTimer->start(pending.size() >= pieceSize() ? 0 : kFrameMs);
            return;
        }
        flushTimer->stop();
        for (auto& shown : std::exchange(whenShown, {})) shown();
    }

    void applyInteraction() {
        Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
        if (selectable || editable)
            flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
        if (editable) flags |= Qt::TextEditable;
        edit->setReadOnly(!editable);
        // Nothing to undo in a view only the program writes to; its history would keep a
        // second copy of every piece appended.
        edit->setUndoRedoEnabled(editable);
        edit->setTextInteractionFlags(flags);
    }
};

Class* UITextView::objcClass() {
    static Class* const cls =
        objc_defineClass("UITextView", UIView::objcClass(),
                         {{"text", imp_implementationWithMethod(&UITextView::text)},
                          {"setText:", imp_implementationWithMethod(&UITextView::setText)}});
    return cls;
}

UITextView::UITextView(CGRect frame)
    : UIView(new OutputTextEdit, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->edit = static_cast<QPlainTextEdit*>(widget());
    d_->edit->setFrameShape(QFrame::NoFrame);
    d_->edit->setFont(uikit::systemFont(14));
    d_->edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    d_->applyInteraction();
    d_->flushTimer->setSingleShot(true);
    QObject::connect(d_->flushTimer.get(), &QTimer::timeout, [d = d_.get()] { d->flush(false); });
}

UITextView::~UITextView() = default;

std::string UITextView::text() const {
    d_->flush(true);
    const QTextDocument& document = *d_->edit->document();
    return uikit::toStdString(textBetween(document, 0, document.characterCount() - 1));
}

std::optional<char> UITextView::lastByte() const {
    if (!d_->pending.empty()) return d_->pending.back();
    // A line end is at most two characters ("\r\n"), and one character at most two units.
    const QTextDocument& document = *d_->edit->document();
    const int end = document.characterCount() - 1;
    const std::string last = uikit::toStdString(textBetween(document, std::max(0, end - 4), end));
    if (last.empty()) return std::nullopt;
    return last.back();
}

void UITextView::setText(const std::string& text) {
    d_->pending.clear();
    d_->flush(true);  // what waited for the pieces dropped now
    const Blocks blocks(uikit::toQString(text), 0);
    d_->edit->setPlainText(blocks.text);
    blocks.markStarts(*d_->edit->document(), 0);
}

void UITextView::appendText(const std::string& text) {
    if (text.empty()) return;
    // Inserted at the end through a cursor of its own (appendToDocument): the document keeps
    // what it has, and the view keeps its scroll position and selection.
    d_->pending += text;
    if (d_->pending.size() >= d_->pieceSize())
        d_->flushTimer->start(0);
    else if (!d_->flushTimer->isActive())
        d_->flushTimer->start(kFrameMs);
}

bool UITextView::isShowingAllText() const { return d_->pending.empty(); }

void UITextView::whenAllTextIsShown(std::function<void()> shown) {
    if (!shown) return;
    if (isShowingAllText()) {
        shown();
        return;
    }
    d_->whenShown.push_back(std::move(shown));
}

void UITextView::setEditable(bool editable) {
    d_->editable = editable;
    d_->applyInteraction();
}

bool UITextView::isEditable() const { return d_->editable; }

void UITextView::setSelectable(bool selectable) {
    d_->selectable = selectable;
    d_->applyInteraction();
}

bool UITextView::isSelectable() const { return d_->selectable; }

void UITextView::setScrollEnabled(bool enabled) {
    d_->scrollEnabled = enabled;
    const auto policy = enabled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    d_->edit->setVerticalScrollBarPolicy(policy);
    d_->edit->verticalScrollBar()->setEnabled(enabled);
}

bool UITextView::isScrollEnabled() const { return d_->scrollEnabled; }

void UITextView::setTextColor(UIColor color) {
    QPalette palette = d_->edit->palette();
    palette.setColor(QPalette::Text, uikit::toQColor(color));
    d_->edit->setPalette(palette);
}

void UITextView::setFont(UIFont font) { d_->edit->setFont(uikit::toQFont(font)); }

void UITextView::setBackgroundColor(UIColor color) {
    UIView::setBackgroundColor(color);
    QPalette palette = d_->edit->palette();
    palette.setColor(QPalette::Base, uikit::toQColor(color));
    d_->edit->setPalette(palette);
}

// ---- UITextField

struct UITextField::Private {
    QLineEdit* edit = nullptr;  // the view's widget
    std::function<void(const std::string&)> changed;
};

Class* UITextField::objcClass() {
    static Class* const cls =
        objc_defineClass("UITextField", UIView::objcClass(),
                         {{"text", imp_implementationWithMethod(&UITextField::text)},
                          {"setText:", imp_implementationWithMethod(&UITextField::setText)}});
    return cls;
}

UITextField::UITextField(CGRect frame)
    : UIView(new QLineEdit, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->edit = static_cast<QLineEdit*>(widget());
    d_->edit->setFont(uikit::systemFont(15));
    d_->edit->setClearButtonEnabled(true);
    Private* d = d_.get();
    QObject::connect(d_->edit, &QLineEdit::textEdited, [d](const QString& text) {
        if (d->changed) d->changed(uikit::toStdString(text));
    });
}

UITextField::~UITextField() {
    // The widget outlives the field a little (it is deleted from the event loop).
    QObject::disconnect(d_->edit, &QLineEdit::textEdited, nullptr, nullptr);
}

std::string UITextField::text() const { return uikit::toStdString(d_->edit->text()); }

void UITextField::setText(const std::string& text) { d_->edit->setText(uikit::toQString(text)); }

void UITextField::setPlaceholder(const std::string& placeholder) {
    d_->edit->setPlaceholderText(uikit::toQString(placeholder));
}

void UITextField::setFont(UIFont font) { d_->edit->setFont(uikit::toQFont(font)); }

void UITextField::onTextChanged(std::function<void(const std::string&)> handler) {
    d_->changed = std::move(handler);
}
