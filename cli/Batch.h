// Runs one piece of work per file on N threads, reporting each failure on
// standard error ("vellumstamp: FILE: reason") and the progress on a
// terminal. Work items share nothing but what they only read: everything the
// platform layer registers must be in place before the run starts.
#pragma once

#include "cli/Progress.h"

#include <cstdint>
#include <functional>
#include <string>

struct TBatchResult {
    int Failed = 0;
    bool Interrupted = false; // stopped early by SIGINT or SIGTERM
};

// work(i) handles file i and raises on failure; label(i) names it in messages.
// memory(i), when given, is the peak memory file i takes: a job starts a file
// only when it fits beside what the running jobs hold within MemoryBudget(),
// and otherwise waits for them (a job alone always starts).
TBatchResult RunBatch(int count, int jobs, TReporter& reporter, const std::function<void(int)>& work,
    const std::function<std::string(int)>& label, const std::function<int64_t(int)>& memory = {});

// The memory a batch may use: most of what the system has available now,
// within the memory limit of this process's control group.
int64_t MemoryBudget();

// The number of processors this process may run on, and no more jobs than
// the budget holds at `largestJob` bytes each (at least one).
int DefaultJobCount(int64_t largestJob = 0);

// Inside a catch block: the reason of the failure in hand, which may be
// ours, running out of memory, or another library's; anything else goes on.
std::string CaughtMessage();

// "vellumstamp: <subject>: <reason>" on standard error.
std::string ErrorLine(const std::string& subject, const std::string& reason);
