#pragma once
// Runs programs as child processes with their standard output thrown away, and measures them.

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct ChildRun {
    bool ok = false;          // started and exited with status 0
    double seconds = 0;       // wall time from start to exit
    long maxResidentKiB = 0;  // the child's peak resident set (ru_maxrss)
    std::string error;        // why it failed
};

// Runs `argv` (argv[0] looked up in PATH when it holds no "/") with standard output on
// /dev/null and waits for it.
ChildRun runChild(const std::vector<std::string>& argv);

// Starts children from a small helper process. A child's ru_maxrss also counts the memory of
// the process it was spawned from (the kernel keeps the high-water mark across exec), so a
// benchmark that holds large listings itself would inflate its children's figures. The helper
// is forked while the benchmark is still small and runs every child for it.
class ChildLauncher {
  public:
    ChildLauncher() = default;
    ChildLauncher(const ChildLauncher&) = delete;
    ChildLauncher& operator=(const ChildLauncher&) = delete;
    ~ChildLauncher();

    // Forks the helper; it inherits the environment as it is now. False when it cannot start.
    bool start();
    // runChild(argv), done by the helper.
    ChildRun run(const std::vector<std::string>& argv);

  private:
    pid_t pid_ = -1;
    int requests_ = -1;  // to the helper
    int replies_ = -1;   // from the helper
};

}  // namespace bench
