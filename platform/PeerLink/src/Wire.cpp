/*
 * Turns values and messages into bytes and back, for connections and for value files. An encoder
 * starts a frame with a zero length, appends the fields and patches the length at the end. On the
 * way in, Feed buffers bytes, Next cuts out a frame by its length and DecodeFrameFields checks the
 * fields. A message body stays encoded in Frame; it is only walked here to prove that its values
 * are well formed.
 */
#include "Wire.h"

#include <algorithm>
#include <cstring>

#include "PeerLink/ShareMsg.h"
#include "PeerLink/ShareValue.h"
#include "winport/TextCodec.h"

namespace peerlink {

// Shifts fix the byte order whatever the machine uses: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  out.append(b, 4);
}

void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

// Reads through unsigned char, because a signed 0x80 would widen to 0xFFFFFF80 and spoil the upper
// bytes. The caller must have checked that four bytes are there; |p| needs no alignment.
uint32_t GetU32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
         (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

uint64_t GetU64(const char* p) {
  return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

void EncodeValue(const CShareValue& value, std::string& out) {
  PutU32(out, value.type);
  switch (value.type) {
    case SHARE_VALUE_STR:
      PutU32(out, value.str_len);
      if (value.str_len) out.append(value.str, value.str_len);
      break;
    case SHARE_VALUE_UINT:
      PutU32(out, 4);
      PutU32(out, value.ui32);
      break;
    case SHARE_VALUE_UINT64:
      PutU32(out, 8);
      PutU64(out, value.ui64);
      break;
    case SHARE_VALUE_WSTR: {
      std::string units =
          winport::text::WideToUtf16Le(std::wstring_view(value.wstr ? value.wstr : L"", value.wstr_len));
      // The length counts bytes, not characters: "hi" gives 4, and a character outside the basic
      // plane takes 4 by itself.
      PutU32(out, static_cast<uint32_t>(units.size()));
      out += units;
      break;
    }
    // A zero length keeps the value decodable, so those that follow it in a body can still be
    // found.
    default:
      PutU32(out, 0);
      break;
  }
}

// A good value takes at least its 8 header bytes, so 0 can only mean failure. |out| is not touched
// until the value has passed its checks.
size_t DecodeValue(const char* data, size_t size, CShareValue* out) {
  if (size < 8) return 0;
  uint32_t type = GetU32(data);
  uint32_t len = GetU32(data + 4);
  // Subtracting is fine because size is at least 8 here. With 12 bytes given, a length of 4 fits
  // and 5 is refused.
  if (len > size - 8) return 0;
  const char* p = data + 8;
  switch (type) {
    case SHARE_VALUE_NONE:
      if (len != 0) return 0;
      if (out) out->SetNone();
      break;
    case SHARE_VALUE_STR:
      if (out) out->SetStr(p, len);
      break;
    case SHARE_VALUE_UINT:
      if (len != 4) return 0;
      if (out) out->SetUint(GetU32(p));
      break;
    case SHARE_VALUE_UINT64:
      if (len != 8) return 0;
      if (out) out->SetUint64(GetU64(p));
      break;
    case SHARE_VALUE_WSTR:
      // UTF-16 code units are two bytes each, so an odd length cannot be right.
      if (len % 2 != 0) return 0;
      if (out) out->SetWStr(winport::text::Utf16LeToWide(std::string_view(p, len)));
      break;
    // An unknown type is no error: its number is kept, its payload is dropped, and the returned
    // size leads to the next value.
    default:
      if (out) out->SetForeignType(type);
      break;
  }
  return 8 + static_cast<size_t>(len);
}

// An empty body is well formed. Each step moves on by at least 8 bytes, so the loop ends.
bool IsWellFormedBody(const char* data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    size_t n = DecodeValue(data + pos, size - pos, nullptr);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

namespace {

std::string StartFrame(uint32_t type, size_t reserve) {
  std::string out;
  out.reserve(8 + reserve);
  PutU32(out, 0);  // length, patched by FinishFrame
  PutU32(out, type);
  return out;
}

// The length leaves out its own 4 bytes but includes the type: a POST without values is 12 bytes
// long and carries 8.
void FinishFrame(std::string& frame) {
  uint32_t len = static_cast<uint32_t>(frame.size() - 4);
  std::string head;
  PutU32(head, len);
  std::memcpy(&frame[0], head.data(), 4);
}

// |call_id| is null for a POST, which then has no such field. The reserve of 12 covers both the
// call id and the message number.
std::string MessageFrame(uint32_t type, const uint64_t* call_id, const CShareMsg& msg) {
  std::string out = StartFrame(type, 12 + msg.Body().size());
  if (call_id) PutU64(out, *call_id);
  PutU32(out, msg.msg_no);
  out += msg.Body();
  FinishFrame(out);
  return out;
}

std::string TextFrame(uint32_t type, const std::string& text) {
  std::string out = StartFrame(type, 8 + text.size());
  PutU32(out, kWireVersion);
  PutU32(out, static_cast<uint32_t>(text.size()));
  out += text;
  FinishFrame(out);
  return out;
}

}  // namespace

std::string EncodeHello(const std::string& name) { return TextFrame(kFrameHello, name); }
std::string EncodeDup(const std::string& utf8_text) {
  // Cut to the bound that DecodeFrameFields enforces; a longer text would make the receiver refuse
  // the whole frame.
  return TextFrame(kFrameDup, utf8_text.substr(0, kMaxDupTextBytes));
}
std::string EncodePost(const CShareMsg& msg) { return MessageFrame(kFramePost, nullptr, msg); }
std::string EncodeCall(uint64_t call_id, const CShareMsg& msg) {
  return MessageFrame(kFrameCall, &call_id, msg);
}
std::string EncodeReply(uint64_t call_id, const CShareMsg& msg) {
  return MessageFrame(kFrameReply, &call_id, msg);
}

// |out| counts only when the result is kFrame, since type and other fields are written before the
// checks are finished.
DecodeResult DecodeFrameFields(const char* data, size_t size, Frame* out) {
  if (size < 4) return DecodeResult::kMalformed;
  out->type = GetU32(data);
  const char* p = data + 4;
  size_t left = size - 4;
  switch (out->type) {
    case kFrameHello:
    case kFrameDup: {
      if (left < 8) return DecodeResult::kMalformed;
      uint32_t version = GetU32(p);
      uint32_t len = GetU32(p + 4);
      size_t bound = out->type == kFrameHello ? kMaxNameBytes : kMaxDupTextBytes;
      // The text must fill the frame exactly. For HELLO "bob" size is 15, left is 11 and len must
      // be 3.
      if (version != kWireVersion || len > bound || len != left - 8) return DecodeResult::kMalformed;
      out->text.assign(p + 8, len);
      out->body.clear();
      return DecodeResult::kFrame;
    }
    case kFramePost:
    case kFrameCall:
    case kFrameReply: {
      // The message number is the last field of the head, so head - 4 finds it at offset 0 in a
      // POST and at 8, after the call id, in the other two.
      size_t head = out->type == kFramePost ? 4 : 12;
      if (left < head) return DecodeResult::kMalformed;
      out->call_id = out->type == kFramePost ? 0 : GetU64(p);
      out->msg_no = GetU32(p + head - 4);
      const char* body = p + head;
      size_t body_len = left - head;
      if (body_len > CShareMsg::kMaxBody || !IsWellFormedBody(body, body_len)) {
        return DecodeResult::kMalformed;
      }
      // The caller may reuse one Frame, so a text from an earlier HELLO or DUP must not remain.
      out->text.clear();
      out->body.assign(body, body_len);
      return DecodeResult::kFrame;
    }
    default:
      return DecodeResult::kMalformed;
  }
}

// Must mirror what Feed does, compaction included, because Feed reserves exactly this size.
size_t FrameDecoder::GrowthFor(size_t size) const {
  const size_t kept = Compacts() ? buf_.size() - start_ : buf_.size();
  const size_t need = kept + size;
  if (need <= buf_.capacity()) return 0;
  size_t grown = std::max(need, 2 * buf_.capacity());
  // The frame being received ends at a known place once its length field is here.
  const size_t at = Compacts() ? 0 : start_;
  const char* head = buf_.data() + start_;
  if (buf_.size() - start_ >= 4) {
    // For example, with 65536 bytes held in a full buffer, 4096 more coming and a length field of
    // 70000, doubling would give 131072, but the frame ends at 70004, so that is reserved. The
    // length is not yet checked here, hence the cap at kMaxFrame.
    size_t frame_end = at + 4 + std::min<size_t>(GetU32(head), kMaxFrame);
    // The new bytes may run past this frame into the next, so the size does not go below need.
    grown = std::min(grown, std::max(need, frame_end));
  }
  return grown;
}

void FrameDecoder::Feed(const char* data, size_t size) {
  // Asked before the move below, which changes start_ and with it the answer.
  const size_t grown = GrowthFor(size);
  if (Compacts()) {
    buf_.erase(0, start_);
    start_ = 0;
  }
  if (grown > 0) buf_.reserve(grown);
  buf_.append(data, size);
}

void FrameDecoder::Release() {
  // Swapping with an empty string frees the memory; clear() would usually keep it.
  std::string().swap(buf_);
  start_ = 0;
}

// Call it again until it stops returning kFrame, as one Feed can complete several frames. An error
// leaves start_ where it is, so the stream does not get past a bad frame.
DecodeResult FrameDecoder::Next(Frame* out) {
  size_t avail = buf_.size() - start_;
  if (avail < 4) return DecodeResult::kNeedMore;
  uint32_t len = GetU32(buf_.data() + start_);
  if (len > kMaxFrame) return DecodeResult::kOversized;
  // Too short to hold even the frame type.
  if (len < 4) return DecodeResult::kMalformed;
  if (avail - 4 < len) return DecodeResult::kNeedMore;
  DecodeResult r = DecodeFrameFields(buf_.data() + start_ + 4, len, out);
  if (r != DecodeResult::kFrame) return r;
  start_ += 4 + static_cast<size_t>(len);
  // Once all is read, a small buffer is kept for the next frame and one above kKeptBytes is freed.
  if (start_ == buf_.size()) {
    if (buf_.capacity() > kKeptBytes) {
      std::string().swap(buf_);
    } else {
      buf_.clear();
    }
    start_ = 0;
  }
  return r;
}

}  // namespace peerlink
