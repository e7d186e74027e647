#pragma once
// Builds a settings page's specifiers from its page description, a dictionary:
//
//   title  string: the page's title (given back through `title`)
//   id     string: the page's specifier identifier (given back through `specifierID`; the
//          plist name when absent)
//   items  array of dictionaries, one per cell, in order:
//     cell        "PSGroupCell", "PSSwitchCell", "PSButtonCell" or "PSStaticTextCell"
//     label       the cell's label (a group's header text)
//     id          the identifier (the label when absent)
//     footerText  a group's text under its section
//     key, defaults, default   a switch: the key, the preferences domain it is stored in, and
//                 the value shown while none is stored
//     get, set    a switch's value handlers, by selector name (the standard ones when absent)
//     action      a button's message to its target, by selector name
//
// A description that is missing or not as above gives what can be read of it and never fails:
// no "items" array gives no cells; an item that is not a dictionary, has no known "cell", or is
// a switch without a string "key" and "defaults" is left out; a value of the wrong type counts
// as absent. Every cell's target is `target`. Bundle cells are not supported, so the list of
// bundle controllers comes back as it went in.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/preferences/ps_specifier.h"

std::vector<std::shared_ptr<PSSpecifier>> SpecifiersFromPlist(
    const foundation::PlistDictionary* plist, const std::shared_ptr<PSSpecifier>& parentSpecifier,
    const id& target, const std::string& plistName, const std::string& bundlePath,
    std::string* title, std::string* specifierID, const id& controller,
    std::vector<id>* bundleControllers);
