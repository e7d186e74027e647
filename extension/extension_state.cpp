#include "extension/extension_state.h"

#include <filesystem>

#include "extension/command_line_logger.h"
#include "platform/foundation/path_utilities.h"
#include "platform/uikit/uikit.h"

ExtensionState& extensionState() {
    static ExtensionState* state = new ExtensionState();  // lives as long as SpringBoard
    return *state;
}

std::string currentItemPath() {
    std::string url = msgSend<std::string>(extensionState().currentResult, selector<"url">());
    if (url.starts_with('/')) return url;
    // A relative search string was listed against the working directory of this process (the
    // search runs inside SpringBoard, and nothing here changes it), so the same directory makes
    // the path absolute before a tool or another application gets it. Without one the path
    // stays as it is, and a tool that needs an absolute path says so.
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return url;
    return foundation::stringByAppendingPathComponent(directory.native(), url);
}

std::string currentItemTitle() {
    return msgSend<std::string>(extensionState().currentResult, selector<"title">());
}

id searchModel() {
    ExtensionState& state = extensionState();
    if (!state.searchModelClass) state.searchModelClass = objc_getClass("SBSearchModel");
    return msgSend<id>(objc_getClassObject(state.searchModelClass), selector<"sharedInstance">());
}

bool deviceIsPad() {
    id device = UIDevice::currentDevice();
    SEL idiom = selector<"userInterfaceIdiom">();
    return respondsToSelector(device, idiom) &&
           msgSend<int64_t>(device, idiom) == UIUserInterfaceIdiomPad;
}
