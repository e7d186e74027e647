#pragma once
// How a tool of this system that needs root rights (the delete helper, the package installer)
// is started. On the installed system, where polkit's pkexec is there, it goes through pkexec,
// so that the desktop asks for the password under the package's policy; a refused or cancelled
// request ends pkexec with status 126 (127 when no one could be asked) and its reason on
// standard error, and the tool does not run. pkexec is the device's /usr/bin/pkexec (devicePath):
// the system's on the installed system; under a device root (the demo device, the tests) that
// root's, which the staged devices do not have, so there the tool is started directly; a test
// puts a stand-in there to play polkit.

#include <string>
#include <vector>

namespace foundation {

inline constexpr const char* kPkexecPath = "/usr/bin/pkexec";
// pkexec's exit status when the request was refused or dismissed, and when nobody could be asked.
inline constexpr int kPkexecNotAuthorised = 126;
inline constexpr int kPkexecCannotAsk = 127;

// The program to start and its whole argument list (argv[0] first) that run `tool` with
// `arguments` with root rights.
std::vector<std::string> commandWithRootRights(const std::string& tool,
                                               const std::vector<std::string>& arguments);

// Whether a run of `program` (the first of a command made above) that exited with `exitStatus`
// went through pkexec and was refused there, so the tool never ran. The tools of this system
// never end with those statuses themselves.
bool rootRightsWereRefused(const std::string& program, int exitStatus);

}  // namespace foundation
