#pragma once
// The end of a test program: what a test left running ends here, so its frames
// are freed rather than abandoned; work that never ends is a fault of its own.
#include "platform/pending_work.h"

#include <chrono>
#include <cstdio>

namespace lumora::test {

inline int settlePendingWork(int testsResult)
{
    if (!PendingWork::settle(std::chrono::seconds(30))) {
        std::fprintf(stderr, "%d pieces of work still pending 30 s after the tests\n", PendingWork::count());
        return 1;
    }
    return testsResult;
}

} // namespace lumora::test
