// Message numbers spoken between the agent tests and their peer program.
#pragma once

namespace peertest {

enum : unsigned int {
  kPostEcho = 1,       // the peer posts the body back as kPostEchoed
  kPostEchoed = 101,
  kAskSendBack = 2,    // the peer sends kSendBack to the sender and posts kSendBackDone
  kSendBack = 3,
  kSendBackDone = 4,   // values: uint result, then the reply's values
  kCrossSend = 5,      // the peer sends kCrossCall at once and posts kCrossDone
  kCrossCall = 6,
  kCrossDone = 7,      // values: uint result
  kCallEcho = 10,      // replied with kCallEchoed: the body, then "pong:<peer name>"
  kCallEchoed = 1010,
  kFlood = 20,         // values: uint agent index, uint sequence number
  kBigReply = 30,      // values: uint size; the test replies with a string of that many bytes
  kForeignPost = 53,   // posted by a process that passes for another agent
  kQuit = 99,
};

}  // namespace peertest
