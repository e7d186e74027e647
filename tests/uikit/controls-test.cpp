/*
 * Exercises the text view, text field, progress overlay, pasteboard, image, font and device
 * classes against the Qt objects beneath them. A typical test drives an object through its own
 * methods or through msgSend with a selector, then reads the result back from the Qt widget,
 * document or clipboard. Appended text and delayed messages take effect only from the event loop,
 * so those tests first check that nothing has happened yet and then wait with QTest::qWaitFor.
 * Object lifetime is observed through weak pointers after the test has dropped its own reference.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/objects/error.h"
#include "platform/foundation/objects/run_loop.h"
#include "tests/support/image_files.h"
#include "tests/support/png.h"
#include "tests/support/temp_tree.h"
#include "tests/support/uikit_fixture.h"

using ::testing::ElementsAre;

namespace {

class ControlsTest : public UIKitTest {};

// ---- Text view

TEST_F(ControlsTest, AppendingToATextViewAddsAtTheEndWithoutRewritingTheText) {
    // The text view tests that wait for appended text show the window and add the view to it
    // first.
    showWindow();
    auto text = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 400));
    rootController->view()->addSubview(text);
    text->setText("first line\nsecond");
    auto* edit = qobject_cast<QPlainTextEdit*>(text->widget());
    ASSERT_NE(edit, nullptr);
    QTextDocument* document = edit->document();
    ASSERT_EQ(document->blockCount(), 2);
    struct Change {
        int position, removed, added;
        bool operator==(const Change&) const = default;
    };
    // Recording starts after setText(), so the initial text is not among the changes and the list
    // holds just what the appends do to the document.
    std::vector<Change> changes;
    QObject::connect(document, &QTextDocument::contentsChange,
                     [&](int position, int removed, int added) {
                         changes.push_back({position, removed, added});
                     });
    // characterCount() includes the separator that ends the last block. "first line\nsecond" is 10
    // + 1 + 6 = 17 characters, the count is 18, and the insertion is expected at position 17.
    const int end = document->characterCount() - 1;

    const std::string appended = " continues\nthird\nfourth \xC3\xA9t\xC3\xA9";
    // Pieces appended within a frame go into the document together.
    text->appendText(appended.substr(0, 12));
    // The cut after 12 bytes falls behind the "t" of "third", so the join is in the middle of a
    // word and must leave no trace in the document.
    text->appendText(appended.substr(12));
    EXPECT_TRUE(changes.empty()) << "laid out at the frame, not at each piece";
    bool shown = false;
    text->whenAllTextIsShown([&] { shown = true; });
    // qWaitFor() runs the event loop until the callback has set the flag or five seconds are over.
    // Without a running loop the pending text would stay pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
    ASSERT_EQ(changes.size(), 1u);
    // Qt counts UTF-16 units, not bytes. The appended text is 29 bytes, but each of the two
    // accented letters is one unit, so the expected change is {17, 0, 27}.
    EXPECT_EQ(changes[0], (Change{end, 0, int(QString::fromUtf8(appended.c_str()).size())}))
        << "one insertion at the end, nothing taken away";
    // The document must still be the same object. A replacement would lose the connection made
    // above, and later changes would go unrecorded.
    EXPECT_EQ(edit->document(), document);
    // The two line feeds in the appended text add two blocks to the first two, and " continues"
    // extends "second" rather than opening a block of its own.
    EXPECT_EQ(document->blockCount(), 4);
    EXPECT_EQ(document->firstBlock().text(), "first line");
    const std::string expected = "first line\nsecond" + appended;
    EXPECT_EQ(text->text(), expected);
    EXPECT_EQ(edit->toPlainText().toStdString(), expected);

    text->appendText("");
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ControlsTest, ABacklogGoesInPieceByPieceWithTheEventLoopRunningBetween) {
    showWindow();
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 400));
    rootController->view()->addSubview(view);
    auto* edit = qobject_cast<QPlainTextEdit*>(view->widget());
    // Counts passes of the event loop: a timer with interval 0 fires whenever the loop gets round
    // to it. The lambdas capture this counter by reference, so it has to outlive the waiting
    // below.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    // Holds the value of turns at each insertion. Two insertions made without returning to the
    // event loop would record the same number.
    std::vector<int> insertedAtTurn;
    QObject::connect(edit->document(), &QTextDocument::contentsChange,
                     [&](int, int, int) { insertedAtTurn.push_back(turns); });
    // Two-byte characters after one of one byte: a piece cut by bytes alone would split one.
    std::string whole = "a";
    while (whole.size() < (4u << 20)) whole += "\xC3\xA9t\xC3\xA9 ";
    // The text is a little over 4 MiB, built from one "a" and groups of 6 bytes that hold two
    // accented letters each.
    view->appendText(whole);
    bool shown = false;
    view->whenAllTextIsShown([&] { shown = true; });
    EXPECT_TRUE(insertedAtTurn.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 60000));
    // With fewer than two insertions the loop below would compare nothing and pass without showing
    // that the backlog was divided.
    ASSERT_GE(insertedAtTurn.size(), 2u);
    for (size_t i = 1; i < insertedAtTurn.size(); ++i)
        EXPECT_GT(insertedAtTurn[i], insertedAtTurn[i - 1]) << "piece " << i;
    // The strings are compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes on a
    // failure. The mismatch position tells where they part, and std::mismatch with both ends given
    // stops at the end of the shorter one.
    const std::string text = view->text();
    const auto differ = std::mismatch(text.begin(), text.end(), whole.begin(), whole.end());
    EXPECT_TRUE(text == whole) << "the text differs from byte " << (differ.first - text.begin())
                               << " of " << whole.size();
}

// Texts whose shape the view must keep exactly, given whole and in pieces.
struct TextShape {
    const char* name;
    // Joined in order these give the whole text. The cuts matter as much as the content, since a
    // line break or a long line may begin in one piece and end in the next.
    std::vector<std::string> pieces;
    // An empty block after a final line break counts too: "a\r\nb\r\n" gives "a", "b" and an empty
    // one, so 3. A carriage return directly before a line feed is one break with it, otherwise it
    // is a break by itself, so "a\r\r\nb" is 3 as well.
    int blocks;  // of the document: one per line, a long line in pieces of 2048 characters
};

std::vector<TextShape> textShapes() {
    // Takes five blocks, four of 2048 characters and one of 1808. The short line "end" after it
    // makes the 6 expected below. The cut at 6000 is no multiple of 2048, so the second piece has
    // to fill up a block begun by the first.
    const std::string longLine(10000, 'x');
    // U+1F600 takes two UTF-16 units; 2047 'a' put its pair across a 2048-unit block edge.
    const std::string face = "\xF0\x9F\x98\x80";
    // In the surrogate case the first block must stop at 2047 units and leave the pair and the "b"
    // to the second. The non-breaking space literal is written in two parts because "\xA0b" would
    // be read as a single escape. That shape also tells text() from QTextDocument::toPlainText(),
    // which turns a non-breaking space into a plain one.
    return {
        {"lines", {"first\nsecond\n", "third"}, 3},
        {"progress ended by carriage returns", {"10%\r20%", "\r30%\n"}, 4},
        {"carriage return and line feed", {"a\r\nb\r\n"}, 3},
        {"a pair split between pieces", {"a\r", "\nb"}, 2},
        {"two carriage returns then a line feed", {"a\r\r\nb"}, 3},
        {"empty lines", {"\n\n", "\n"}, 4},
        {"a line of 10000 characters",
         {longLine.substr(0, 6000), longLine.substr(6000) + "\nend"},
         6},
        {"a pair of surrogates at a block edge", {std::string(2047, 'a') + face + "b"}, 2},
        {"non-breaking spaces and tabs",
         {"a\xC2\xA0"
          "b\tc"},
         1},
    };
}

TEST_F(ControlsTest, ATextViewKeepsTheTextExactlyAsGivenWholeOrInPieces) {
    showWindow();
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 400));
    rootController->view()->addSubview(view);
    auto* edit = qobject_cast<QPlainTextEdit*>(view->widget());
    ASSERT_NE(edit, nullptr);
    // A character is drawn from one block: half a pair of surrogates would draw as garbage.
    auto splitsACharacter = [&] {
        // Looking at the end of each block is enough: a cut inside a pair always leaves the high
        // half as the last unit of the earlier block.
        for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty() && b.text().back().isHighSurrogate()) return true;
        return false;
    };
    for (const TextShape& shape : textShapes()) {
        SCOPED_TRACE(shape.name);
        std::string whole;
        for (const auto& piece : shape.pieces) whole += piece;

        // The last byte of the UTF-8 text, not its last character, and no value at all for an
        // empty text.
        const std::optional<char> last =
            whole.empty() ? std::nullopt : std::optional<char>(whole.back());
        view->setText(whole);
        EXPECT_EQ(view->lastByte(), last) << "set whole";
        EXPECT_EQ(view->text(), whole) << "set whole";
        EXPECT_EQ(edit->document()->blockCount(), shape.blocks) << "set whole";
        EXPECT_FALSE(splitsACharacter()) << "set whole";

        // Clears what the first half left, so the pieces build the text from nothing.
        view->setText("");
        for (const auto& piece : shape.pieces) view->appendText(piece);
        // Asked before the event loop has run, so the answer has to take the waiting pieces into
        // account and not just the document.
        EXPECT_EQ(view->lastByte(), last) << "appended in pieces, before they are laid out";
        // No event loop turn comes between this and the block count below, so once text() has
        // returned the waiting pieces are expected to be in the document.
        EXPECT_EQ(view->text(), whole) << "appended in pieces";
        EXPECT_EQ(view->lastByte(), last) << "appended in pieces";
        EXPECT_EQ(edit->document()->blockCount(), shape.blocks) << "appended in pieces";
        EXPECT_FALSE(splitsACharacter()) << "appended in pieces";

        // What the user copies is the text too.
        edit->selectAll();
        // Joining the blocks with line feeds would not pass here: carriage returns must come back
        // as they were given, and the edges inside a long line must add nothing.
        edit->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), whole) << "copied";
    }
}

TEST_F(ControlsTest, ALongLineIsLaidOutInShortPiecesThatCopyAsOneLine) {
    // A document lays out a changed block as a whole: a line appended to in small pieces must
    // not sit in one ever longer block, or each piece costs the whole line again.
    showWindow();
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 400));
    rootController->view()->addSubview(view);
    auto* edit = qobject_cast<QPlainTextEdit*>(view->widget());
    std::string line;
    // Runs 143 times: 10 pieces of 701 characters, 90 of 702 and 43 of 703 make 100419. The number
    // at the end of each piece makes it unique although the letters repeat after 26, so a lost or
    // swapped piece changes the text.
    for (int i = 0; line.size() < 100000; ++i) {
        const std::string piece = std::string(700, char('a' + i % 26)) + std::to_string(i);
        view->appendText(piece);
        line += piece;
    }
    view->appendText("\nnext line");
    QTextDocument* document = edit->document();
    int longest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length());
    // QTextBlock::length() counts the separator at the end of the block, so a full block of 2048
    // characters reports 2049.
    EXPECT_LE(longest, 2049);
    EXPECT_EQ(view->text(), line + "\nnext line");

    // A selection that starts inside one piece and ends inside a later one copies without
    // breaks between the pieces. Each piece edge takes one document position.
    const int from = 4000, to = 9000;
    const int piecesBefore = document->findBlock(from).blockNumber();
    const int piecesCrossed = document->findBlock(to).blockNumber() - piecesBefore;
    // At least two edges must lie in the selection, so that it covers one whole block as well as
    // parts of its neighbours.
    ASSERT_GE(piecesCrossed, 2);
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // A cursor made on the document has a selection of its own. The widget copies what its own
    // text cursor selects, so the cursor has to be handed over first.
    edit->setTextCursor(cursor);
    edit->copy();
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    // Piece edges take positions but are no characters, so they are subtracted from both the start
    // and the length. With full blocks of 2049 positions, 4000 is in block 1 and 9000 in block 4,
    // which gives substr(4000 - 1, 5000 - 3), that is 4997 characters from offset 3999.
    EXPECT_TRUE(copied == line.substr(from - piecesBefore, to - from - piecesCrossed))
        << copied.size() << " characters copied";
}

TEST_F(ControlsTest, ATextViewTakesTheConsoleConfiguration) {
    auto text = std::make_shared<UITextView>(UIScreen::mainScreen()->bounds());
    auto* edit = qobject_cast<QPlainTextEdit*>(text->widget());
    ASSERT_NE(edit, nullptr);
    text->setUserInteractionEnabled(true);
    text->setScrollEnabled(true);
    text->setEditable(false);
    text->setSelectable(true);
    text->setTextColor(UIColor::whiteColor());
    text->setBackgroundColor(UIColor::blackColor());
    auto font = UIFont::fontWithNameSize("DejaVu Sans Mono", 12);
    ASSERT_TRUE(font.has_value());
    text->setFont(*font);

    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(edit->textInteractionFlags() & Qt::TextEditable);
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::white));
    // Base is the palette role that a text edit paints behind its text, so this is where the
    // background colour has to arrive.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(edit->font().family(), "DejaVu Sans Mono");
    // The size given to UIFont is expected in pixels. A size set in points would make pixelSize()
    // return -1.
    EXPECT_EQ(edit->font().pixelSize(), 12);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // The view is not editable at this point, so taking away selection leaves no interaction at
    // all.
    text->setSelectable(false);
    EXPECT_EQ(edit->textInteractionFlags(), Qt::NoTextInteraction);
    text->setScrollEnabled(false);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Selection is still off here, and making the view editable must bring the editing flag back
    // regardless.
    text->setEditable(true);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_TRUE(edit->textInteractionFlags() & Qt::TextEditable);
}

TEST_F(ControlsTest, ATextFieldReportsTheUsersEditsAndTakesTextThroughTheRuntime) {
    showWindow();
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 300, 30));
    rootController->view()->addSubview(field);
    std::vector<std::string> edits;
    // The list is captured by reference and the field keeps the callback, so the list is expected
    // to outlast every edit made here.
    field->onTextChanged([&](const std::string& text) { edits.push_back(text); });

    msgSend(field, selector<"setText:">(), std::string("/var/mobile/My Files"));
    EXPECT_EQ(field->text(), "/var/mobile/My Files");
    EXPECT_EQ(msgSend<std::string>(field, selector<"text">()), "/var/mobile/My Files");
    EXPECT_TRUE(edits.empty()) << "text set from code is no edit";

    // Key events are sent to the widget itself. The callback must run once for each key with the
    // whole new text, so two keys give two entries, and typing goes on at the end of the text set
    // from code.
    field->widget()->setFocus();
    QTest::keyClicks(field->widget(), "/a");
    EXPECT_THAT(edits, ElementsAre("/var/mobile/My Files/", "/var/mobile/My Files/a"));
}

// ---- Progress overlay and delayed messages

TEST_F(ControlsTest, AProgressOverlayShowsDoneAndGoesAwayAfterADelayedHide) {
    showWindow();
    auto host = rootController->view();
    // Created with an empty frame. The checks after showInView() expect the overlay to have placed
    // itself in the middle of its host, with one unit of tolerance for rounding.
    auto hud = std::make_shared<UIProgressHUD>(CGRectZero);
    msgSend(hud, selector<"setText:">(), std::string("Saved!"));
    EXPECT_EQ(hud->text(), "Saved!");
    hud->showInView(host);
    EXPECT_TRUE(hud->isShowing());
    EXPECT_FALSE(hud->isDone());
    EXPECT_EQ(hud->superview(), host);
    EXPECT_TRUE(hud->widget()->isVisible());
    EXPECT_NEAR(CGRectGetMidX(hud->frame()), CGRectGetMidX(host->bounds()), 1);
    EXPECT_NEAR(CGRectGetMidY(hud->frame()), CGRectGetMidY(host->bounds()), 1);

    msgSend(hud, selector<"done">());
    EXPECT_TRUE(hud->isDone());
    // The delay has to outlast the settle() below, or the overlay would be hidden before the check
    // that it still shows.
    performSelectorAfterDelay(hud, selector<"hide">(), 0.2);
    std::weak_ptr<UIProgressHUD> weak = hud;
    hud.reset();
    settle();
    ASSERT_FALSE(weak.expired()) << "the view holds it until it is hidden";
    // lock() makes an owner for this one expression only. Keeping it in a variable would hold the
    // overlay alive and the wait below would never succeed.
    EXPECT_TRUE(weak.lock()->isShowing());

    // Expiry shows two things at once: the hide has run, and neither the host view nor the delayed
    // message still holds the overlay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 5000));
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(ControlsTest, ADelayedMessageRunsFromTheEventLoopAndKeepsItsTargetUntilThen) {
    // Shared and captured by value, so the method implementations stay usable for as long as the
    // class keeps them.
    auto log = std::make_shared<std::vector<std::string>>();
    Class* cls = objc_defineClass(
        className("Probe"), objc_getClass("NSObject"),
        {{"ping",
          imp_implementationWithFunction([log](const id&, SEL) { log->push_back("ping"); })},
         {"take:", imp_implementationWithFunction([log](const id&, SEL, const id& object) {
              log->push_back(std::dynamic_pointer_cast<NSError>(object) ? "take: error" : "take:");
          })}});
    // A bare object with its class set by hand is enough here, because the messages are looked up
    // in the runtime class.
    auto probe = std::make_shared<objc_object>();
    object_setClass(probe.get(), cls);
    std::weak_ptr<objc_object> weak = probe;
    // Nobody else holds this error object. Since the method tests its type when it runs, the
    // pending message must have kept it alive. This message is sent first but is due later than
    // the next one, so the log shows order by due time and not by call.
    performSelectorWithObjectAfterDelay(probe, selector<"take:">(), std::make_shared<NSError>(),
                                        0.05);
    performSelectorAfterDelay(probe, selector<"ping">(), 0);
    EXPECT_TRUE(log->empty()) << "nothing runs inside the call";
    probe.reset();
    ASSERT_FALSE(weak.expired());
    // The target is freed only after the last pending message has let go of it, so both messages
    // have run by the time the log is compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 5000));
    EXPECT_THAT(*log, ElementsAre("ping", "take: error"));
}

// ---- Pasteboard

TEST_F(ControlsTest, ThePasteboardIsTheDesktopClipboard) {
    auto pasteboard = UIPasteboard::generalPasteboard();
    const std::string path = "/var/mobile/My Files/a \xC3\xA9.txt";
    pasteboard->setString(path);
    EXPECT_EQ(pasteboard->string(), path);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard).toUtf8().toStdString(),
              path);

    // The other direction: a change made by another user of the clipboard must show at the next
    // read, so the pasteboard cannot answer from a copy of the string it was given above.
    QGuiApplication::clipboard()->setText("from the desktop", QClipboard::Clipboard);
    EXPECT_EQ(msgSend<std::string>(pasteboard, selector<"string">()), "from the desktop");
}

// ---- Images and fonts

std::string exifOrientedJpeg(int width, int height, char orientation) {
    // A solid picture will do, since callers look at its dimensions and orientation. The width and
    // height are those of the stored pixels, before any turning.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    // An EXIF segment with only the orientation, right after the start marker.
    QByteArray exif(
        "\xFF\xE1\x00\x22"
        "Exif\0\0"
        "MM\0*\0\0\0\x08"
        "\0\x01"
        "\x01\x12\0\x03\0\0\0\x01\0",
        29);
    // The literal above needs its explicit length, as it contains zero bytes. Its 29 bytes, the
    // orientation and six zeros make 36: the two marker bytes and the 34 (0x22) that the length
    // field states. Changing the segment means changing that field too.
    exif += orientation;
    exif += QByteArray("\0\0\0\0\0\0", 6);
    data.insert(2, exif);
    return data.toStdString();
}

TEST_F(ControlsTest, AnImageComesFromAFileOrBytesAndNothingComesFromGarbage) {
    TempTree tree;
    // The colour is given as red, green, blue and alpha, so the opaque 0x336699ff is read back
    // below as QColor(0x33, 0x66, 0x99).
    const std::string png = makePNG(3, 2, 0x336699ff);
    const std::string file = tree.writeFile("icon.png", png);
    auto image = UIImage::imageWithContentsOfFile(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size().width, 3);
    EXPECT_EQ(image->size().height, 2);
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationUp);
    // The image gives back the bytes it was read from, unchanged, and not a new encoding of its
    // pixels.
    EXPECT_EQ(image->encodedBytes(), png);
    EXPECT_EQ(image->qimage().pixelColor(1, 1), QColor(0x33, 0x66, 0x99));

    auto again = UIImage::imageWithData(UIImagePNGRepresentation(image));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->qimage().size(), QSize(3, 2));
    EXPECT_EQ(again->qimage().pixelColor(2, 0), QColor(0x33, 0x66, 0x99));

    // EXIF orientation 6 asks for a quarter turn when shown. The stored picture stays 4 by 2,
    // while size() and orientedQImage() report it as 2 by 4.
    auto turned = UIImage::imageWithData(exifOrientedJpeg(4, 2, 6));
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->imageOrientation(), UIImageOrientationRight);
    EXPECT_EQ(turned->qimage().size(), QSize(4, 2)) << "the stored pixels are not turned";
    EXPECT_EQ(turned->size().width, 2);
    EXPECT_EQ(turned->size().height, 4);
    EXPECT_EQ(turned->orientedQImage().size(), QSize(2, 4));

    EXPECT_EQ(UIImage::imageWithContentsOfFile(tree.writeFile("garbage.png", "not an image")),
              nullptr);
    // A PNG signature and its header chunk take 8 + 25 = 33 bytes, so 30 bytes end inside that
    // chunk. The file starts as a PNG but cannot be decoded.
    EXPECT_EQ(UIImage::imageWithContentsOfFile(tree.writeFile("cut.png", png.substr(0, 30))),
              nullptr);
    EXPECT_EQ(UIImage::imageWithContentsOfFile(tree.path("missing.png")), nullptr);
    // The path of a directory exists but cannot be read as a file, and gives null like a missing
    // one.
    EXPECT_EQ(UIImage::imageWithContentsOfFile(tree.root()), nullptr);
    EXPECT_EQ(UIImage::imageWithData(""), nullptr);
    EXPECT_EQ(UIImagePNGRepresentation(nullptr), "");
}

// Each format is read whether its signature names it (the reader then takes that one format) or
// the readers must guess (TIFF has none known here).
TEST_F(ControlsTest, AnImageOfEachFormatIsReadFromItsBytes) {
    // Six colours for 3 by 2 pixels. The pictures written by Qt are 5 by 4 instead, so each case
    // expects the size of its own source.
    const PixelGrid pixels{3, 2, {0xff0000, 0x00ff00, 0x0000ff, 0xff0000, 0x00ff00, 0x0000ff}};
    const auto written = [](const char* format) {
        QImage image(5, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // An empty string means that Qt could not write the format, for example because its image
        // plugin is not installed.
        return QImageWriter(&buffer, format).write(image) ? data.toStdString() : std::string();
    };
    const struct {
        const char* format;
        std::string bytes;
        QSize size;
    } cases[] = {
        {"png", makePNG(3, 2), {3, 2}},     {"jpeg", written("jpeg"), {5, 4}},
        {"gif", makeGIF(pixels), {3, 2}},   {"bmp", makeBMP(pixels), {3, 2}},
        {"tiff", makeTIFF(pixels), {3, 2}}, {"webp", written("webp"), {5, 4}},
    };
    for (const auto& c : cases) {
        if (c.bytes.empty()) {
            // A format without a writer is a failure and not a silent skip, but the loop goes on
            // so that the remaining formats are still tried.
            ADD_FAILURE() << "no writer of " << c.format << " on this system";
            continue;
        }
        const auto image = UIImage::imageWithData(c.bytes);
        ASSERT_NE(image, nullptr) << c.format;
        EXPECT_EQ(image->qimage().size(), c.size) << c.format;
    }
}

TEST_F(ControlsTest, AFontOfAFamilyThatIsNotInstalledIsEmpty) {
    // QFont silently puts another family in place of one that is not installed, so an empty result
    // takes a check of the family name.
    EXPECT_FALSE(UIFont::fontWithNameSize("Adale Mono", 12).has_value());
    EXPECT_FALSE(UIFont::fontWithNameSize("", 12).has_value());
    auto font = UIFont::fontWithNameSize("DejaVu Sans", 13);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->familyName(), "DejaVu Sans");
    EXPECT_EQ(font->pointSize(), 13);
    EXPECT_FALSE(font->isBold());
    // The part after the hyphen selects the style and is not in the family name that comes back.
    auto bold = UIFont::fontWithNameSize("DejaVu Sans-Bold", 15);
    ASSERT_TRUE(bold.has_value());
    EXPECT_TRUE(bold->isBold());
    EXPECT_EQ(bold->familyName(), "DejaVu Sans");
}

// ---- Device, screen, application

TEST_F(ControlsTest, TheScreenFollowsTheDeviceIdiom) {
    auto device = UIDevice::currentDevice();
    // The device is shared, and the phone comes last, so that is the idiom it is left with when
    // the loop ends.
    for (int64_t idiom : {UIUserInterfaceIdiomPad, UIUserInterfaceIdiomPhone}) {
        SCOPED_TRACE(idiom);
        device->setUserInterfaceIdiom(idiom);
        ASSERT_TRUE(respondsToSelector(device, selector<"userInterfaceIdiom">()));
        EXPECT_EQ(msgSend<int64_t>(device, selector<"userInterfaceIdiom">()), idiom);
        const CGRect screen = UIScreen::mainScreen()->bounds();
        EXPECT_EQ(screen.size.width, idiom == UIUserInterfaceIdiomPad ? 768 : 320);
        EXPECT_EQ(screen.size.height, idiom == UIUserInterfaceIdiomPad ? 1024 : 568);
        // A window made without a frame takes its width from the screen as it is at that moment,
        // so it must follow each change of idiom.
        EXPECT_EQ(UIWindow().frame().size.width, screen.size.width);
    }
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(),
              UIInterfaceOrientationPortrait);
}

}  // namespace
