// CQXOBJ: one argument of the formatter, holding a number, a text or a pointer by value.
#pragma once

#include <cstdint>
#include <string>

#include "winport/Types.h"

class CQXOBJ {
 public:
  enum Kind { kEmpty, kSigned, kUnsigned, kWide, kNarrow, kPointer };

  CQXOBJ() = default;
  CQXOBJ(int v) : kind_(kSigned), i_(v) {}                                   // NOLINT
  CQXOBJ(unsigned int v) : kind_(kUnsigned), u_(v) {}                        // NOLINT
  CQXOBJ(long v) : kind_(kSigned), i_(v) {}                                  // NOLINT
  CQXOBJ(unsigned long v) : kind_(kUnsigned), u_(v) {}                       // NOLINT
  CQXOBJ(long long v) : kind_(kSigned), i_(v) {}                             // NOLINT
  CQXOBJ(unsigned long long v) : kind_(kUnsigned), u_(v) {}                  // NOLINT
  CQXOBJ(unsigned short v) : kind_(kUnsigned), u_(v) {}                      // NOLINT
  CQXOBJ(const void* v) : kind_(kPointer), u_(reinterpret_cast<uintptr_t>(v)) {}  // NOLINT
  CQXOBJ(const wchar_t* v) : kind_(kWide), w_(v ? v : L"") {}                // NOLINT
  CQXOBJ(const std::wstring& v) : kind_(kWide), w_(v) {}                     // NOLINT
  CQXOBJ(const char* v) : kind_(kNarrow), n_(v ? v : "") {}                  // NOLINT
  CQXOBJ(const std::string& v) : kind_(kNarrow), n_(v) {}                    // NOLINT

  Kind kind() const { return kind_; }
  bool empty() const { return kind_ == kEmpty; }
  // The value as the formatter reads it for a number placeholder; texts give their leading number.
  int64_t AsSigned() const;
  uint64_t AsUnsigned() const;
  // The value as text: numbers in decimal, a pointer as 0x hex, a narrow text read as UTF-8.
  std::wstring AsWide() const;
  std::string AsNarrowUtf8() const;

 private:
  Kind kind_ = kEmpty;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  std::wstring w_;
  std::string n_;
};
