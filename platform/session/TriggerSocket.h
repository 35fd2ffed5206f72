// The round-trip trigger: a local socket through which `vellumstamper
// --round-trip` asks the running program for one round trip. Any desktop can
// bind that command to a key, whatever it lets programs register themselves.
//
// The socket lives in the person's runtime folder ($XDG_RUNTIME_DIR, else a
// folder of their own under /tmp), readable and writable by them alone; the
// program also checks that each caller runs under its own user id.
#pragma once

#include <functional>
#include <string>

class QSocketNotifier;

namespace session
{

// The socket's path; empty when no private folder for it can be had.
std::string TriggerSocketPath();

// Listens on the trigger socket and calls `roundTrip` for each request, from
// the event loop. False when another instance listens already or the socket
// cannot be made.
bool ListenForTrigger(std::function<void()> roundTrip);
// Stops listening and removes the socket.
void StopListeningForTrigger();

// What asking the running program gave.
enum class TriggerAnswer { Done, NoInstance };
// Asks the program listening on the trigger socket for a round trip.
TriggerAnswer AskForRoundTrip();

} // namespace session
