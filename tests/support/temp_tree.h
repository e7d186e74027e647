#pragma once
// A scratch folder for a test, removed with everything in it when the test ends.

#include <string>
#include <string_view>

class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The folder's absolute path, without a trailing "/".
    const std::string& root() const { return root_; }
    // `relative` under the folder.
    std::string path(std::string_view relative) const;

    // Each of these makes missing parent folders first and returns the absolute path.
    std::string makeDirectory(std::string_view relative);
    std::string writeFile(std::string_view relative, std::string_view contents = "");
    std::string makeSymlink(std::string_view relative, std::string_view target);

  private:
    std::string root_;
};
