// Bounds on what peers can make an agent hold or wait for. One set for the process; the loop
// threads of the agents read it, tests shrink it before they make their agents.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peerlink {

struct Limits {
  size_t max_connections = 4096;      // connections an agent serves at once
  uint32_t greet_ms = 3000;           // an accepted connection names its sender within this
  uint32_t frame_ms = 10000;          // a frame arrives whole within this after its first byte
  size_t receive_budget = 64u << 20;  // partial frames and unread replies, all connections together
  uint32_t flush_ms = 2000;           // queued messages wait this long for a busy receiver at the end
  uint32_t accept_retry_ms = 250;     // accepting rests this long when descriptors run out
};

Limits& AgentLimits();

}  // namespace peerlink
