#pragma once
// The search screen's keys beyond those its widgets have themselves (the field edits; the
// table moves its selection, opens the selected row with Return and its detail button with
// Shift+Return, the Menu key or Shift+F10):
//   - Down in the field gives the focus to the results and selects the first row; Up on the
//     first row (or with no row selected) gives it back to the field.
//   - A character (or Backspace) typed while the results have the focus goes into the field,
//     which takes the focus and searches; Ctrl+A there selects all of the field's text.
//   - Return and Enter press Cancel when it has the focus, as Space does.
//   - Alt+Left asks the table's delegate to go back: it sends `tableViewGoBack:` with the table
//     when the delegate answers to it, and the key is taken when the answer is YES. The screen
//     has no rows of its own to go back by; a domain that browses, through the code that
//     handles its taps, does.
//   - Escape does what a tap on Cancel does. An open menu or popover has the focus and takes
//     Escape before the screen sees it.
//   - Tab goes from the field to the results to Cancel.

#include <memory>

#include "platform/springboard/search_header.h"
#include "platform/uikit/ui_table_view.h"

// Gives the screen's field and results table the keys above. The handler lives as long as the
// table's widget; nothing is kept alive by it.
void installSearchScreenKeys(const std::shared_ptr<SBSearchHeader>& header,
                             const std::shared_ptr<UITableView>& table);
