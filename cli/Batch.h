// Runs one piece of work per file on N threads, reporting each failure on
// standard error ("vellumstamp: FILE: reason") and the progress on a
// terminal. Work items share nothing but what they only read: everything the
// platform layer registers must be in place before the run starts.
#pragma once

#include "cli/Progress.h"

#include <functional>
#include <string>

struct TBatchResult {
    int Failed = 0;
    bool Interrupted = false; // stopped early by SIGINT or SIGTERM
};

// work(i) handles file i and raises on failure; label(i) names it in messages.
TBatchResult RunBatch(int count, int jobs, TReporter& reporter, const std::function<void(int)>& work,
    const std::function<std::string(int)>& label);

// The number of processors this process may run on.
int DefaultJobCount();

// "vellumstamp: <subject>: <reason>" on standard error.
std::string ErrorLine(const std::string& subject, const std::string& reason);
