// A library for the substrate to load into the search screen, hooking the search view
// controller as an extension does. Its initializer
// - replaces "tableView:cellForRowAtIndexPath:": the replaced implementation makes the cell,
//   then every row gets the detail-disclosure button;
// - replaces "tableView:didSelectRowAtIndexPath:": records the tap, then calls the replaced
//   implementation;
// - adds "tableView:accessoryButtonTappedForRowWithIndexPath:": records the tap;
// - adds "tapRecorder_log" -> std::string: what was recorded, "select S.R;" and
//   "accessory S.R;" in order.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/objects/index_path.h"
#include "platform/runtime/runtime.h"
#include "platform/uikit/ui_table_view_cell.h"

namespace {

IMP replacedCellForRow;
IMP replacedDidSelectRow;

std::string& tapLog() {
    static std::string log;
    return log;
}

std::string rowName(const id& indexPath) {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    if (!path) return "?";
    return std::to_string(path->section()) + "." + std::to_string(path->row());
}

id cellForRow(const id& self, SEL cmd, const id& tableView, const id& indexPath) {
    id cell = imp_call<id>(replacedCellForRow, self, cmd, tableView, indexPath);
    if (auto tableCell = std::dynamic_pointer_cast<UITableViewCell>(cell))
        tableCell->setAccessoryType(UITableViewCellAccessoryDetailDisclosureButton);
    return cell;
}

void didSelectRow(const id& self, SEL cmd, const id& tableView, const id& indexPath) {
    tapLog() += "select " + rowName(indexPath) + ";";
    imp_call(replacedDidSelectRow, self, cmd, tableView, indexPath);
}

void accessoryButtonTapped(const id&, SEL, const id&, const id& indexPath) {
    tapLog() += "accessory " + rowName(indexPath) + ";";
}

std::string recordedTaps(const id&, SEL) { return tapLog(); }

__attribute__((constructor)) void installHooks() {
    Class* cls = objc_getClass("SBSearchViewController");
    if (!cls) {
        std::fprintf(stderr, "tap recorder: no SBSearchViewController class\n");
        return;
    }
    MSHookMessageEx(cls, selector<"tableView:cellForRowAtIndexPath:">(),
                    imp_implementationWithFunction(cellForRow), &replacedCellForRow);
    MSHookMessageEx(cls, selector<"tableView:didSelectRowAtIndexPath:">(),
                    imp_implementationWithFunction(didSelectRow), &replacedDidSelectRow);
    class_addMethod(cls, selector<"tableView:accessoryButtonTappedForRowWithIndexPath:">(),
                    imp_implementationWithFunction(accessoryButtonTapped), "v@:@@");
    class_addMethod(cls, selector<"tapRecorder_log">(),
                    imp_implementationWithFunction(recordedTaps), "@@:");
}

}  // namespace
