#pragma once
// Child processes for tests that start servers and tools: started without a shell, with the
// whole environment the test gives, their standard output read line by line or to the end, and
// ended (SIGTERM, then waited for) with the object that started them.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A child process started without a shell, ended (SIGTERM, then waited for) with this object.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> environment;  // the child's whole environment
        std::string log;                       // standard error goes here ("" : /dev/null)
        std::optional<std::string> input;      // written to its standard input, then closed
        bool endsWithUs = false;               // also gets SIGTERM when this process ends
    };
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const Options& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // The next line of its standard output without the line end, or empty when none comes
    // within `wait`.
    std::optional<std::string> readLine(std::chrono::milliseconds wait);
    // All of its standard output until it exits, and its exit status (-1: killed or signalled).
    // Killed, with `finished` false, when it has not exited within `wait`.
    std::string readToEnd(std::chrono::milliseconds wait, int* exitStatus, bool* finished);
    // Waits for it to exit; its exit status or -1.
    int wait();
    // Waits for it to exit, at most `wait`: its exit status (-1: signalled), or empty when it
    // is still running. Its standard output is not read meanwhile.
    std::optional<int> waitFor(std::chrono::milliseconds wait);
    // Whether it has exited already (then it is waited for); does not wait.
    bool hasExited();
    // Leaves it running when this object goes.
    void release() { pid_ = -1; }

  private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
};

// The program's path from PATH (then /usr/bin and /usr/sbin), or "".
std::string findProgram(const std::string& name);

// This process's environment, with `changes` ("NAME=value") replacing or adding entries and the
// names in `removed` left out.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes,
                                         const std::vector<std::string>& removed = {});
