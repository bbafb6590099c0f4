/*
 * Runs the backend with SIGPIPE ignored, so that a closed pipe fails the write instead of ending
 * the process, and turns an error into status 1.
 */
#include <csignal>
#include <cstdio>

#include "backend/run.h"

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    auto result = backend::run();
    if (!result) {
        // Puts the output printed so far ahead of the error text.
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
