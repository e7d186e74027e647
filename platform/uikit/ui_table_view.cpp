/*
 * Shows a scrolling list of sections and rows whose contents come from a data source and a
 * delegate, both asked by messages through the runtime. A change merely marks the layout as stale;
 * the next paint or query asks again, fits cells to the rows on screen and recycles those that
 * left. The Qt widget turns mouse and keyboard events into taps, selection moves and scrolling,
 * and the private state carries them out. Widget and table point at each other and either may go
 * first, so both sides check. Messages can call back into the table, which is why flags guard the
 * layout and the cell update.
 */
#include "platform/uikit/ui_table_view.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/table_cell_painter.h"
#include "platform/uikit/table_layout.h"
#include "platform/uikit/ui_window.h"

namespace {

// This and the selector functions below look their selector up once, on first use, and keep it.
SEL numberOfSectionsSel() {
    static SEL s = selector<"numberOfSectionsInTableView:">();
    return s;
}
SEL numberOfRowsSel() {
    static SEL s = selector<"tableView:numberOfRowsInSection:">();
    return s;
}
SEL cellForRowSel() {
    static SEL s = selector<"tableView:cellForRowAtIndexPath:">();
    return s;
}
SEL titleForHeaderSel() {
    static SEL s = selector<"tableView:titleForHeaderInSection:">();
    return s;
}
SEL titleForFooterSel() {
    static SEL s = selector<"tableView:titleForFooterInSection:">();
    return s;
}
SEL heightForRowSel() {
    static SEL s = selector<"tableView:heightForRowAtIndexPath:">();
    return s;
}
SEL didSelectRowSel() {
    static SEL s = selector<"tableView:didSelectRowAtIndexPath:">();
    return s;
}
SEL accessoryTappedSel() {
    static SEL s = selector<"tableView:accessoryButtonTappedForRowWithIndexPath:">();
    return s;
}
SEL willDisplayCellSel() {
    static SEL s = selector<"tableView:willDisplayCell:forRowAtIndexPath:">();
    return s;
}

constexpr int kDragDistance = 8;  // a press that moves further scrolls instead of tapping
// The limit holds for one reuse identifier; a cell beyond it is let go.
constexpr size_t kMaximumPooledCells = 64;
constexpr double kMargin = uikit::TableCellPainter::kMargin;

using uikit::TableRow;

// Null or an object that is not an index path gives nothing. The numbers are not checked against
// the layout: a caller that needs an existing row asks layout.contains as well.
std::optional<TableRow> keyOf(const id& indexPath) {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    if (!path) return std::nullopt;
    return TableRow{path->section(), path->row()};
}

// A grouped section's footer: grey text under its rows, wrapped to the table's width.
QFont footerFont() { return uikit::systemFont(13); }

// Kept at zero or above, since a table that has no size yet is narrower than its two margins.
double footerTextWidth(int tableWidth) { return std::max(0.0, tableWidth - 2 * kMargin); }

// The height given to boundingRect is just a bound too large to reach, so that the wrapped text is
// measured in full. Without a usable width the answer is 0, and resizeEvent has the texts measured
// again once the width differs.
double footerTextHeight(const std::string& text, int tableWidth) {
    const int width = int(footerTextWidth(tableWidth));
    if (text.empty() || width <= 0) return 0;
    return QFontMetrics(footerFont())
        .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, uikit::toQString(text))
        .height();
}

QRectF toQRectF(const CGRect& rect) {
    return QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

}  // namespace

class UITableViewWidget;

// The table's state and the work on it. The UITableView owns it, and the widget holds a plain
// pointer to it that the table's destructor clears.
struct UITableView::Private {
    UITableView* self = nullptr;
    // Becomes null by itself when Qt deletes the widget before the table goes, so it is tested
    // before use.
    QPointer<UITableViewWidget> widget;
    int64_t style = UITableViewStylePlain;
    // Held weakly, as is the delegate: the table does not keep them alive. They are locked for the
    // time of a call, and a data source that is gone leaves the table empty.
    std::weak_ptr<objc_object> dataSource;
    std::weak_ptr<objc_object> delegate;
    double rowHeight = 44;

    uikit::TableLayout layout;
    // False from invalidate until the next ensureLayout. Code that needs up-to-date geometry calls
    // ensureLayout first.
    bool layoutValid = false;
    int layoutWidth = -1;  // the width footers were measured for; -1 without footers
    // Set while the data source and delegate are being asked. If they query the table meanwhile,
    // the nested ensureLayout returns at once and the earlier layout answers.
    bool layingOut = false;
    // Set while updateVisibleCells runs: it stops a second run inside the first and keeps
    // cellContentChanged quiet.
    bool updatingCells = false;

    // The cells of the rows on screen, attached to this table. The map orders them by section and
    // then row, so walking it goes from top to bottom.
    std::map<TableRow, std::shared_ptr<UITableViewCell>> visible;
    // Detached cells by reuse identifier, waiting for dequeueReusableCellWithIdentifier.
    std::unordered_map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> pool;
    // Need not be on screen. It is dropped by reloadData, or by ensureLayout when the row no
    // longer exists.
    std::optional<TableRow> selected;
    std::optional<TableRow> pressed;  // drawn highlighted while the mouse is down on it

    // Null while no shared_ptr owns the table, as during its constructor and destructor.
    id selfId() const { return self->weak_from_this().lock(); }

    int viewWidth() const;
    int viewHeight() const;
    double scrollOffset() const;
    void setScrollOffset(double offset);
    void updateScrollRange();

    // Asks the data source and delegate again when something changed since the last time.
    void ensureLayout();
    // Asks nothing yet. The cells go to the pool so that the data source can take them again for
    // the new rows. The selection stays, and ensureLayout checks whether its row still exists.
    void invalidate() {
        layoutValid = false;
        for (auto& [key, cell] : visible) recycle(cell);
        visible.clear();
    }

    // In the table's coordinates: the content scrolled.
    QRectF rowRect(const TableRow& key) const {
        return toQRectF(layout.rectForRow(key, viewWidth(), scrollOffset()));
    }
    std::optional<TableRow> rowAtPoint(QPointF point) const {
        return layout.rowAtPoint(CGPointMake(point.x(), point.y()), viewWidth(), scrollOffset());
    }
    // Must come in ascending order, because updateVisibleCells looks rows up in it by binary
    // search.
    std::vector<TableRow> visibleKeys() const {
        return layout.visibleRows(scrollOffset(), viewHeight());
    }

    std::shared_ptr<UITableViewCell> makeCell(const TableRow& key);
    void recycle(const std::shared_ptr<UITableViewCell>& cell);
    void updateVisibleCells();
    void select(const std::optional<TableRow>& key);

    void paint(QPainter& painter, const QRect& clip);
    void paintSections(QPainter& painter);
    void tap(QPoint point);
    // What a tap on the row does: selects it, then tells the delegate.
    void activate(const TableRow& key);
    // What a tap on the row's detail button does.
    void tapDetailButton(const TableRow& key);
    // Selects the row without telling the delegate and scrolls it into view.
    void moveSelectionTo(const TableRow& key);
    // The keys of a focused table; false for a key it leaves to others.
    bool keyPressed(const QKeyEvent& event);
};

// The scrolling widget that draws the rows. Mouse events sent straight to it (as well as to its
// viewport) are taps.
class UITableViewWidget : public QAbstractScrollArea {
  public:
    UITableView::Private* table = nullptr;  // cleared when the table goes

    UITableViewWidget() {
        // The scroll bars are never shown, but the vertical one still holds the scroll offset and
        // its range, and the rest of the code reads the position from it.
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setSingleStep(22);
        // Qt no longer clears the viewport before a paint, so painting has to fill the whole
        // exposed area, also when the table is gone.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        // Scrolling is drawn by the table; a thin indicator shows the position.
        indicatorTimer_.setSingleShot(true);
        indicatorTimer_.setInterval(700);
        // The indicator is painted while this timer runs, so one more repaint at its end takes it
        // away.
        QObject::connect(&indicatorTimer_, &QTimer::timeout, viewport(),
                         [this] { viewport()->update(); });
    }

  protected:
    // The base class does not act on mouse events sent to the widget itself, so they are passed to
    // the handlers here. A double click that comes this way counts as another press, so its
    // release taps again.
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                mousePressEvent(static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseButtonRelease:
                mouseReleaseEvent(static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseMove:
                mouseMoveEvent(static_cast<QMouseEvent*>(event));
                return true;
            default:
                return QAbstractScrollArea::event(event);
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        if (!table) {
            painter.fillRect(event->rect(), Qt::white);
            return;
        }
        table->paint(painter, event->rect());
        // Drawn after the rows, so that it lies over them.
        if (indicatorTimer_.isActive()) paintIndicator(painter);
        // A focused table with no row selected shows its focus around its edge.
        if (hasFocus() && !table->selected) {
            painter.setPen(QPen(uikit::tintColor(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        if (!table) return;
        // Footer texts wrap to the width: measure them again. Nothing else depends on it.
        if (table->layoutValid && table->layoutWidth >= 0 && table->layoutWidth != width())
            table->invalidate();
        // A new height changes how far the table can scroll even when the layout stays as it was.
        // If the layout was dropped above, laying it out again sets the range once more.
        table->updateScrollRange();
        table->updateVisibleCells();
    }

    // The base class would shift the pixels already drawn; here the cells are matched to the new
    // offset and the whole viewport is painted again.
    void scrollContentsBy(int, int) override {
        indicatorTimer_.start();
        if (table) table->updateVisibleCells();
        viewport()->update();
    }

    void keyPressEvent(QKeyEvent* event) override {
        // An ignored key goes on to the parent widget.
        if (!table || !table->keyPressed(*event)) event->ignore();
    }

    // Focus that comes by keyboard lands on a row, so that it shows.
    void focusInEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        // A click chooses its own row, and a window or popup that gives the focus back should not
        // select anything.
        if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
            selectARow();
        viewport()->update();
    }

    // Tab that finds no other widget to go to leaves the focus here, where the window put it
    // when it opened: it lands on a row all the same.
    bool focusNextPrevChild(bool next) override {
        const bool moved = QAbstractScrollArea::focusNextPrevChild(next);
        if (hasFocus()) selectARow();
        return moved;
    }

    void focusOutEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusOutEvent(event);
        viewport()->update();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !table) return;
        pressPosition_ = event->position().toPoint();
        // A drag is worked out from the offset at the press, not from one move to the next, so
        // rounding cannot add up.
        pressOffset_ = verticalScrollBar()->value();
        dragging_ = false;
        mouseDown_ = true;
        // None when the press is not on a row; this drives the highlight alone, not which row gets
        // tapped.
        table->pressed = table->rowAtPoint(event->position());
        viewport()->update();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!mouseDown_ || !table) return;
        const QPoint delta = event->position().toPoint() - pressPosition_;
        // The distance is the sum of both directions: 5 across and 4 down make 9, which is more
        // than 8 and starts a drag. From then on the press remains a drag, even if the mouse
        // returns to where it began.
        if (!dragging_ && delta.manhattanLength() > kDragDistance) {
            dragging_ = true;
            table->pressed.reset();
        }
        // Moving up by 30 from a press at offset 100 gives 100 - (-30) = 130. The scroll bar keeps
        // the value within its range.
        if (dragging_) verticalScrollBar()->setValue(pressOffset_ - delta.y());
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release whose press did not arrive here is not a tap.
        if (event->button() != Qt::LeftButton || !mouseDown_) return;
        mouseDown_ = false;
        if (!table) return;
        // The press is fully cleared before the tap is handled, since handling it may destroy the
        // table. The tapped row is the one under the release, not under the press.
        table->pressed.reset();
        viewport()->update();
        if (!dragging_) table->tap(event->position().toPoint());
        // The table may be gone now.
    }

  private:
    // The first row, when none is selected, so that the focus shows on a row.
    void selectARow() {
        if (!table || table->selected) return;
        table->ensureLayout();
        if (auto first = table->layout.firstRow()) table->moveSelectionTo(*first);
    }

    void paintIndicator(QPainter& painter) {
        const double content = table->layout.contentHeight();
        const int height = viewport()->height();
        // Content that fits needs no indicator, and leaving here also keeps the divisor below
        // above zero.
        if (content <= height || height <= 0) return;
        // With 2000 of content in a height of 500 the length is 500 * 500 / 2000 = 125. Scrolled
        // to 750, half of the 1500 possible, its top is at 375 / 2 = 187.5. Very long content
        // still gets a length of 36.
        const double length = std::max(36.0, height * height / content);
        const double top = (height - length) * table->scrollOffset() / (content - height);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 90));
        painter.drawRoundedRect(QRectF(viewport()->width() - 6, top + 2, 3, length - 4), 1.5, 1.5);
    }

    QPoint pressPosition_;
    int pressOffset_ = 0;
    bool dragging_ = false;
    bool mouseDown_ = false;
    QTimer indicatorTimer_;
};

// ---- Private

int UITableView::Private::viewWidth() const { return widget ? widget->width() : 0; }

int UITableView::Private::viewHeight() const { return widget ? widget->height() : 0; }

// The scroll bar counts in whole numbers, so the offset has no fraction.
double UITableView::Private::scrollOffset() const {
    return widget ? widget->verticalScrollBar()->value() : 0;
}

void UITableView::Private::setScrollOffset(double offset) {
    if (!widget) return;
    // The range must fit the current content first, or the scroll bar would limit the new offset
    // by an old range.
    ensureLayout();
    widget->verticalScrollBar()->setValue(int(std::lround(offset)));
}

void UITableView::Private::updateScrollRange() {
    if (!widget) return;
    QScrollBar* bar = widget->verticalScrollBar();
    // Rounded up so that a last fraction of a point can be reached: content of 1000.5 in a height
    // of 400 scrolls to 1001 - 400 = 601.
    const int maximum = std::max(0, int(std::ceil(layout.contentHeight())) - viewHeight());
    bar->setPageStep(std::max(1, viewHeight()));
    // A smaller range can move the offset, and that comes back through scrollContentsBy into
    // updateVisibleCells before this call returns.
    bar->setRange(0, maximum);
}

// Gathers the counts, titles, footers and row heights in one pass into local lists and replaces
// the layout at the end. When the delegate gives row heights it is asked for every row, on screen
// or not, so a reload of a long table costs a message per row.
void UITableView::Private::ensureLayout() {
    if (layoutValid || layingOut) return;
    layingOut = true;
    id me = selfId();
    id source = dataSource.lock();
    std::vector<uikit::TableSectionContent> sections;
    std::vector<uikit::TableSectionFooter> footerTexts;
    if (source) {
        // A data source that does not answer the section count has one section. Negative counts
        // are raised to 0 before they are used as sizes.
        int64_t count = 1;
        if (respondsToSelector(source, numberOfSectionsSel()))
            count = std::max<int64_t>(0, msgSend<int64_t>(source, numberOfSectionsSel(), me));
        const bool titles = respondsToSelector(source, titleForHeaderSel());
        const bool footers =
            style == UITableViewStyleGrouped && respondsToSelector(source, titleForFooterSel());
        const bool rows = respondsToSelector(source, numberOfRowsSel());
        id heights = delegate.lock();
        // Null from here on means that no heights are asked for: rowHeights stays empty, and the
        // layout is given the table's rowHeight.
        if (heights && !respondsToSelector(heights, heightForRowSel())) heights = nullptr;
        sections.resize(size_t(count));
        if (footers) footerTexts.reserve(size_t(count));
        for (int64_t s = 0; s < count; ++s) {
            uikit::TableSectionContent& section = sections[size_t(s)];
            if (rows)
                section.rows =
                    std::max<int64_t>(0, msgSend<int64_t>(source, numberOfRowsSel(), me, s));
            if (titles) section.title = msgSend<std::string>(source, titleForHeaderSel(), me, s);
            if (footers) {
                std::string text = msgSend<std::string>(source, titleForFooterSel(), me, s);
                const double height = footerTextHeight(text, viewWidth());
                // Added for a section without footer text too, so that the index in the list
                // remains the section number.
                footerTexts.push_back({std::move(text), height});
            }
            if (heights) {
                section.rowHeights.reserve(size_t(section.rows));
                for (int64_t r = 0; r < section.rows; ++r)
                    section.rowHeights.push_back(msgSend<double>(
                        heights, heightForRowSel(), me, id(std::make_shared<NSIndexPath>(s, r))));
            }
        }
    }
    // Remembers the width only if footers were measured, so that resizeEvent can leave other
    // tables' layouts alone.
    layoutWidth = footerTexts.empty() ? -1 : viewWidth();
    layout = uikit::TableLayout(std::move(sections), rowHeight, style == UITableViewStyleGrouped,
                                std::move(footerTexts));
    // Set before updateScrollRange, which may scroll and so come back here through
    // updateVisibleCells; the layout must count as valid by then.
    layoutValid = true;
    layingOut = false;
    // If row 9 was selected and its section now has 5 rows, the selection is dropped without a
    // message to the delegate.
    if (selected && !layout.contains(*selected)) selected.reset();
    updateScrollRange();
}

std::shared_ptr<UITableViewCell> UITableView::Private::makeCell(const TableRow& key) {
    std::shared_ptr<UITableViewCell> cell;
    id source = dataSource.lock();
    if (source && respondsToSelector(source, cellForRowSel()))
        cell = msgSend<std::shared_ptr<UITableViewCell>>(
            source, cellForRowSel(), selfId(),
            id(std::make_shared<NSIndexPath>(key.first, key.second)));
    // A data source that gives no cell gets an empty row rather than a hole.
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "");
    return cell;
}

void UITableView::Private::recycle(const std::shared_ptr<UITableViewCell>& cell) {
    // Detached first, so that the cell no longer refers to this table when prepareForReuse changes
    // it.
    UITableView::attachCell(*cell, nullptr);
    // A cell without an identifier is not kept for reuse.
    if (cell->reuseIdentifier().empty()) return;
    cell->prepareForReuse();
    auto& pooled = pool[cell->reuseIdentifier()];
    // A data source may have given one cell for two rows. Pooled twice, it could be handed out for
    // two rows at once again.
    if (pooled.size() < kMaximumPooledCells &&
        std::find(pooled.begin(), pooled.end(), cell) == pooled.end())
        pooled.push_back(cell);
}

// Brings `visible` in line with the rows on screen: cells of rows that left are recycled, those
// that stay are moved, and new rows get a cell from the data source.
void UITableView::Private::updateVisibleCells() {
    // The messages sent below can lead back here while the map is being changed; the outer run
    // then finishes the work.
    if (updatingCells || !widget) return;
    updatingCells = true;
    ensureLayout();
    const std::vector<TableRow> keys = visibleKeys();
    // Rows that left the screen give their cells to the pool first, so that the data source can
    // take them again for the rows that came in.
    for (auto it = visible.begin(); it != visible.end();) {
        if (!std::binary_search(keys.begin(), keys.end(), it->first)) {
            // Moved out before the entry is erased: the cell stays alive, and the map no longer
            // holds it when recycle runs.
            auto cell = std::move(it->second);
            it = visible.erase(it);
            recycle(cell);
        } else {
            ++it;
        }
    }
    id del = delegate.lock();
    for (const TableRow& key : keys) {
        auto found = visible.find(key);
        if (found != visible.end()) {
            // A row that stays keeps its cell; just its place in the view changes with the offset.
            found->second->setFrame(uikit::toCGRect(rowRect(key).toRect()));
            continue;
        }
        // The data source runs inside this call and may reload the table, which empties `visible`;
        // an iterator found earlier must not be used after it.
        auto cell = makeCell(key);
        if (!layoutValid || !layout.contains(key)) break;  // the data source reloaded meanwhile
        visible[key] = cell;
        // The cell is attached, marked and placed before the delegate sees it, so that what the
        // delegate sets in willDisplayCell comes last.
        UITableView::attachCell(*cell, self);
        cell->setSelected(selected == key);
        cell->setFrame(uikit::toCGRect(rowRect(key).toRect()));
        if (del && respondsToSelector(del, willDisplayCellSel()))
            msgSend(del, willDisplayCellSel(), selfId(), id(cell),
                    id(std::make_shared<NSIndexPath>(key.first, key.second)));
    }
    updatingCells = false;
}

// Moves the mark from the old row's cell to the new one's. A row off the screen has no cell to
// mark; updateVisibleCells marks it when the row comes into view. The delegate is not told.
void UITableView::Private::select(const std::optional<TableRow>& key) {
    if (selected) {
        if (auto it = visible.find(*selected); it != visible.end()) it->second->setSelected(false);
    }
    selected = key;
    if (selected) {
        if (auto it = visible.find(*selected); it != visible.end()) it->second->setSelected(true);
    }
    if (widget) widget->viewport()->update();
}

// Painted from back to front: the background over the whole clip, the section bands and headers,
// then the rows.
void UITableView::Private::paint(QPainter& painter, const QRect& clip) {
    const bool grouped = style == UITableViewStyleGrouped;
    painter.fillRect(clip, grouped ? uikit::groupedBackgroundColor() : QColor(Qt::white));
    // Setters and reloadData just ask for a repaint, so this is where a stale layout is usually
    // built again and new cells are fetched. It has to come before anything that reads the layout.
    updateVisibleCells();
    paintSections(painter);
    for (const auto& [key, cell] : visible) {
        const QRectF rect = rowRect(key);
        if (!rect.intersects(clip)) continue;
        // A grouped section's band draws the line under its last row.
        const bool last = key.second + 1 == layout.numberOfRows(key.first);
        uikit::TableCellPainter::paint(painter, rect, *cell, selected == key || pressed == key,
                                       !(last && grouped));
    }
}

void UITableView::Private::paintSections(QPainter& painter) {
    const bool grouped = style == UITableViewStyleGrouped;
    const double offset = scrollOffset();
    const int width = viewWidth();
    // Headers, and the white band behind a grouped section's rows.
    for (int64_t s : layout.visibleSections(offset, viewHeight())) {
        const uikit::TableSectionGeometry section = layout.section(s);
        const QString title = uikit::toQString(layout.title(s));
        const double top = section.top - offset;
        if (grouped) {
            const double rowsHeight = section.rowsBottom - section.rowsTop;
            // A section without rows gets no band and no lines, though its title and footer still
            // show.
            if (rowsHeight > 0) {
                const QRectF band(0, section.rowsTop - offset, width, rowsHeight);
                painter.fillRect(band, Qt::white);
                // Both half-point lines lie inside the band, at its upper and lower edges.
                painter.fillRect(QRectF(0, band.top(), width, 0.5), uikit::separatorColor());
                painter.fillRect(QRectF(0, band.bottom() - 0.5, width, 0.5),
                                 uikit::separatorColor());
            }
            if (!title.isEmpty()) {
                QFont font = uikit::systemFont(13);
                painter.setFont(font);
                painter.setPen(QColor(109, 109, 114));
                // The text stands on the bottom of an area that ends 7 points above the header's
                // lower edge.
                const QRectF area(kMargin, top, width - 2 * kMargin, section.header - 7);
                painter.drawText(area, Qt::AlignLeft | Qt::AlignBottom,
                                 QFontMetrics(font).elidedText(title.toUpper(), Qt::ElideRight,
                                                               int(area.width())));
            }
            const std::string& footer = layout.footer(s);
            if (!footer.empty()) {
                painter.setFont(footerFont());
                painter.setPen(QColor(109, 109, 114));
                // Font, width and wrapping match those of footerTextHeight, which gave the footer
                // its room; a change in one place alone would cut the text or leave a gap.
                const QRectF area(
                    kMargin,
                    section.rowsBottom - offset + uikit::TableLayout::kGroupedFooterTextGap,
                    footerTextWidth(width), section.footer);
                painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                 uikit::toQString(footer));
            }
        } else if (section.header > 0) {
            // A plain header scrolls along with its section; it is not held at the top of the
            // view.
            const QRectF area(0, top, width, section.header);
            painter.fillRect(area, QColor(240, 240, 245));
            painter.fillRect(QRectF(0, area.bottom() - 0.5, width, 0.5), uikit::separatorColor());
            QFont font = uikit::systemFont(14, true);
            painter.setFont(font);
            painter.setPen(QColor(51, 51, 51));
            painter.drawText(
                area.adjusted(kMargin, 0, -kMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(title, Qt::ElideRight, width - 2 * int(kMargin)));
        }
    }
}

void UITableView::Private::tap(QPoint point) {
    ensureLayout();
    // A point on a header, a footer or below the last row has no row, and the tap does nothing.
    const auto key = rowAtPoint(point);
    if (!key) return;
    std::shared_ptr<UITableViewCell> cell;
    if (auto it = visible.find(*key); it != visible.end()) cell = it->second;
    // The switch is asked first, then the detail button; a tap elsewhere on the row selects it,
    // also on a row that has a switch.
    if (cell && uikit::TableCellPainter::isOnSwitch(*cell, rowRect(*key), point)) {
        // Flipping may let go of the table; it stays until the tap is handled.
        id keep = selfId();
        cell->toggleSwitch();
        return;
    }
    if (cell && uikit::TableCellPainter::isOnDetailButton(*cell, rowRect(*key), point))
        tapDetailButton(*key);
    else
        activate(*key);
}

// Shared by taps, Return and Space, and activateRowAtIndexPath. A row that is selected already is
// reported to the delegate again.
void UITableView::Private::activate(const TableRow& key) {
    // The delegate may let go of the table; it stays until the tap is handled.
    id keep = selfId();
    select(key);
    // Painted at once rather than at the next turn of the event loop, so that the selection shows
    // before the delegate starts work that may take long.
    if (widget) widget->viewport()->repaint();
    id del = delegate.lock();
    if (del && respondsToSelector(del, didSelectRowSel()))
        msgSend(del, didSelectRowSel(), keep,
                id(std::make_shared<NSIndexPath>(key.first, key.second)));
}

// Leaves the selection as it is and tells the delegate alone.
void UITableView::Private::tapDetailButton(const TableRow& key) {
    id keep = selfId();
    id del = delegate.lock();
    if (del && respondsToSelector(del, accessoryTappedSel()))
        msgSend(del, accessoryTappedSel(), keep,
                id(std::make_shared<NSIndexPath>(key.first, key.second)));
}

void UITableView::Private::moveSelectionTo(const TableRow& key) {
    select(key);
    self->scrollToRowAtIndexPath(std::make_shared<NSIndexPath>(key.first, key.second));
}

bool UITableView::Private::keyPressed(const QKeyEvent& event) {
    ensureLayout();
    // The keypad's Enter carries this modifier; without taking it off, the key would not count as
    // unmodified.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Shift+Return, the Menu key and Shift+F10 stand for the row's detail button, where it has
    // one.
    if ((enter && modifiers == Qt::ShiftModifier) || key == Qt::Key_Menu ||
        (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        if (!selected) return false;
        // The selected row may be scrolled out of view, so the cell is asked for in a way that
        // makes one when there is none on screen.
        auto cell = self->cellForRowAtIndexPath(
            std::make_shared<NSIndexPath>(selected->first, selected->second));
        if (!cell || !uikit::TableCellPainter::hasDetailButton(*cell)) return false;
        tapDetailButton(*selected);
        return true;
    }
    // Combinations such as Ctrl+Down are left to others.
    if (modifiers != Qt::NoModifier) return false;
    // Space presses the selected row as Return does; on a switch both flip it, as a tap on the
    // switch does, rather than selecting the row.
    if (enter || key == Qt::Key_Space) {
        if (!selected) return false;
        auto cell = self->cellForRowAtIndexPath(
            std::make_shared<NSIndexPath>(selected->first, selected->second));
        if (cell && cell->accessoryType() == UITableViewCellAccessorySwitch) {
            // Flipping may let go of the table; it stays until the key is handled.
            id keep = selfId();
            cell->toggleSwitch();
            return true;
        }
        activate(*selected);
        return true;
    }
    std::optional<TableRow> target;
    // With no row selected, Down and the page keys start at the first row and Up starts at the
    // last.
    switch (key) {
        case Qt::Key_Down:
            target = selected ? layout.rowMovedBy(*selected, 1) : layout.firstRow();
            break;
        case Qt::Key_Up:
            target = selected ? layout.rowMovedBy(*selected, -1) : layout.lastRow();
            break;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            target = selected
                         ? layout.rowAPageAway(*selected, viewHeight(), key == Qt::Key_PageDown)
                         : layout.firstRow();
            break;
        case Qt::Key_Home:
            target = layout.firstRow();
            break;
        case Qt::Key_End:
            target = layout.lastRow();
            break;
        default:
            return false;
    }
    // A key that cannot move (Up on the first row) is left to the table's owner.
    if (!target || target == selected) return false;
    moveSelectionTo(*target);
    return true;
}

// ---- UITableView

Class* UITableView::objcClass() {
    // The class is defined once, on first use. The methods listed here can be sent as messages;
    // the last goes through a function so that its result becomes a plain `id`, null for an object
    // that is not a table.
    static Class* const cls = objc_defineClass(
        "UITableView", UIView::objcClass(),
        {{"reloadData", imp_implementationWithMethod(&UITableView::reloadData)},
         {"rowHeight", imp_implementationWithMethod(&UITableView::rowHeight)},
         {"deselectRowAtIndexPath:animated:",
          imp_implementationWithMethod(&UITableView::deselectRowAtIndexPathAnimated)},
         {"indexPathForSelectedRow", imp_implementationWithFunction([](const id& self, SEL) -> id {
              auto* table = dynamic_cast<UITableView*>(self.get());
              return table ? table->indexPathForSelectedRow() : nullptr;
          })}});
    return cls;
}

UITableView::UITableView(CGRect frame, int64_t style)
    : UIView(new UITableViewWidget, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->self = this;
    d_->style = style;
    d_->widget = static_cast<UITableViewWidget*>(widget());
    // Until this line the widget has no table and paints itself white.
    d_->widget->table = d_.get();
}

// The widget and the cells can outlive the table, since others may hold them, so their pointers
// back to it are cleared here.
UITableView::~UITableView() {
    if (d_->widget) d_->widget->table = nullptr;
    for (auto& [key, cell] : d_->visible) attachCell(*cell, nullptr);
}

void UITableView::attachCell(UITableViewCell& cell, UITableView* table) { cell.setTable(table); }

void UITableView::cellContentChanged() {
    // Painting runs updateVisibleCells, which fills cells; without the check on the flag, a
    // repaint that fills a cell would ask for another repaint.
    if (d_->widget && !d_->updatingCells) d_->widget->viewport()->update();
}

int64_t UITableView::style() const { return d_->style; }

id UITableView::dataSource() const { return d_->dataSource.lock(); }

void UITableView::setDataSource(const id& dataSource) {
    d_->dataSource = dataSource;
    reloadData();
}

id UITableView::delegate() const { return d_->delegate.lock(); }

// The new delegate may give other row heights, so the layout is made anew. Unlike reloadData this
// keeps the selection.
void UITableView::setDelegate(const id& delegate) {
    d_->delegate = delegate;
    d_->invalidate();
    if (d_->widget) d_->widget->viewport()->update();
}

// Forgets the layout and the selection at once; the data source is asked at the next paint or
// query, so several reloads in a row cost one pass.
void UITableView::reloadData() {
    d_->invalidate();
    d_->selected.reset();
    if (d_->widget) d_->widget->viewport()->update();
}

double UITableView::rowHeight() const { return d_->rowHeight; }

void UITableView::setRowHeight(double height) {
    // Written this way round so that NaN is refused along with zero and negative heights.
    if (!(height > 0)) return;
    d_->rowHeight = height;
    d_->invalidate();
    if (d_->widget) d_->widget->viewport()->update();
}

int64_t UITableView::numberOfSections() {
    d_->ensureLayout();
    return d_->layout.numberOfSections();
}

int64_t UITableView::numberOfRowsInSection(int64_t section) {
    d_->ensureLayout();
    return d_->layout.numberOfRows(section);
}

// Gives the cell on screen if the row has one. For another row it asks the data source for a cell
// that is not attached to the table or kept, so asking twice asks the data source twice.
std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const id& indexPath) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key || !d_->layout.contains(*key)) return nullptr;
    if (auto it = d_->visible.find(*key); it != d_->visible.end()) return it->second;
    auto cell = d_->makeCell(*key);
    // The data source may have reloaded the table while making the cell, so the row is looked up
    // again before its rectangle is used.
    if (d_->layoutValid && d_->layout.contains(*key))
        cell->setFrame(uikit::toCGRect(d_->rowRect(*key).toRect()));
    return cell;
}

// The result takes the scroll offset into account, so it changes as the table scrolls.
CGRect UITableView::rectForRowAtIndexPath(const id& indexPath) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key) return CGRectZero;
    return d_->layout.rectForRow(*key, d_->viewWidth(), d_->scrollOffset());
}

std::shared_ptr<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    d_->ensureLayout();
    auto key = d_->rowAtPoint(QPointF(point.x, point.y));
    if (!key) return nullptr;
    return std::make_shared<NSIndexPath>(key->first, key->second);
}

std::vector<std::shared_ptr<NSIndexPath>> UITableView::indexPathsForVisibleRows() {
    // Run first so that the answer fits the current data and offset, even before the next paint;
    // the data source may be asked here.
    d_->updateVisibleCells();
    std::vector<std::shared_ptr<NSIndexPath>> paths;
    for (const auto& [key, cell] : d_->visible)
        paths.push_back(std::make_shared<NSIndexPath>(key.first, key.second));
    return paths;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    d_->updateVisibleCells();
    std::vector<std::shared_ptr<UITableViewCell>> cells;
    for (const auto& [key, cell] : d_->visible) cells.push_back(cell);
    return cells;
}

// Takes the cell that was pooled last and gives it up to the caller. Null means that the caller
// has to make a new one.
std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
    auto it = d_->pool.find(identifier);
    if (it == d_->pool.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    return cell;
}

// Does not tell the delegate. A path that names no existing row clears the selection instead, and
// position None selects without scrolling.
void UITableView::selectRowAtIndexPath(const id& indexPath, bool animated, int64_t scrollPosition) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key || !d_->layout.contains(*key)) {
        d_->select(std::nullopt);
        return;
    }
    d_->select(key);
    if (scrollPosition != UITableViewScrollPositionNone)
        scrollToRowAtIndexPath(indexPath, scrollPosition, animated);
}

// Acts like a tap on the row itself, with the delegate told, also where the row has a switch or a
// detail button.
void UITableView::activateRowAtIndexPath(const id& indexPath) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (key && d_->layout.contains(*key)) d_->activate(*key);
}

void UITableView::deselectRowAtIndexPathAnimated(const id& indexPath, bool) {
    auto key = keyOf(indexPath);
    // A path to a row other than the selected one changes nothing.
    if (key && d_->selected == key) d_->select(std::nullopt);
}

std::shared_ptr<NSIndexPath> UITableView::indexPathForSelectedRow() {
    // Laying out drops a selection whose row is gone, so the path given out names a row that
    // exists.
    d_->ensureLayout();
    if (!d_->selected) return nullptr;
    return std::make_shared<NSIndexPath>(d_->selected->first, d_->selected->second);
}

void UITableView::scrollToRowAtIndexPath(const id& indexPath, int64_t scrollPosition, bool) {
    d_->ensureLayout();
    auto key = keyOf(indexPath);
    if (!key || !d_->layout.contains(*key)) return;
    // Measured from the top of the content, as the scroll offset is, so the two can be compared
    // directly.
    const double top = d_->layout.rowTop(*key);
    const double height = d_->layout.rowHeight(*key);
    const double view = d_->viewHeight();
    const double offset = d_->scrollOffset();
    double target = offset;
    switch (scrollPosition) {
        case UITableViewScrollPositionTop:
            target = top;
            break;
        case UITableViewScrollPositionMiddle:
            // A row 44 high at 500 in a view of 400 is centred at 500 - (400 - 44) / 2 = 322.
            target = top - (view - height) / 2;
            break;
        case UITableViewScrollPositionBottom:
            target = top + height - view;
            break;
        default:
            // Scrolls no further than needed. In a view of 400 at offset 0, a row from 500 to 544
            // ends below the edge and gives 544 - 400 = 144; a row fully in view leaves the offset
            // alone.
            if (top < offset)
                target = top;
            else if (top + height > offset + view)
                target = top + height - view;
            break;
    }
    // The target may lie before the start or past the end, as for the first row centred; the
    // scroll bar's range limits it.
    d_->setScrollOffset(target);
}

CGPoint UITableView::contentOffset() const { return CGPointMake(0, d_->scrollOffset()); }

// The table scrolls vertically alone, so x is left out.
void UITableView::setContentOffset(CGPoint offset) { d_->setScrollOffset(offset.y); }

CGSize UITableView::contentSize() {
    d_->ensureLayout();
    return CGSizeMake(d_->viewWidth(), d_->layout.contentHeight());
}

// ---- UITableViewController

Class* UITableViewController::objcClass() {
    static Class* const cls =
        objc_defineClass("UITableViewController", UIViewController::objcClass());
    return cls;
}

UITableViewController::UITableViewController(int64_t style) : style_(style) {
    object_setClass(this, objcClass());
}

UITableViewController::~UITableViewController() = default;

// Null when the controller's view is not a table.
std::shared_ptr<UITableView> UITableViewController::tableView() {
    return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::loadView() {
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen()->bounds(), style_);
    // The controller serves as data source and delegate of its own table. The table holds it
    // weakly, so the two do not keep each other alive. Setting them sends it no messages yet; it
    // is asked when the table is first laid out. A controller that no shared_ptr owns is not set,
    // and its table stays empty.
    if (id self = weak_from_this().lock()) {
        table->setDataSource(self);
        table->setDelegate(self);
    }
    setView(table);
}
