/*
 * Holds what one table row shows, its labels, image, accessory, summary text and switch, along
 * with its selected state. Setters store a value and pass through contentChanged, which has the
 * table redraw if the cell is attached to one. The labels and image reach the same path through
 * change handlers, so editing a label directly also refreshes the row. A switch tap takes a
 * separate route: toggleSwitch flips the state first, then messages the target.
 */
#include "platform/uikit/ui_table_view_cell.h"

#include <QWidget>

#include "platform/uikit/ui_table_view.h"

struct UITableViewCell::Private {
    int64_t style = UITableViewCellStyleDefault;
    std::string reuseIdentifier;
    std::shared_ptr<UILabel> textLabel;
    std::shared_ptr<UILabel> detailTextLabel;
    std::shared_ptr<UIImageView> imageView;
    int64_t accessoryType = UITableViewCellAccessoryNone;
    bool selected = false;
    std::string summaryText;
    int64_t summaryLines = 0;
    bool switchOn = false;
    // Weak, so the cell does not keep its target alive; once the target is gone the switch still
    // flips but sends nothing.
    std::weak_ptr<objc_object> switchTarget;
    SEL switchAction = nullptr;
    UITableView* table = nullptr;  // the table showing the cell; it clears this
};

Class* UITableViewCell::objcClass() {
    static Class* const cls = objc_defineClass(
        "UITableViewCell", UIView::objcClass(),
        {{"accessoryType", imp_implementationWithMethod(&UITableViewCell::accessoryType)},
         {"setAccessoryType:", imp_implementationWithMethod(&UITableViewCell::setAccessoryType)},
         {"prepareForReuse", imp_implementationWithMethod(&UITableViewCell::prepareForReuse)}});
    return cls;
}

UITableViewCell::UITableViewCell(int64_t style, std::string reuseIdentifier)
    : d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->style = style;
    d_->reuseIdentifier = std::move(reuseIdentifier);
    d_->textLabel = std::make_shared<UILabel>();
    d_->detailTextLabel = std::make_shared<UILabel>();
    d_->imageView = std::make_shared<UIImageView>();
    // Every style but Subtitle takes the second choice: a 16 point bold title with 15 point
    // mid-grey detail, against 15 and 12 point darker grey for Subtitle.
    const bool subtitle = style == UITableViewCellStyleSubtitle;
    d_->textLabel->setFont(UIFont::boldSystemFontOfSize(subtitle ? 15 : 16));
    d_->detailTextLabel->setFont(UIFont::systemFontOfSize(subtitle ? 12 : 15));
    d_->detailTextLabel->setTextColor(subtitle ? UIColor::colorWithWhite(0.2)
                                               : UIColor::colorWithWhite(0.56));
    // The labels and image belong to the cell alone, so they may call back into it.
    auto changed = [this] { contentChanged(); };
    d_->textLabel->setChangeHandler(changed);
    d_->detailTextLabel->setChangeHandler(changed);
    d_->imageView->setChangeHandler(changed);
    // Keeps Qt from putting the widget on screen as a window of its own, even when it is shown.
    widget()->setAttribute(Qt::WA_DontShowOnScreen);
}

UITableViewCell::~UITableViewCell() {
    // The getters share ownership of these objects, so one may outlive the cell; its handler would
    // then call through a dangling this.
    d_->textLabel->setChangeHandler(nullptr);
    d_->detailTextLabel->setChangeHandler(nullptr);
    d_->imageView->setChangeHandler(nullptr);
}

int64_t UITableViewCell::style() const { return d_->style; }

const std::string& UITableViewCell::reuseIdentifier() const { return d_->reuseIdentifier; }

std::shared_ptr<UILabel> UITableViewCell::textLabel() const { return d_->textLabel; }

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() const { return d_->detailTextLabel; }

std::shared_ptr<UIImageView> UITableViewCell::imageView() const { return d_->imageView; }

int64_t UITableViewCell::accessoryType() const { return d_->accessoryType; }

void UITableViewCell::setAccessoryType(int64_t type) {
    d_->accessoryType = type;
    contentChanged();
}

bool UITableViewCell::isSelected() const { return d_->selected; }

void UITableViewCell::setSelected(bool selected) {
    d_->selected = selected;
    contentChanged();
}

const std::string& UITableViewCell::summaryText() const { return d_->summaryText; }

void UITableViewCell::setSummaryText(const std::string& text) {
    d_->summaryText = text;
    contentChanged();
}

int64_t UITableViewCell::summaryLines() const { return d_->summaryLines; }

void UITableViewCell::setSummaryLines(int64_t lines) {
    d_->summaryLines = lines;
    contentChanged();
}

bool UITableViewCell::isSwitchOn() const { return d_->switchOn; }

void UITableViewCell::setSwitchOn(bool on) {
    // An unchanged value causes no redraw. Setting the switch here never sends the action.
    if (d_->switchOn == on) return;
    d_->switchOn = on;
    contentChanged();
}

void UITableViewCell::setSwitchTargetAction(const id& target, SEL action) {
    d_->switchTarget = target;
    d_->switchAction = action;
}

void UITableViewCell::toggleSwitch() {
    // The target may let go of the cell; it stays until the action has run.
    id keep = weak_from_this().lock();
    // Flipped before the message, so a target that reads isSwitchOn sees the new state: from off,
    // it reads true.
    setSwitchOn(!d_->switchOn);
    if (id target = d_->switchTarget.lock(); target && d_->switchAction)
        msgSend(target, d_->switchAction, keep);
}

// Clears the selection alone and asks for no redraw. Text, image, accessory, switch state and
// target carry over, so the data source must set them again for the new row.
void UITableViewCell::prepareForReuse() { d_->selected = false; }

void UITableViewCell::setTable(UITableView* table) { d_->table = table; }

void UITableViewCell::contentChanged() {
    // With no table the new value is just stored.
    if (d_->table) d_->table->cellContentChanged();
}
