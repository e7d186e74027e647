#pragma once
// The methods the extension adds to SpringBoard's search view controller, each taking the
// controller as `self`. The action menu and the file actions live in their own files; the
// action table (action_table.h) names the actions, their titles and selectors.

#include <string>

#include "platform/runtime/runtime.h"

// Action menu.
void showiPadMenuAtIndexPath(const id& self, SEL, const id& indexPath);
void tableViewDidSelectButton(const id& self, SEL, const id& tableView, const std::string& title);
bool popoverShouldDismiss(const id& self, SEL, const id& popover);
void popoverDidDismiss(const id& self, SEL, const id& popover);
void showMenuAtIndexPath(const id& self, SEL, const id& indexPath);
void addMenuItemToArray(const id& self, SEL, const id& array, const std::string& title, SEL action);

// File actions.
void quarvel_openIniFile(const id& self, SEL, const id& sender);
void quarvel_openInMyFile(const id& self, SEL, const id& sender);
void quarvel_uploadToDropbox(const id& self, SEL, const id& sender);
void quarvel_copyPath(const id& self, SEL, const id& sender);
void quarvel_browseDirectory(const id& self, SEL, const id& sender);
void quarvel_saveToLibrary(const id& self, SEL, const id& sender);
void quarvel_attachToEmail(const id& self, SEL, const id& sender);
std::string mimeTypeForFileAtPath(const id& self, SEL, const std::string& path);
void mailComposeControllerDidFinish(const id& self, SEL, const id& composer, int result,
                                    const id& error);
void quarvel_deleteItem(const id& self, SEL, const id& sender);
void quarvel_installDebianPackage(const id& self, SEL, const id& sender);
