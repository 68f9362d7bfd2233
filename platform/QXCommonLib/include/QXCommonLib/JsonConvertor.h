// ProtoValueJsonConvertor: JSON text to ProtoValue and back.
//
// Reading (jsoncpp underneath):
//   - objects become objects, arrays arrays, strings wide strings, null null;
//   - integers become integers over the 64-bit range; an integer above the signed range (up to
//     2^64-1) is kept as its unsigned bit pattern, so reading it back as unsigned __int64 gives it;
//   - true and false become the integers 1 and 0;
//   - a fraction (1.5, 2e-3, 1e300) becomes the integer toward zero (1.5 gives 1, -2.7 gives -2),
//     clamped to the signed 64-bit range. Callers read every JSON number as an integer, so the
//     value they would get from a fraction is the integer part either way;
//   - object members come in ascending byte order of their names (the reader keeps them sorted);
//     a repeated name keeps the last value;
//   - member names are kept as UTF-8 bytes; a name that is not valid UTF-8 is bad text (string
//     values are read leniently: an invalid byte becomes U+FFFD);
//   - comments (// and /* */) are let through; anything after the value other than blanks and
//     comments is bad text; nesting deeper than 256 levels is bad text.
//   Bad text answers false and leaves |out| null. Nothing is thrown.
//
// Writing: members in the value's own order, arrays in index order, no blanks. Wide strings and
// byte strings are both written as JSON strings (a byte string is read as UTF-8; invalid bytes
// become U+FFFD). '"', '\' and control characters are escaped, everything else is written as
// it is. Integers in decimal. A value nested deeper than 1024 levels is refused: false, empty
// output.
//
// Every member is a static function that any thread may call; nothing is shared.
#pragma once

#include <string>

#include "BaseCore/ProtoValue.h"

class ProtoValueJsonConvertor {
 public:
  static bool JsonStr2ProtoValue(const std::wstring& text, ProtoValue& out);
  // The same from UTF-8 text (what travels on the wire).
  static bool JsonStr2ProtoValue(const std::string& utf8, ProtoValue& out);

  // Wide JSON text.
  static bool ProtoValue2JsonStr(const ProtoValue& value, std::wstring& out);
  // UTF-8 JSON text.
  static bool ProtoValue2JsonStr(const ProtoValue& value, std::string& out);

  // The depth bounds of reading and writing.
  static constexpr int kMaxReadDepth = 256;
  static constexpr int kMaxWriteDepth = 1024;
};
