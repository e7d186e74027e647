#pragma once
// Runs the rest of a scope in another working directory, going back when the scope ends (a tool
// or a search started from that folder sees relative paths against it).

#include <filesystem>
#include <string>

class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};
