// What the peer programs (qxmain, samplegame) share: one JSON object a line on standard output,
// the end on SIGTERM or SIGINT delivered through the message loop.
#pragma once

#include <functional>
#include <string>

#include "BaseCore/ProtoValue.h"

namespace qxpeer {

// Prints |value| as one line of JSON, with every secret member (password digests, tokens) shown
// as "***", and flushes.
void PrintJson(const ProtoValue& value);

// Blocks SIGTERM and SIGINT and reports them on the calling thread's loop instead: |on_signal|
// runs there with the signal number. Call once, before any thread is started.
bool WatchStopSignals(std::function<void(int)> on_signal);

// The id of this process as text.
std::string PidText();

}  // namespace qxpeer
