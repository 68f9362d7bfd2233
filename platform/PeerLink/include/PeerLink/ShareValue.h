// One typed value of an agent message or of a shared value.
//
// The type comes first: 0 none, 1 narrow string (bytes and byte length), 2 unsigned 32-bit,
// 3 unsigned 64-bit, 4 wide string. A value owns a copy of its text; |str| and |wstr| point into
// that copy and stay valid until the value is changed or destroyed. Plain data: any thread, no
// sharing between threads without a lock.
#pragma once

#include <string>

#include "winport/Types.h"

enum ShareValueType : unsigned int {
  SHARE_VALUE_NONE = 0,
  SHARE_VALUE_STR = 1,
  SHARE_VALUE_UINT = 2,
  SHARE_VALUE_UINT64 = 3,
  SHARE_VALUE_WSTR = 4,
};

class CShareValue {
 public:
  // One of ShareValueType; a value read from a peer may carry a number outside it, with no payload.
  unsigned int type = SHARE_VALUE_NONE;
  unsigned int ui32 = 0;          // type 2
  unsigned __int64 ui64 = 0;      // type 3
  const char* str = nullptr;      // type 1: the bytes (not terminated by the sender; a zero follows here)
  unsigned int str_len = 0;       // type 1: byte count
  const wchar_t* wstr = nullptr;  // type 4: the characters (a zero follows)
  unsigned int wstr_len = 0;      // type 4: character count

  CShareValue() = default;
  CShareValue(const CShareValue& other);
  CShareValue& operator=(const CShareValue& other);
  ~CShareValue();

  static CShareValue Uint(unsigned int value);
  static CShareValue Uint64(unsigned __int64 value);
  static CShareValue Str(const std::string& bytes);
  static CShareValue WStr(const std::wstring& text);

  void SetNone();
  void SetUint(unsigned int value);
  void SetUint64(unsigned __int64 value);
  void SetStr(const char* bytes, unsigned int len);
  void SetStr(const std::string& bytes) { SetStr(bytes.data(), static_cast<unsigned int>(bytes.size())); }
  void SetWStr(const wchar_t* text, unsigned int len);
  void SetWStr(const std::wstring& text) { SetWStr(text.data(), static_cast<unsigned int>(text.size())); }
  // A value of another type only (SetNone with a foreign type number).
  void SetForeignType(unsigned int type_number);

  // Copy the text out; false (and |out| cleared) when the value is not of that type.
  bool GetStrAssign(std::string& out) const;
  bool GetWStrAssign(std::wstring& out) const;

 private:
  void Repoint();
  std::string str_store_;
  std::wstring wstr_store_;
};
