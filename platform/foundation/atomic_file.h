#pragma once
// Replacing a file as one step: the whole new file is written to a temporary file beside the
// old one, flushed to the disk and renamed over it, so that a reader, a crash or a power cut
// finds the old file or the new one and nothing in between. A write that fails leaves the old
// file as it was and takes its temporary file away.
//
// Each write names its temporary file afresh ("." + the file's name + "." + six random letters
// or digits, made with O_EXCL), so writers of one file at once never share one; the last
// rename wins. A writer killed mid-write leaves its temporary file behind; see
// removeAbandonedTemporaryFiles.

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// How the new file takes the place of the old one; rename(2) unless a test puts a failure
// there.
using RenameFunction = int (*)(const char* from, const char* to);

// Writes `bytes` as the file at `path` as above, with the permissions `mode` (by default those
// of any new file: 0666 less the umask); the reason when nothing was replaced.
std::expected<void, std::string> replaceFileAtomically(const std::string& path,
                                                       std::string_view bytes,
                                                       std::optional<mode_t> mode = std::nullopt,
                                                       RenameFunction rename = nullptr);

// Removes the temporary files that writers killed mid-write left beside `path`: this user's
// regular files named exactly as the writer names them. Only for a caller that knows no writer
// of `path` is still at work (one that holds a lock every writer holds).
void removeAbandonedTemporaryFiles(const std::string& path);

}  // namespace foundation
