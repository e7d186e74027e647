#pragma once
// A list of action titles; the title the user taps goes to `otherDelegate` as
// tableView:didSelectButton: (the QVTableViewDelegate protocol).

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

class QVTableViewController : public UITableViewController {
  public:
    // The controller for `buttons` in table style `style` (0 plain, 1 grouped), its own table's
    // delegate and data source; null when it cannot be made.
    static std::shared_ptr<QVTableViewController> initWithStyleButtons(
        int64_t style, std::vector<std::string> buttons);

    explicit QVTableViewController(int64_t style, std::vector<std::string> buttons);

    void viewDidLoad() override;
    void didReceiveMemoryWarning() {}
    int64_t numberOfSectionsInTableView(const id& tableView) const;
    int64_t tableViewNumberOfRowsInSection(const id& tableView, int64_t section) const;
    id tableViewCellForRowAtIndexPath(const id& tableView, const id& indexPath);
    void tableViewDidSelectRowAtIndexPath(const id& tableView, const id& indexPath);

    const std::vector<std::string>& actionButtons() const { return actionButtons_; }
    id otherDelegate() const { return otherDelegate_.lock(); }
    // Not owned: the receiver is not kept alive, nor cleared when it goes.
    void setOtherDelegate(const id& receiver) { otherDelegate_ = receiver; }

  private:
    const std::vector<std::string> actionButtons_;
    std::weak_ptr<objc_object> otherDelegate_;
};
