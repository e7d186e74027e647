// make-icons: draws the images that search results show as icons (one per file type name, the
// folder and the two back rows) and writes them under a device root.
//
//   make-icons OUTDIR                     writes the images under OUTDIR
//   make-icons --sheet FILE.png OUTDIR    the same, plus a contact sheet of every image with its
//                                         name, for a person to look the set over

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

#include "shared/file_type.h"

namespace {

// The shapes below use literal coordinates for a canvas 64 units wide and high, so changing this
// number alone crops or pads the drawings instead of rescaling them.
constexpr int kSide = 64;
// Qt substitutes another family without an error when this one is absent, which is why main
// compares the resolved name before drawing.
const char* const kFontFamily = "DejaVu Sans";

// The family chooses the colour of sheet, glyph and label. Generic also keeps its outline at full
// strength, where drawFileIcon lightens the outline of the others.
enum class Family { Generic, Image, Audio, Video, Document, Code, Archive, Database };

// The small picture drawn on the sheet above the label.
enum class Glyph {
    None,
    Picture,
    Note,
    Play,
    Lines,
    Grid,
    Slide,
    Tags,
    Braces,
    Gear,
    Zipper,
    Cylinder
};

// The strings are borrowed, not owned. Entries of the table below point at literals, but drawAll
// builds a fallback entry over local strings, so a TypeArt must not outlive what it points at. An
// empty label means that no tag is drawn.
struct TypeArt {
    const char* typeName;
    Family family;
    Glyph glyph;
    const char* label;
};

// Every file type name the classifier can answer. A name missing here still gets an image
// (the generic sheet with the name as its label), so the set always matches the classifier.
const TypeArt kTypeArt[] = {
    {"png", Family::Image, Glyph::Picture, "PNG"},
    {"jpeg", Family::Image, Glyph::Picture, "JPG"},
    {"gif", Family::Image, Glyph::Picture, "GIF"},
    {"bmp", Family::Image, Glyph::Picture, "BMP"},
    {"tiff", Family::Image, Glyph::Picture, "TIFF"},
    {"empty", Family::Generic, Glyph::None, ""},
    {"mp3", Family::Audio, Glyph::Note, "MP3"},
    {"wav", Family::Audio, Glyph::Note, "WAV"},
    {"sound", Family::Audio, Glyph::Note, "AUDIO"},
    {"aac", Family::Audio, Glyph::Note, "AAC"},
    {"video", Family::Video, Glyph::Play, "VIDEO"},
    {"pdf", Family::Document, Glyph::Lines, "PDF"},
    {"spreadsheet_win", Family::Document, Glyph::Grid, "XLS"},
    {"doc", Family::Document, Glyph::Lines, "DOC"},
    {"ppt", Family::Document, Glyph::Slide, "PPT"},
    {"rtf", Family::Document, Glyph::Lines, "RTF"},
    {"html", Family::Code, Glyph::Tags, "HTML"},
    {"text", Family::Code, Glyph::Lines, "TXT"},
    {"log", Family::Code, Glyph::Lines, "LOG"},
    {"configt", Family::Code, Glyph::Gear, "CONF"},
    {"css", Family::Code, Glyph::Braces, "CSS"},
    {"js", Family::Code, Glyph::Braces, "JS"},
    {"c", Family::Code, Glyph::Braces, "C"},
    {"cpp", Family::Code, Glyph::Braces, "C++"},
    {"m", Family::Code, Glyph::Braces, "M"},
    {"h", Family::Code, Glyph::Braces, "H"},
    {"java", Family::Code, Glyph::Braces, "JAVA"},
    {"tar", Family::Archive, Glyph::Zipper, "TAR"},
    {"compressed", Family::Archive, Glyph::Zipper, "ARC"},
    {"tgz", Family::Archive, Glyph::Zipper, "TGZ"},
    {"bz2", Family::Archive, Glyph::Zipper, "BZ2"},
    {"tbz2", Family::Archive, Glyph::Zipper, "TBZ"},
    {"zip", Family::Archive, Glyph::Zipper, "ZIP"},
    {"sqlite3", Family::Database, Glyph::Cylinder, "DB"},
};

// Generic leaves the switch and gets the grey at the end, as would a value outside the enum. The
// switch has no default, so a compiler that checks enum switches can report a family added without
// a colour.
QColor familyColor(Family family) {
    switch (family) {
        case Family::Image:
            return QColor(0x2e, 0x9d, 0x5b);
        case Family::Audio:
            return QColor(0x8e, 0x44, 0xad);
        case Family::Video:
            return QColor(0xd9, 0x3b, 0x3b);
        case Family::Document:
            return QColor(0x1f, 0x6f, 0xd1);
        case Family::Code:
            return QColor(0x37, 0x47, 0x4f);
        case Family::Archive:
            return QColor(0xc7, 0x7c, 0x0e);
        case Family::Database:
            return QColor(0x00, 0x89, 0x7b);
        case Family::Generic:
            break;
    }
    return QColor(0x9e, 0xa4, 0xaa);
}

// `color` moved towards white by `amount` (0 keeps it, 1 gives white).
QColor tint(const QColor& color, double amount) {
    // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest step. For a
    // channel of 31 and an amount of 0.55 this is 31 + 123.2 + 0.5 = 154.7, stored as 154. With an
    // amount from 0 to 1 the result stays within 0 to 255.
    auto mix = [amount](int c) { return static_cast<int>(c + (255 - c) * amount + 0.5); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()), color.alpha());
}

// The size is in pixels, so the screen's resolution has no say in it; a fraction is dropped.
// Hinting is turned off so that glyph widths follow the size smoothly, which drawLabel relies on
// when it measures its way down.
QFont labelFont(double pixelSize, bool bold) {
    QFont font(kFontFamily);
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QImage blankImage() {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this fill stray pixels would show around the
    // shapes.
    image.fill(Qt::transparent);
    return image;
}

// The painter must already be active on an image. The hints are part of its state and hold for
// whatever is drawn later.
void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The document sheet, its folded corner at the top right.
constexpr double kSheetLeft = 11.5, kSheetTop = 3.5, kSheetRight = 52.5, kSheetBottom = 60.5;
// The sheet's edges lie on half pixels: a pen 1 wide centred on 11.5 covers 11 to 12, one full
// column, which keeps the outline crisp. The fold is how much the cut takes off the top and the
// right edge, and the corner is the rounding of the other three.
constexpr double kFold = 12, kCorner = 3;

// The path runs clockwise from just right of the top left corner. The top right is a straight cut
// from (40.5, 3.5) to (52.5, 15.5), and drawSheet lays the folded flap against that same line.
QPainterPath sheetOutline() {
    QPainterPath path;
    path.moveTo(kSheetLeft + kCorner, kSheetTop);
    path.lineTo(kSheetRight - kFold, kSheetTop);
    path.lineTo(kSheetRight, kSheetTop + kFold);
    path.lineTo(kSheetRight, kSheetBottom - kCorner);
    path.quadTo(kSheetRight, kSheetBottom, kSheetRight - kCorner, kSheetBottom);
    path.lineTo(kSheetLeft + kCorner, kSheetBottom);
    path.quadTo(kSheetLeft, kSheetBottom, kSheetLeft, kSheetBottom - kCorner);
    path.lineTo(kSheetLeft, kSheetTop + kCorner);
    path.quadTo(kSheetLeft, kSheetTop, kSheetLeft + kCorner, kSheetTop);
    path.closeSubpath();
    return path;
}

// The layers go from back to front: shadow, paper, outline, flap. The painter is left with the
// outline's pen, so code that follows must set its own.
void drawSheet(QPainter& p, const QColor& color) {
    QPainterPath sheet = sheetOutline();
    // A soft shadow keeps the white sheet visible on a white list.
    p.save();
    // The same outline is filled one unit lower, so just a thin strip at the bottom shows once the
    // paper covers the rest. The surrounding save and restore keep the shift away from the paper
    // itself.
    p.translate(0, 1);
    p.fillPath(sheet, QColor(0, 0, 0, 40));
    p.restore();

    p.fillPath(sheet, QColor(0xfd, 0xfd, 0xfd));
    // This pen serves twice, for the sheet here and for the flap at the end.
    p.setPen(QPen(color.darker(115), 1.0));
    p.drawPath(sheet);

    // The flap goes down from the start of the cut to y 13.5, rounds its inner corner, runs right
    // to the sheet's edge at (52.5, 15.5) and closes along the diagonal, so it fills the triangle
    // between the cut and the sheet.
    QPainterPath fold;
    fold.moveTo(kSheetRight - kFold, kSheetTop);
    fold.lineTo(kSheetRight - kFold, kSheetTop + kFold - 2);
    fold.quadTo(kSheetRight - kFold, kSheetTop + kFold, kSheetRight - kFold + 2, kSheetTop + kFold);
    fold.lineTo(kSheetRight, kSheetTop + kFold);
    fold.closeSubpath();
    p.fillPath(fold, tint(color, 0.55));
    p.drawPath(fold);
}

// The label: white capitals on a coloured tag that sticks out of the sheet's left edge.
void drawLabel(QPainter& p, const QColor& color, const QString& text) {
    // The tag starts at 6 and the sheet at 11.5, so 5.5 units stick out; the shadow strip below
    // has that width.
    const QRectF tag(6, 41, 42, 14);
    QPainterPath path;
    path.addRoundedRect(tag, 2.5, 2.5);
    p.fillPath(path, color);
    // The part of the tag that sticks out casts a little shadow on the sheet's edge.
    p.fillRect(QRectF(tag.left(), tag.bottom(), 5.5, 1), QColor(0, 0, 0, 50));

    // A long label first tries the condensed face, and only then a smaller size.
    const double room = tag.width() - 4;
    // The usable width is 42 - 4 = 38, which leaves 2 units free at each end of the tag.
    QFont font = labelFont(12, true);
    if (QFontMetricsF(font).horizontalAdvance(text) > room) font.setStretch(QFont::Condensed);
    // The text is measured again at each size, with the condensed stretch still in force if it was
    // set. A text that fits at 12 skips the loop, and one that is still too wide at 7 is drawn at
    // 7.
    for (int size = 11; size >= 7 && QFontMetricsF(font).horizontalAdvance(text) > room; --size) {
        font.setPixelSize(size);
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(tag, Qt::AlignCenter, text);
}

// The area above the label, clear of the folded corner.
const QRectF kGlyphArea(17, 17, 30, 21);

// The frame's outline comes last so that it covers the edges of the background and the hills.
void drawPicture(QPainter& p, const QColor& color) {
    QRectF frame(18.5, 17.5, 27, 20);
    QPainterPath framePath;
    framePath.addRoundedRect(frame, 2, 2);
    p.fillPath(framePath, tint(color, 0.8));
    p.save();
    // The hills reach into the square bottom corners of the frame, and the clip trims them to its
    // rounding. The restore after the fill lifts the clip again for the sun and the outline.
    p.setClipPath(framePath);
    QPainterPath hills;
    hills.moveTo(frame.left(), frame.bottom());
    hills.lineTo(frame.left() + 8, frame.top() + 9);
    hills.lineTo(frame.left() + 14, frame.top() + 15);
    hills.lineTo(frame.left() + 19, frame.top() + 10);
    hills.lineTo(frame.right(), frame.bottom());
    hills.closeSubpath();
    p.fillPath(hills, color);
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf5, 0xb7, 0x1f));
    p.drawEllipse(QPointF(frame.right() - 6, frame.top() + 5.5), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color.darker(120), 1));
    p.drawPath(framePath);
}

// Heads, stems and beam are filled separately in one solid colour, so their overlaps leave no
// visible seams.
void drawNote(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Two heads joined by a slanting beam.
    const QPointF head1(24, 34.5), head2(38, 32.5);
    // Moving to the head before rotating turns each ellipse around its own centre. Without the
    // save and restore, the second head would be placed in the tilted system of the first.
    for (const QPointF& head : {head1, head2}) {
        p.save();
        p.translate(head);
        p.rotate(-20);
        p.drawEllipse(QPointF(0, 0), 4.2, 3.1);
        p.restore();
    }
    // Each stem runs down to the height of its head's centre, so it overlaps the head and no gap
    // can open between them.
    p.drawRect(QRectF(head1.x() + 2.4, 19, 2, head1.y() - 19));
    p.drawRect(QRectF(head2.x() + 2.4, 17, 2, head2.y() - 17));
    QPolygonF beam;
    // The beam spans from the left side of the first stem, 24 + 2.4 = 26.4, to the right side of
    // the second, 38 + 4.4 = 42.4. Both ends are 4.5 high, so its edges are parallel.
    beam << QPointF(head1.x() + 2.4, 19) << QPointF(head2.x() + 4.4, 16.5)
         << QPointF(head2.x() + 4.4, 21) << QPointF(head1.x() + 2.4, 23.5);
    p.drawPolygon(beam);
    p.setBrush(Qt::NoBrush);
}

void drawPlay(QPainter& p, const QColor& color) {
    // A film frame with sprocket holes and a play triangle.
    QRectF film(17.5, 17.5, 29, 21);
    QPainterPath filmPath;
    filmPath.addRoundedRect(film, 2, 2);
    p.fillPath(filmPath, color);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 5; ++i) {
        // With the film's left edge at 17.5, the holes start at 19.5 and the fifth at 41.9. That
        // one ends at 44.5, so the margin is 2 units on both sides.
        double x = film.left() + 2 + i * 5.6;
        p.drawRect(QRectF(x, film.top() + 1.5, 2.6, 2));
        p.drawRect(QRectF(x, film.bottom() - 3.5, 2.6, 2));
    }
    QPolygonF triangle;
    // The triangle is placed relative to the film's centre, 3.5 units to the left and 5 to the
    // right, so it moves along if the film does.
    const QPointF c = film.center();
    triangle << QPointF(c.x() - 3.5, c.y() - 5) << QPointF(c.x() + 5, c.y())
             << QPointF(c.x() - 3.5, c.y() + 5);
    p.drawPolygon(triangle);
    p.setBrush(Qt::NoBrush);
}

void drawLines(QPainter& p, const QColor& color) {
    p.setPen(QPen(tint(color, 0.25), 2, Qt::SolidLine, Qt::RoundCap));
    // The uneven lengths make the strokes read as a paragraph. The round caps add 1 unit at each
    // end, so the longest stroke covers 17 to 45.
    const double widths[] = {26, 22, 26, 16, 24};
    for (int i = 0; i < 5; ++i) {
        // The rows lie from y 18 to 36. With a pen 2 wide the last one ends at 37, clear of the
        // label tag, which starts at 41.
        double y = 18 + i * 4.5;
        p.drawLine(QLineF(18, y, 18 + widths[i], y));
    }
}

// The fills come first and the lines last, since a later fill would cover half of each line it
// touches.
void drawGrid(QPainter& p, const QColor& color) {
    QRectF table(17.5, 17.5, 29, 20);
    p.fillRect(table, tint(color, 0.85));
    p.fillRect(QRectF(table.left(), table.top(), table.width(), 5), tint(color, 0.45));
    p.setPen(QPen(color, 1));
    p.drawRect(table);
    for (int i = 1; i < 3; ++i) {
        double x = table.left() + i * table.width() / 3;
        p.drawLine(QLineF(x, table.top(), x, table.bottom()));
    }
    for (int i = 1; i < 4; ++i) {
        // The first of the three lines, at 22.5, is the lower edge of the darker heading band,
        // which is 5 units high. Changing the step here means changing that band too.
        double y = table.top() + i * 5;
        p.drawLine(QLineF(table.left(), y, table.right(), y));
    }
}

void drawSlide(QPainter& p, const QColor& color) {
    QRectF slide(17.5, 17.5, 29, 20);
    p.fillRect(slide, tint(color, 0.85));
    // drawRect also fills with the current brush; the slide keeps its pale fill because no brush
    // has been set at this point.
    p.setPen(QPen(color, 1));
    p.drawRect(slide);
    // A pie chart and two bullet lines.
    p.setPen(Qt::NoPen);
    p.setBrush(tint(color, 0.4));
    const QRectF pie(20.5, 21, 13, 13);
    p.drawEllipse(pie);
    p.setBrush(color);
    // drawPie counts in sixteenths of a degree, anticlockwise from three o'clock. The slice starts
    // at twelve o'clock and covers 110 degrees towards the left.
    p.drawPie(pie, 90 * 16, 110 * 16);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QLineF(37, 24, 43, 24));
    p.drawLine(QLineF(37, 29, 43, 29));
}

// The brush must be empty, because drawPath would otherwise fill the open strokes as if their ends
// were joined. Round caps and joins soften the ends and corners of the wide pen.
void drawStroked(QPainter& p, const QColor& color, const QPainterPath& path) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// Each moveTo starts a separate stroke, so the two angle brackets and the slash are not connected,
// yet one call draws them together.
void drawTags(QPainter& p, const QColor& color) {
    QPainterPath path;
    path.moveTo(24, 21);
    path.lineTo(18.5, 27.5);
    path.lineTo(24, 34);
    path.moveTo(40, 21);
    path.lineTo(45.5, 27.5);
    path.lineTo(40, 34);
    path.moveTo(34.5, 19);
    path.lineTo(29.5, 36);
    drawStroked(p, color, path);
}

// The braces mirror each other around x 32: each x on the right is 64 minus its partner on the
// left, such as 20.5 and 43.5. A change to one side needs the same change on the other.
void drawBraces(QPainter& p, const QColor& color) {
    QPainterPath path;
    // Left brace.
    path.moveTo(26, 18.5);
    path.cubicTo(22, 18.5, 23.5, 22.5, 23.5, 24.5);
    path.cubicTo(23.5, 26.5, 22.5, 27.5, 20.5, 27.5);
    path.cubicTo(22.5, 27.5, 23.5, 28.5, 23.5, 30.5);
    path.cubicTo(23.5, 32.5, 22, 36.5, 26, 36.5);
    // Right brace, mirrored.
    path.moveTo(38, 18.5);
    path.cubicTo(42, 18.5, 40.5, 22.5, 40.5, 24.5);
    path.cubicTo(40.5, 26.5, 41.5, 27.5, 43.5, 27.5);
    path.cubicTo(41.5, 27.5, 40.5, 28.5, 40.5, 30.5);
    path.cubicTo(40.5, 32.5, 42, 36.5, 38, 36.5);
    drawStroked(p, color, path);
    // drawStroked leaves a wide pen and no brush, so both are set anew before the dots can be
    // filled without an outline.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (double x : {28.5, 32.0, 35.5}) p.drawEllipse(QPointF(x, 27.5), 1.3, 1.3);
    p.setBrush(Qt::NoBrush);
}

void drawGear(QPainter& p, const QColor& color) {
    const QPointF c(32, 27.5);
    // With 8 teeth a sector is 45 degrees, and a step is a fraction of it. The outer points at
    // -0.12 and 0.12 lie 10.8 degrees apart; the inner ones at -0.32 and 0.32 form the tooth's
    // foot.
    const int teeth = 8;
    const double outer = 10, inner = 7.6;
    QPainterPath gear;
    for (int i = 0; i < teeth; ++i) {
        // Each tooth spans a quarter of its sector at the rim.
        for (double step : {-0.32, -0.12, 0.12, 0.32}) {
            // Comparing doubles for equality works here because the loop yields the very literals
            // that are compared, with no arithmetic in between.
            double r = (step == -0.32 || step == 0.32) ? inner : outer;
            QLineF ray(c, c + QPointF(r, 0));
            // setAngle keeps the ray's length and swings its end point around the centre, so the
            // radius chosen above survives. Tooth 1 at step 0.12 lies at 45 * 1.12 = 50.4 degrees.
            ray.setAngle(360.0 / teeth * (i + step));
            if (i == 0 && step == -0.32)
                gear.moveTo(ray.p2());
            else
                gear.lineTo(ray.p2());
        }
    }
    gear.closeSubpath();
    // The circle lies wholly inside the gear, so the odd-even rule counts it as outside and leaves
    // the axle hole open, with the paper showing through.
    gear.addEllipse(c, 3.2, 3.2);
    gear.setFillRule(Qt::OddEvenFill);
    p.fillPath(gear, color);
}

void drawZipper(QPainter& p, const QColor& color) {
    // Teeth down the middle of the sheet, alternating sides, ending in a pull tab.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // This is the seam: teeth with an even index lie left of it, from 25.5 to 29, and odd ones
    // right of it, up to 32.5. They stay clear of the fold, which begins at 40.5.
    const double x = 29;
    for (int i = 0; i < 6; ++i) {
        // The teeth start at y 5 to 25, and the last ends at 27.2, just above the pull tab at 29.
        // More teeth would run into the tab.
        double y = 5 + i * 4;
        p.drawRect(QRectF(i % 2 ? x : x - 3.5, y, 3.5, 2.2));
    }
    QPainterPath tab;
    tab.addRoundedRect(QRectF(x - 3.5, 29, 7, 9), 1.5, 1.5);
    // This rectangle inside the tab becomes a hole under the odd-even rule.
    tab.addRect(QRectF(x - 1.5, 33, 3, 3));
    tab.setFillRule(Qt::OddEvenFill);
    p.drawPath(tab);
    p.setBrush(Qt::NoBrush);
}

void drawCylinder(QPainter& p, const QColor& color) {
    const double left = 21, right = 43, top = 18, bottom = 36, rim = 3.2;
    const double cx = (left + right) / 2, rx = (right - left) / 2;
    QPainterPath body;
    body.moveTo(left, top + rim);
    body.lineTo(left, bottom - rim);
    // arcTo takes whole degrees, unlike drawArc below. Starting at 180 and sweeping 180
    // anticlockwise follows the lower half of the ellipse from left to right, and it begins
    // exactly where the left side ended, at height bottom - rim.
    body.arcTo(QRectF(left, bottom - 2 * rim, right - left, 2 * rim), 180, 180);
    body.lineTo(right, top + rim);
    body.arcTo(QRectF(left, top, right - left, 2 * rim), 0, 180);
    body.closeSubpath();
    p.fillPath(body, color);
    p.setPen(QPen(tint(color, 0.7), 1.2));
    p.setBrush(Qt::NoBrush);
    for (double y : {top + 6.5, top + 12.5}) {
        // The start and the sweep are both 180 degrees in sixteenths, which gives the lower half
        // of an ellipse, the visible front of a ring around the cylinder.
        p.drawArc(QRectF(left, y - rim, right - left, 2 * rim), 180 * 16, 180 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(tint(color, 0.45));
    // The lid is 0.6 smaller than the body's top in both radii, so a thin rim of the full colour
    // remains around it.
    p.drawEllipse(QPointF(cx, top + rim), rx - 0.6, rim - 0.6);
    p.setBrush(Qt::NoBrush);
}

// Whichever glyph is drawn, the pen may be left changed while the brush ends up empty. Later
// drawing must therefore set its own pen.
void drawGlyph(QPainter& p, Glyph glyph, const QColor& color) {
    switch (glyph) {
        case Glyph::None:
            return;
        case Glyph::Picture:
            return drawPicture(p, color);
        case Glyph::Note:
            return drawNote(p, color);
        case Glyph::Play:
            return drawPlay(p, color);
        case Glyph::Lines:
            return drawLines(p, color);
        case Glyph::Grid:
            return drawGrid(p, color);
        case Glyph::Slide:
            return drawSlide(p, color);
        case Glyph::Tags:
            return drawTags(p, color);
        case Glyph::Braces:
            return drawBraces(p, color);
        case Glyph::Gear:
            return drawGear(p, color);
        case Glyph::Zipper:
            return drawZipper(p, color);
        case Glyph::Cylinder:
            return drawCylinder(p, color);
    }
}

// The label is drawn last so that its tag lies on top of the sheet's edge.
QImage drawFileIcon(const TypeArt& art) {
    QImage image = blankImage();
    QPainter p(&image);
    prepare(p);
    const QColor color = familyColor(art.family);
    drawSheet(p, art.family == Family::Generic ? color : color.lighter(140));
    drawGlyph(p, art.glyph, color);
    if (*art.label) drawLabel(p, color, QString::fromUtf8(art.label));
    // Painting is finished before the image is handed back, so no painter is still active on it
    // when the caller takes it over.
    p.end();
    return image;
}

// The parts are painted from back to front: rear panel, paper, front panel. The rear panel's
// square lower corners need no rounding because the front panel, from y 23 to 54, covers them.
QImage drawFolderIcon() {
    QImage image = blankImage();
    QPainter p(&image);
    prepare(p);
    const QColor back(0xe0, 0xa2, 0x2a), front(0xf7, 0xc4, 0x4c);
    // The back panel with its tab.
    QPainterPath rear;
    rear.moveTo(6, 15);
    rear.quadTo(6, 11, 10, 11);
    rear.lineTo(23, 11);
    rear.quadTo(25.5, 11, 27, 13);
    rear.lineTo(29, 15.5);
    rear.lineTo(54, 15.5);
    rear.quadTo(58, 15.5, 58, 19.5);
    rear.lineTo(58, 50);
    rear.lineTo(6, 50);
    rear.closeSubpath();
    p.save();
    p.translate(0, 1);
    p.fillPath(rear, QColor(0, 0, 0, 40));
    p.restore();
    p.fillPath(rear, back);
    // A sheet of paper peeking out.
    p.fillRect(QRectF(10, 19, 44, 20), QColor(0xfd, 0xfd, 0xfd));
    // The front panel.
    QPainterPath facing;
    facing.addRoundedRect(QRectF(4, 23, 56, 31), 3.5, 3.5);
    p.save();
    p.translate(0, 1);
    p.fillPath(facing, QColor(0, 0, 0, 45));
    p.restore();
    p.fillPath(facing, front);
    p.setPen(QPen(QColor(255, 255, 255, 110), 1));
    // A translucent white line just under the top edge works as a highlight; the darker outline is
    // drawn after it.
    p.drawLine(QLineF(7, 24.5, 57, 24.5));
    p.setPen(QPen(back.darker(110), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(facing);
    p.end();
    return image;
}

// The disc reaches from 5 to 59 and its shadow, one unit lower, to 60, so both fit on the canvas.
// The colour is the one thing that differs between the back images.
QImage drawBackIcon(const QColor& color) {
    QImage image = blankImage();
    QPainter p(&image);
    prepare(p);
    const QPointF c(32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(c + QPointF(0, 1), 27, 27);
    p.setBrush(color);
    p.drawEllipse(c, 27, 27);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color.darker(120), 1));
    p.drawEllipse(c, 27, 27);
    // An arrow pointing left.
    QPainterPath arrow;
    // Shaft and head are separate strokes. The shaft ends at 20, one unit before the tip at 19,
    // and the wide round pen merges the two.
    arrow.moveTo(45, 32);
    arrow.lineTo(20, 32);
    arrow.moveTo(30, 21);
    arrow.lineTo(19, 32);
    arrow.lineTo(30, 43);
    p.setPen(QPen(Qt::white, 5.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrow);
    p.end();
    return image;
}

// A linear search that matches the exact spelling, upper and lower case included. The pointer
// leads into the static table and stays valid for the whole run; null means that the name has no
// entry.
const TypeArt* artFor(const std::string& typeName) {
    for (const TypeArt& art : kTypeArt) {
        if (typeName == art.typeName) return &art;
    }
    return nullptr;
}

// The path uses forward slashes and is relative to the output folder. contactSheet takes its
// captions from it.
struct NamedImage {
    QString relativePath;
    QImage image;
};

// The order of the result is the order of the files written and of the cells on the contact sheet:
// first the type names as the classifier lists them, then the folder and the two back images.
std::vector<NamedImage> drawAll() {
    const QString quarvel = QStringLiteral("Library/Application Support/Quarvel/images/");
    const QString mirabin = QStringLiteral("Library/Application Support/Mirabin/images/");
    std::vector<NamedImage> images;
    for (const std::string& name : allFileTypeNames()) {
        const TypeArt* art = artFor(name);
        const std::string upper = QString::fromStdString(name).toUpper().toStdString();
        // The fallback borrows from name and upper, so both must live until drawFileIcon has
        // returned. It is built on each round, even when the table has an entry.
        const TypeArt fallback{name.c_str(), Family::Generic, Glyph::None, upper.c_str()};
        // A missing entry gives a warning but does not change the exit status, since a usable
        // image is still produced.
        if (!art) {
            std::fprintf(stderr, "make-icons: no artwork for \"%s\", drawing a plain sheet\n",
                         name.c_str());
        }
        images.push_back(
            {quarvel + QString::fromStdString(name) + ".png", drawFileIcon(art ? *art : fallback)});
    }
    images.push_back({quarvel + "folder.png", drawFolderIcon()});
    images.push_back({quarvel + "Back.png", drawBackIcon(QColor(0x1f, 0x6f, 0xd1))});
    images.push_back({mirabin + "Back.png", drawBackIcon(QColor(0xe8, 0x71, 0x0a))});
    return images;
}

bool writePNG(const QImage& image, const QString& path) {
    // The folders are made first because saving does not create them. Existing folders count as
    // success.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // Quality 0 asks for the strongest compression; the image itself is lossless either way.
    return image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG", 0);
}

// Each image at its real size, for judging legibility, and doubled pixel for pixel, for judging
// detail.
QImage contactSheet(const std::vector<NamedImage>& images) {
    const int columns = 4, cellWidth = 230, cellHeight = 160;
    // Adding columns - 1 rounds up, so a last row that is not full still gets its space: 10 images
    // give 13 / 4 = 3 rows.
    const int rows = static_cast<int>((images.size() + columns - 1) / columns);
    QImage sheet(columns * cellWidth, rows * cellHeight, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    prepare(p);
    p.setFont(labelFont(12, false));
    for (size_t i = 0; i < images.size(); ++i) {
        const int x = static_cast<int>(i % columns) * cellWidth;
        const int y = static_cast<int>(i / columns) * cellHeight;
        p.setPen(QColor(0xe4, 0xe4, 0xe4));
        // The half-unit offset and the size less 1 put the cell's border on whole pixels and
        // inside its own cell.
        p.drawRect(QRectF(x + 0.5, y + 0.5, cellWidth - 1, cellHeight - 1));
        const QImage& image = images[i].image;
        // The small image is centred beside the doubled one: it covers 40 to 104 of the cell's
        // height and the doubled one 8 to 136, both around 72. The caption starts below them at
        // 138.
        p.drawImage(QPointF(x + 14, y + 8 + kSide / 2.0), image);
        p.drawImage(
            QPointF(x + 28 + kSide, y + 8),
            image.scaled(2 * kSide, 2 * kSide, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        // Name the image by its file, and by its folder where two files share a name.
        QString name = images[i].relativePath.section('/', -1);
        if (images[i].relativePath.contains("Mirabin")) name = "Mirabin/" + name;
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.drawText(QRectF(x, y + 138, cellWidth, 20), Qt::AlignCenter, name);
    }
    p.end();
    return sheet;
}

// The value 2 tells a wrong command line from the 1 that main returns when a file cannot be
// written.
int usage() {
    std::fprintf(stderr, "usage: make-icons [--sheet FILE.png] OUTDIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A build tool: draw without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts need a running QGuiApplication, and it reads the platform setting when it is
    // constructed, so the line above must come first.
    QGuiApplication app(argc, argv);

    QStringList args = QCoreApplication::arguments();
    // The first entry is the program's own name.
    args.removeFirst();
    QString sheetPath;
    if (!args.isEmpty() && args.first() == "--sheet") {
        // This covers --sheet with nothing after it. When the file is given but the output folder
        // is not, the list is empty after mid(2) and the next check catches it.
        if (args.size() < 2) return usage();
        sheetPath = args.at(1);
        args = args.mid(2);
    }
    if (args.size() != 1 || args.first().startsWith("--")) return usage();
    const QString outDir = args.first();

    // QFontInfo tells which family Qt really picked. A substitute changes the look and the widths
    // of the labels, but the run goes on.
    if (QFontInfo(QFont(kFontFamily)).family() != kFontFamily) {
        std::fprintf(stderr, "make-icons: font \"%s\" is not installed; labels use \"%s\"\n",
                     kFontFamily, qPrintable(QFontInfo(QFont(kFontFamily)).family()));
    }

    const std::vector<NamedImage> images = drawAll();
    bool ok = true;
    for (const NamedImage& named : images) {
        const QString path = outDir + '/' + named.relativePath;
        // A failed file does not stop the loop, so one run reports each path that cannot be
        // written, and the status at the end still shows the failure.
        if (!writePNG(named.image, path)) {
            std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    // The sheet is composed just when a path was given. That path is used as it stands, not placed
    // under the output folder, and its own folder must exist already.
    if (!sheetPath.isEmpty() && !contactSheet(images).save(sheetPath, "PNG")) {
        std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(sheetPath));
        ok = false;
    }
    return ok ? 0 : 1;
}
