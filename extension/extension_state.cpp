#include "extension/extension_state.h"

#include "extension/command_line_logger.h"
#include "platform/uikit/uikit.h"

ExtensionState& extensionState() {
    static ExtensionState* state = new ExtensionState();  // lives as long as SpringBoard
    return *state;
}

std::string currentItemPath() {
    return msgSend<std::string>(extensionState().currentResult, selector<"url">());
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
