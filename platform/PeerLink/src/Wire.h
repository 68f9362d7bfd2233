// The byte layout of agent messages on a connection and in shared value files.
//
// A value is [u32 type][u32 payload length][payload], little-endian: type 0 has no payload,
// 1 the bytes, 2 four bytes, 3 eight bytes, 4 UTF-16LE code units; other types are skipped by
// their length. A frame is [u32 length of the rest][u32 frame type][fields]:
//   HELLO  u32 version, u32 name length, name        first frame of a sender's connection
//   DUP    u32 version, u32 text length, UTF-8 text  a newcomer tells the living agent
//   POST   u32 message number, values                a posted message
//   CALL   u64 call id, u32 message number, values   a message that waits for its REPLY
//   REPLY  u64 call id, u32 message number, values   the answer, back on the same connection
// Every length is checked against what is there and against kMaxFrame before anything is
// allocated; the decoder never reads past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CShareValue;
class CShareMsg;

namespace peerlink {

constexpr uint32_t kWireVersion = 1;
constexpr size_t kMaxFrame = 16u << 20;       // bytes after the length field
constexpr size_t kMaxNameBytes = 100;
constexpr size_t kMaxDupTextBytes = 64u << 10;

enum FrameType : uint32_t {
  kFrameHello = 1,
  kFrameDup = 2,
  kFramePost = 3,
  kFrameCall = 4,
  kFrameReply = 5,
};

void PutU32(std::string& out, uint32_t v);
void PutU64(std::string& out, uint64_t v);
uint32_t GetU32(const char* p);
uint64_t GetU64(const char* p);

// Appends one encoded value. |value| of a foreign type is written without payload.
void EncodeValue(const CShareValue& value, std::string& out);
// Decodes the value at |data|; returns its encoded size, 0 when |size| bytes do not start with a
// well-formed value. |out| may be null (validation only).
size_t DecodeValue(const char* data, size_t size, CShareValue* out);
// True when |size| bytes are a sequence of well-formed values.
bool IsWellFormedBody(const char* data, size_t size);

struct Frame {
  uint32_t type = 0;
  uint64_t call_id = 0;
  uint32_t msg_no = 0;
  std::string text;  // HELLO: the name; DUP: the UTF-8 text
  std::string body;  // POST, CALL, REPLY: the values
};

std::string EncodeHello(const std::string& name);
std::string EncodeDup(const std::string& utf8_text);
std::string EncodePost(const CShareMsg& msg);
std::string EncodeCall(uint64_t call_id, const CShareMsg& msg);
std::string EncodeReply(uint64_t call_id, const CShareMsg& msg);

enum class DecodeResult {
  kNeedMore,   // no complete frame buffered yet
  kFrame,      // one frame taken out
  kMalformed,  // unknown type, bad field lengths, bad values
  kOversized,  // length field above kMaxFrame
};

// Splits a byte stream into frames. Bounded: it never holds more than one frame plus what was
// fed since (the caller feeds in bounded chunks and stops at the first error). Its buffer grows
// by doubling but never past the end of the frame being received, and a buffer larger than
// kKeptBytes is given back once it is empty, so what it allocates follows what it holds.
class FrameDecoder {
 public:
  static constexpr size_t kKeptBytes = 128u << 10;

  void Feed(const char* data, size_t size);
  DecodeResult Next(Frame* out);
  // Bytes fed but not yet taken out as frames.
  size_t Buffered() const { return buf_.size() - start_; }
  // Bytes the buffer holds allocated.
  size_t Allocated() const { return buf_.capacity(); }
  // The size of the new buffer that feeding |size| more bytes allocates (the old one is freed
  // once they are copied over); 0 when they fit in the buffer as it is.
  size_t GrowthFor(size_t size) const;
  // Drops everything buffered and frees the buffer.
  void Release();

 private:
  // Whether the next Feed first moves the unread bytes to the front.
  bool Compacts() const { return start_ > 0 && (start_ == buf_.size() || start_ >= (1u << 20)); }

  std::string buf_;
  size_t start_ = 0;
};

// Decodes the fields of one frame (type and what follows, without the length field).
DecodeResult DecodeFrameFields(const char* data, size_t size, Frame* out);

}  // namespace peerlink
