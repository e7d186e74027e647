#pragma once
// Writes items into a device tree by paths relative to its root, and gives every item it makes
// a fixed date so that a restaged tree looks the same to the listing and to screenshots.
// Never follows a symbolic link when it removes or creates something.

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace stage {

class DeviceTree {
  public:
    // `root` must exist; `firstDate` is the date of the first item made, later ones are later.
    DeviceTree(std::string root, time_t firstDate);

    // Removes `relative` and all below it, so it can be made anew. Refuses (false) when a
    // folder on the way to it is a symbolic link or no folder: that would reach outside.
    bool clear(const std::string& relative);

    // Makes a folder whose parent exists; a folder already there is kept. Dated.
    bool makeDirectory(const std::string& relative, mode_t mode = 0755);
    // Makes each missing folder of `relative`, leaving existing ones as they are. Not dated:
    // other build steps share these folders.
    bool ensureDirectories(const std::string& relative);
    // Writes a new file (an item at the path is replaced, a link there is not followed). Dated.
    bool writeFile(const std::string& relative, std::string_view bytes, mode_t mode = 0644);
    // Makes a symbolic link holding `target` as written. Dated.
    bool makeSymbolicLink(const std::string& relative, const std::string& target);

    // Sets the recorded dates (modification and access) on everything made.
    bool applyDates();

    // The date the next item will get, for contents that carry a date of their own.
    time_t nextDate() const { return next_; }

    const std::vector<std::string>& errors() const { return errors_; }
    std::string path(const std::string& relative) const;

  private:
    bool fail(const std::string& what, const std::string& relative, int error);
    void record(const std::string& relative);

    std::string root_;
    time_t next_;
    std::vector<std::pair<std::string, time_t>> dated_;
    std::vector<std::string> errors_;
};

}  // namespace stage
