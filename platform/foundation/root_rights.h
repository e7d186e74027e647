#pragma once
// How a tool of this system that needs root rights (the delete helper, the package installer)
// is started. On the installed system, where polkit's pkexec is there, it goes through pkexec,
// so that the desktop asks for the password under the package's policy; a refused or cancelled
// request ends pkexec with status 126 (127 when no one could be asked) and its reason on
// standard error, and the tool does not run. On the demo device and in the tests (QUARVEL_ROOT
// set), or without pkexec, the tool is started directly.

#include <string>
#include <vector>

namespace foundation {

inline constexpr const char* kPkexecPath = "/usr/bin/pkexec";

// The program to start and its whole argument list (argv[0] first) that run `tool` with
// `arguments` with root rights.
std::vector<std::string> commandWithRootRights(const std::string& tool,
                                               const std::vector<std::string>& arguments);

}  // namespace foundation
