#pragma once
// One row's content. The table draws its cells itself (there is no widget per row on screen),
// with table_cell_painter.h: the image at the left, the text label in bold, the detail text,
// the summary lines in grey, and the accessory at the right end.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_view.h"

class UITableView;

inline constexpr int64_t UITableViewCellStyleDefault = 0;
inline constexpr int64_t UITableViewCellStyleValue1 = 1;
inline constexpr int64_t UITableViewCellStyleValue2 = 2;
inline constexpr int64_t UITableViewCellStyleSubtitle = 3;

inline constexpr int64_t UITableViewCellAccessoryNone = 0;
inline constexpr int64_t UITableViewCellAccessoryDisclosureIndicator = 1;
inline constexpr int64_t UITableViewCellAccessoryDetailDisclosureButton = 2;
inline constexpr int64_t UITableViewCellAccessoryCheckmark = 3;
inline constexpr int64_t UITableViewCellAccessoryDetailButton = 4;
// A switch at the row's right end (the device puts a UISwitch in the accessory view; cells here
// have no views of their own, so the switch is an accessory kind). A click on it flips
// isSwitchOn() and sends the switch action to its target with the cell as the sender.
inline constexpr int64_t UITableViewCellAccessorySwitch = 100;

class UITableViewCell : public UIView {
  public:
    static Class* objcClass();
    UITableViewCell(int64_t style, std::string reuseIdentifier);
    ~UITableViewCell() override;

    int64_t style() const;
    const std::string& reuseIdentifier() const;
    std::shared_ptr<UILabel> textLabel() const;
    std::shared_ptr<UILabel> detailTextLabel() const;
    // The image drawn at the left: imageView()->setImage(image).
    std::shared_ptr<UIImageView> imageView() const;

    int64_t accessoryType() const;
    void setAccessoryType(int64_t type);
    bool isSelected() const;
    void setSelected(bool selected);
    void setSelectedAnimated(bool selected, bool /*animated*/) { setSelected(selected); }

    // Free text drawn in grey under the detail text, wrapped onto at most summaryLines()
    // lines; what does not fit ends in an ellipsis.
    const std::string& summaryText() const;
    void setSummaryText(const std::string& text);
    int64_t summaryLines() const;
    void setSummaryLines(int64_t lines);

    // The switch of a cell whose accessory is UITableViewCellAccessorySwitch. Setting it sends
    // nothing; only a click does.
    bool isSwitchOn() const;
    void setSwitchOn(bool on);
    // What a click on the switch sends: `action` (id sender) to `target`, which is not kept
    // alive.
    void setSwitchTargetAction(const id& target, SEL action);
    // Flips the switch and sends its action, as a click does.
    void toggleSwitch();

    // Called by the table before the cell is handed out again: clears the selection.
    virtual void prepareForReuse();

  private:
    friend class UITableView;
    void contentChanged();
    // The table showing the cell (not owning; the table clears it).
    void setTable(UITableView* table);
    struct Private;
    std::unique_ptr<Private> d_;
};
