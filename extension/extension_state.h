#pragma once
// What the extension keeps for the whole of SpringBoard's life: the result of the last
// recognised tap, its table, the console, and the implementations the hooks replaced.

#include <memory>

#include "platform/runtime/runtime.h"

class CommandLineLogger;
class UITableView;

struct ExtensionState {
    id currentResult;
    std::shared_ptr<UITableView> resultTableView;
    std::shared_ptr<CommandLineLogger> logger;
    Class* searchModelClass = nullptr;  // looked up on first need, then kept
    IMP originalLoadView;
    IMP originalCellForRow;
    IMP originalDidSelectRow;
};

// The one state of the process; touched on the main thread only.
ExtensionState& extensionState();

// The item path: the current result's url, computed afresh from the current result, made
// absolute against the working directory when the search string was relative.
std::string currentItemPath();
// The current result's title.
std::string currentItemTitle();
// The search model's shared instance.
id searchModel();
// Whether the current device answers the idiom question with "pad".
bool deviceIsPad();
