#pragma once
// Runs a program as a child process (no shell) and collects what it wrote.

#include <string>
#include <vector>

struct ProgramResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv[0]` with `argv`, adding `environment` entries ("NAME=value") to the current
// environment, and waits for it.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});
