// Fuzz target of the agent frame decoder: any byte stream, fed in pieces of any size, either
// yields frames or stops at the first bad one; every frame re-encodes to bytes that decode to
// the same frame, and every message body reads back within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PeerLink/ShareMsg.h"
#include "Wire.h"

namespace {

std::string Reencode(const peerlink::Frame& f) {
  CShareMsg msg(f.msg_no);
  if (!msg.SetBody(f.body)) abort();  // the decoder let a bad body through
  switch (f.type) {
    case peerlink::kFrameHello: return peerlink::EncodeHello(f.text);
    case peerlink::kFrameDup: return peerlink::EncodeDup(f.text);
    case peerlink::kFramePost: return peerlink::EncodePost(msg);
    case peerlink::kFrameCall: return peerlink::EncodeCall(f.call_id, msg);
    case peerlink::kFrameReply: return peerlink::EncodeReply(f.call_id, msg);
    default: abort();  // an unknown type came out as a frame
  }
}

void ReadAll(const std::string& body) {
  CShareMsg msg;
  if (!msg.SetBody(body)) abort();
  CShareValue v;
  while (unsigned int n = msg.TryReadValue(v)) {
    if (msg.read_pos + n > body.size()) abort();
    msg.read_pos += n;
  }
  if (msg.read_pos != body.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t len = size - 1;
  peerlink::FrameDecoder dec;
  for (size_t pos = 0; pos < len; pos += piece) {
    dec.Feed(bytes + pos, piece < len - pos ? piece : len - pos);
    for (;;) {
      peerlink::Frame f;
      peerlink::DecodeResult r = dec.Next(&f);
      if (r == peerlink::DecodeResult::kNeedMore) break;
      if (r != peerlink::DecodeResult::kFrame) return 0;
      ReadAll(f.body);
      std::string again = Reencode(f);
      peerlink::FrameDecoder check;
      check.Feed(again.data(), again.size());
      peerlink::Frame g;
      if (check.Next(&g) != peerlink::DecodeResult::kFrame || g.type != f.type || g.call_id != f.call_id ||
          g.msg_no != f.msg_no || g.text != f.text || g.body != f.body || check.Buffered() != 0) {
        abort();
      }
    }
  }
  return 0;
}
