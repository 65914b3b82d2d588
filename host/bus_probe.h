#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ombrel {

enum class BusAnswer {
  answers,      // it took part in the opening handshake
  silent,       // it accepted the connection and said nothing in time
  unreachable,  // nothing listens there
  notProbed,    // a transport this probe does not speak; left to the D-Bus library
};

// Knocks on a D-Bus address the way every client starts (the authentication handshake) and waits at
// most `timeout` for the bus's first words. Unix sockets (path= and abstract=) are probed; the first
// entry of a list of addresses that can be probed decides.
BusAnswer probeBus(const std::string& address, std::chrono::milliseconds timeout);

struct MutedBus {
  std::string name;  // "session" or "system"
  BusAnswer answer;
};

// Before anything in the process touches D-Bus: a bus that accepts connections but does not answer
// would block every D-Bus call for good, the window's start-up among them. Both buses are probed at
// once; one that does not answer in time is switched off for this process (its address becomes
// "disabled:", which the D-Bus library refuses at once), so desktop services are simply absent.
// Returns the buses switched off.
std::vector<MutedBus> switchOffSilentBuses(std::chrono::milliseconds timeout);

}  // namespace ombrel
