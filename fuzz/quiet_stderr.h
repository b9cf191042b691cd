// For fuzzers whose target prints on every refused input: stderr goes nowhere while
// a QuietStderr lives, unless MORVEX_FUZZ_VERBOSE is set (rerun a crash with it to
// see everything). Thousands of such lines a second would bury the fuzzer's report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

class QuietStderr {
public:
    QuietStderr() {
        static const bool verbose = std::getenv("MORVEX_FUZZ_VERBOSE") != nullptr;
        static const int null_fd = open("/dev/null", O_WRONLY);
        if (verbose || null_fd < 0) return;
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(null_fd, 2);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};
