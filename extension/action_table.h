#pragma once
// The menu's actions in one table, in the order the menu offers them. Each entry holds the
// title a pad shows, the title a phone shows, the selector the menu sends, the method added to
// the search view controller under that selector, and when the entry is offered. The hooks add
// the methods from it, the phone menu and the pad popover list the entries that apply, the pad
// finds a chosen title in it, and the controller admits exactly its selectors as actions.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/deployment_settings.h"
#include "platform/runtime/runtime.h"

// What decides which entries fit the current result.
struct MenuSubject {
    std::string title;       // the result's title, the item's file name
    bool browsable = false;  // the item path is a directory, or a symbolic link to anything
    foundation::DeploymentSettings settings;  // names the iFile and MyFile applications
};

// What choosing the entry in the pad popover does.
enum class PadChoice {
    sendAction,        // closes the popover and sends the entry's selector
    installInPopover,  // keeps the popover open and runs the package tool in it
};

struct ExtensionAction {
    const char* padTitle;
    const char* phoneTitle;
    const char* selectorName;
    // The added method; it ignores the sender and works on the current result.
    void (*method)(const id& self, SEL cmd, const id& sender);
    bool (*offered)(const MenuSubject& subject);
    PadChoice padChoice = PadChoice::sendAction;
};

// The type encoding of every action method: a sender in, nothing out.
inline constexpr const char* kActionTypeEncoding = "v@:@";

// Every action, in menu order.
std::span<const ExtensionAction> extensionActions();

// The subject of the current result, its item path asked afresh.
MenuSubject currentMenuSubject();

// The entries offered for `subject`, in menu order.
std::vector<const ExtensionAction*> actionsOffered(const MenuSubject& subject);

// The entry whose pad title is `title`, letter case included; null when none is.
const ExtensionAction* actionWithPadTitle(std::string_view title);

// Whether `action` is the selector of one of the entries.
bool isExtensionAction(SEL action);
