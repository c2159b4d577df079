#pragma once
// Waiting for the main window in a benchmark, as the window's own loop waits: asleep until a
// message comes. Polling would take a core's share from the work measured on the bench's two cores.

#include "ui/UiTest.h"
#include "win32/Messages.h"

#include <chrono>
#include <functional>

namespace windowwait {

// True once the condition holds; false when the limit passed first.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        KobuUiPump(1);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

} // namespace windowwait
