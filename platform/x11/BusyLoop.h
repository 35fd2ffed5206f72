// The event loop of a program waiting for another one: work runs on a thread
// of its own while the calling thread goes on painting, with the person's
// input held off, and a request to close a window is not lost.
#pragma once

#include <functional>

namespace x11
{

// Runs `work` on a thread of its own; the calling thread's event loop runs
// until it ends. Keys and mouse events meanwhile are dropped (no command
// starts in the middle of another), hotkey presses too. A request to close
// one of the program's windows calls `cancel` (once, on this thread), which
// should make `work` end soon; the close is carried out after it, from the
// event loop. Returns whether that happened.
bool RunWhileBusy(const std::function<void()>& work, const std::function<void()>& cancel);

} // namespace x11
