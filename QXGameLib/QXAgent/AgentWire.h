// The mapping between ProtoValue and agent messages, and the JSON forms built on it.
//
// Typed values: each element of a value becomes one message value (integer: unsigned 32-bit,
// byte string: narrow string, wide string: wide string; other kinds are skipped), and a message
// reads back as an array of its values from the read position on (null when none is left).
// JSON forms: the first value is a narrow string holding the UTF-8 JSON text of an object.
//
// Plain functions of any thread; they touch nothing but their arguments.
#pragma once

#include <cstddef>
#include <string>

#include "BaseCore/ProtoValue.h"
#include "PeerLink/ShareMsg.h"

namespace qxwire {

// The longest JSON text that is parsed; a longer one is refused like text that does not parse.
constexpr size_t kMaxJsonBytes = 1u << 20;

// Appends the elements of |value|; false only for a null |msg|.
bool AppendValues(const ProtoValue& value, CShareMsg* msg);
// The values of |msg| from its read position on (advancing it), as an array; null when none is
// left or |msg| is null.
ProtoValue ReadValues(CShareMsg* msg);

// Appends the UTF-8 JSON text of |value| as one narrow string; false when |msg| is null or the
// text cannot be made.
bool AppendJson(const ProtoValue& value, CShareMsg* msg);

enum class JsonRead {
  kOk,
  kNoText,    // the next value is missing or not a narrow string
  kBadJson,   // the text does not parse, is too long, or is not an object
};
// Reads the next value of |msg| as JSON into |out| (cleared first); |text| gets the raw bytes
// when a narrow string was there.
JsonRead ReadJson(CShareMsg* msg, std::string& text, ProtoValue& out);

// Whether a member of this name carries a secret (a password digest or a run-game token) that no
// log line or dump may show: its name, ignoring case, "_" and "-", ends with "psw", "password" or
// "token", each optionally followed by "md5" ("psw", "strPswMd5", "strTmpPswMd5", "sToken").
// Names that only begin with such a word ("psw_type", "token_sent") are not secrets.
bool IsSecretKey(const std::string& key);
// The JSON text of |value| for a log dump, with the value of every secret member (at any depth)
// replaced by "***".
std::wstring DumpForLog(const ProtoValue& value);
// A secret text as a log line shows it: its length only.
std::wstring Masked(const std::wstring& secret);

}  // namespace qxwire
