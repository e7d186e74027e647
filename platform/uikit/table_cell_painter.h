#pragma once
// How a table draws a cell, and how tall a row must be for what the cell shows. The table view
// paints every cell on screen here, and a data source that sizes its rows asks here, so that
// the height it gives is the height the lines are drawn in: change the look here and both
// follow.
//
// A cell in its row: the accessory at the right end, the image at the left, and between them
// the lines of text, centred in the row and at least kPadding from its top and bottom when the
// row has the height heightForCell gives. The lines are the text label, then the detail text
// (in the value styles it stands at the right end of the first line instead), then the
// summary, wrapped onto at most summaryLines() lines: each of its paragraphs that those lines
// reach starts a line of its own, the lines left over go to the paragraphs that wrap, and a
// paragraph that does not fit its lines ends in an ellipsis. So at any width a row shows
// whole lines, elided where they must be, and never loses a paragraph to the wrapping of
// another.
//
// Kinds of cells differ in their accessory and their lines: a new kind (a switch, a button)
// adds its accessory to the table of accessories in the source, or its lines to textLines.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;
class UITableViewCell;

namespace uikit {

// One line of text where the painter draws it.
struct CellTextLine {
    QString text;  // as drawn: elided to fit
    QFont font;
    QColor color;
    QRectF rect;
    Qt::Alignment alignment;
};

// Where the parts of a cell go in a row.
struct CellLayout {
    QRectF image;                     // empty without an image
    std::vector<CellTextLine> lines;  // top to bottom
    CellTextLine sideDetail;          // the value styles' detail text; empty rect without one
};

class TableCellPainter {
  public:
    static constexpr double kRowHeight = 44;  // the least a row is given
    static constexpr double kPadding = 8;     // above the first line and below the last
    static constexpr double kLineGap = 2;     // between two lines
    static constexpr double kMargin = 15;     // from the row's left and right edges
    static constexpr int kMaximumSummaryLines = 1000;
    static constexpr double kSwitchWidth = 51;  // the switch accessory
    static constexpr double kSwitchHeight = 31;

    // The height of a row that shows the cell's lines in full with the padding around them;
    // never less than kRowHeight. Depends on which texts are set, their fonts and the number
    // of summary lines, not on the width.
    static double heightForCell(const UITableViewCell& cell);
    // Where the image and lines of the cell go in `row`.
    static CellLayout layOut(const UITableViewCell& cell, const QRectF& row);
    // Paints the cell in `row`: the background (grey when highlighted), accessory, image, lines
    // and, when `separator`, the line under the row.
    static void paint(QPainter& painter, const QRectF& row, const UITableViewCell& cell,
                      bool highlighted, bool separator);
    // Whether `point` (in the coordinates of `row`) falls on the cell's detail button, whose tap
    // area is the row's right end, kRowHeight wide.
    static bool isOnDetailButton(const UITableViewCell& cell, const QRectF& row, QPointF point);
    // Whether `point` (in the coordinates of `row`) falls on the cell's switch, whose tap area
    // is the row's right end from a little before the switch.
    static bool isOnSwitch(const UITableViewCell& cell, const QRectF& row, QPointF point);
    // Whether the cell shows a detail button at all.
    static bool hasDetailButton(const UITableViewCell& cell);
};

}  // namespace uikit
