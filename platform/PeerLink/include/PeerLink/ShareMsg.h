// An agent message: a 32-bit message number and a sequence of typed values (see ShareValue.h).
//
// Writers append values; readers walk them from the public read position |read_pos|. Every
// reader checks the bounds of the body and answers false (or 0) instead of reading past it, so a
// message from a peer is safe to read whatever it holds. The body is bounded (kMaxBody): a write
// that would pass the bound returns false and leaves the message unchanged. Plain data: any
// thread, no sharing between threads without a lock.
#pragma once

#include <cstddef>
#include <string>

#include "PeerLink/ShareValue.h"

class CShareMsg {
 public:
  // The message number; first member, set and read directly.
  unsigned int msg_no = 0;
  // Byte offset in the body of the next value to read. Readers advance it; TryReadValue does not,
  // its caller adds the size it returned.
  unsigned int read_pos = 0;

  // Largest body a message may carry (a frame adds its own header on top).
  static constexpr size_t kMaxBody = (16u << 20) - 256;

  CShareMsg() = default;
  explicit CShareMsg(unsigned int number) : msg_no(number) {}

  bool WriteUint(unsigned int value);
  bool WriteUint64(unsigned __int64 value);
  bool WriteStr(const char* bytes, unsigned int len);
  bool WriteStr(const std::string& bytes);
  bool WriteWStr(const wchar_t* text, unsigned int len);
  bool WriteWStr(const std::wstring& text);
  bool WriteValue(const CShareValue& value);

  // Read the next value when it has that type and advance; false (read position unchanged) when
  // no value is left or the next one has another type.
  bool ReadUint(unsigned int* value);
  bool ReadUint64(unsigned __int64* value);
  bool ReadStrAssign(std::string& out);
  bool ReadWStrAssign(std::wstring& out);

  // Decodes the value at the read position without consuming it and returns its encoded size;
  // 0 when none is left or the rest of the body is not a well-formed value.
  unsigned int TryReadValue(CShareValue& value) const;

  // The encoded values. SetBody refuses (false) a body that is too large or not a sequence of
  // well-formed values; the read position goes back to 0.
  const std::string& Body() const { return body_; }
  bool SetBody(std::string body);
  void Clear();

 private:
  std::string body_;
};
