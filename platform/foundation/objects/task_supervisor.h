#pragma once
// The task supervisor: the small program every NSTask's program runs under (task.cpp). It is a
// child subreaper (PR_SET_CHILD_SUBREAPER): whatever the program starts stays below it even when
// it calls setsid, moves to a group of its own or double-forks as a daemon, since an orphan is
// handed to the nearest subreaper instead of init. So "everything the program started" is the
// supervisor's descendants, found in /proc and signalled one by one.
//
// The host starts it with posix_spawn, which copies nothing of the host's memory, however large
// the host has grown; the supervisor forks once at once and the host reaps that first process,
// so the supervisor is nobody's child the host would have to wait for. It ends when its last
// descendant has ended. Host and supervisor talk over a socket pair: the supervisor reports the
// program's start and end, the host asks it to signal everything.
//
// Its arguments: FLAGS DIRECTORY PROGRAM [ARGUMENT...]. The channel to the host is descriptor
// kChannelDescriptor; FLAGS holds kOutGiven when descriptor kOutDescriptor is to be the
// program's standard output (else it keeps the supervisor's), kErrGiven likewise for standard
// error, kStopInput when the program's standard input is a socket that the first stop ends,
// kSignalsRefused (tests only) when every signal is to fail with EPERM; "-" for none of them. An
// empty DIRECTORY keeps the supervisor's working directory. PROGRAM is run with the
// supervisor's environment, PROGRAM itself as its first argument.

#include <cstdint>

namespace task_supervisor {

inline constexpr int kChannelDescriptor = 3;
inline constexpr int kOutDescriptor = 4;
inline constexpr int kErrDescriptor = 5;

inline constexpr char kOutGiven = 'o';
inline constexpr char kErrGiven = 'e';
inline constexpr char kStopInput = 's';
inline constexpr char kSignalsRefused = 'r';

// What the supervisor reports, one packet each.
enum ReportKind : int32_t {
    kStarted = 1,       // value: the program's pid
    kNoDirectory = 2,   // value: errno of entering the working directory
    kNotExecuted = 3,   // value: errno of execve
    kExited = 4,        // value: exit status
    kSignalled = 5,     // value: signal number
    kNoSupervisor = 6,  // value: errno of the fork that would have made the program
};
struct Report {
    int32_t kind;
    int32_t value;
};

// What the host asks: send this signal to every descendant (SIGKILL: until none is left).
struct Request {
    int32_t signal;
};

}  // namespace task_supervisor
