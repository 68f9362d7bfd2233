#include "QXCommonLib/JsonConvertor.h"

#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "winport/TextCodec.h"

namespace {

const uint32_t kReplacement = 0xFFFD;

// Reader settings: standard JSON plus comments, nothing trailing, bounded nesting.
std::unique_ptr<Json::CharReader> MakeReader() {
  Json::CharReaderBuilder b;
  Json::CharReaderBuilder::strictMode(&b.settings_);
  b["allowComments"] = true;
  b["collectComments"] = false;
  b["strictRoot"] = false;
  b["failIfExtra"] = true;
  b["rejectDupKeys"] = false;
  b["allowSpecialFloats"] = false;
  b["stackLimit"] = ProtoValueJsonConvertor::kMaxReadDepth;
  return std::unique_ptr<Json::CharReader>(b.newCharReader());
}

int64_t FractionToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(d));
}

// Length of the valid UTF-8 sequence at |p| (|n| bytes left), 0 when the byte there starts none.
// Overlong forms, surrogates and values past U+10FFFF are invalid.
size_t Utf8SequenceLength(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t len = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
  if (len == 0 || len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsUtf8(const char* s, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// True when every byte of |s| is below 0x80; a word at a time.
bool IsAscii(const char* s, size_t n) {
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
    uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    if (w & 0x8080808080808080ull) return false;
  }
  unsigned char any = 0;
  for (; i < n; ++i) any |= static_cast<unsigned char>(s[i]);
  return any < 0x80;
}

// Frees what |j| holds on the heap; numbers and literals hold nothing.
void Release(Json::Value& j) {
  Json::ValueType t = j.type();
  if (t == Json::arrayValue || t == Json::objectValue || t == Json::stringValue) j = Json::Value();
}

// The reader bounds the depth, so the recursion here is bounded too. Each part of the reader's
// tree is released as soon as it is converted, so that the two trees never coexist whole: the
// memory freed is reused by the value being built.
// False for a member name that is not UTF-8: names are kept as bytes, and a name that the
// writer would have to repair could not be read back as the same member.
bool Convert(Json::Value& j, ProtoValue& out) {
  switch (j.type()) {
    case Json::nullValue: out = ProtoValue(); break;
    case Json::intValue: out = ProtoValue(static_cast<long long>(j.asInt64())); break;
    case Json::uintValue: out = ProtoValue(static_cast<unsigned long long>(j.asUInt64())); break;
    case Json::realValue: out = ProtoValue(static_cast<long long>(FractionToInteger(j.asDouble()))); break;
    case Json::booleanValue: out = ProtoValue(j.asBool() ? 1 : 0); break;
    case Json::stringValue: {
      const char* b = nullptr;
      const char* e = nullptr;
      if (!j.getString(&b, &e)) b = e = nullptr;
      size_t n = static_cast<size_t>(e - b);
      if (IsAscii(b, n)) {
        // A short text is widened in a buffer kept by the thread, so that the value takes one
        // allocation; a long one in a buffer of its own, so that the thread keeps no large room.
        const size_t kKeptRoom = 4096;
        thread_local std::wstring kept;
        std::wstring own;
        std::wstring& wide = n <= kKeptRoom ? kept : own;
        wide.resize(n);
        for (size_t k = 0; k < n; ++k) wide[k] = static_cast<wchar_t>(b[k]);
        out = ProtoValue(wide);
      } else {
        out = ProtoValue(winport::text::Utf8ToWide(std::string_view(b, n)));
      }
      break;
    }
    case Json::arrayValue: {
      out = ProtoValue(ProtoValue::arrayValue);
      out.reserve(j.size());
      // Iterating avoids a lookup per index in the reader's element map.
      for (Json::Value& child : j) {
        if (!Convert(child, out.append(ProtoValue()))) return false;
        Release(child);
      }
      break;
    }
    case Json::objectValue: {
      out = ProtoValue(ProtoValue::objectValue);
      out.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        if (!name || !IsUtf8(name, static_cast<size_t>(end - name))) return false;
        if (!Convert(*it, out[std::string(name, end)])) return false;
        Release(*it);
      }
      break;
    }
  }
  return true;
}


void AppendEscaped(std::string& out, uint32_t cp) {
  static const char kHex[] = "0123456789abcdef";
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (cp < 0x20) {
    out += "\\u00";
    out.push_back(kHex[cp >> 4]);
    out.push_back(kHex[cp & 0xF]);
    return;
  }
  winport::text::AppendUtf8(out, cp);
}

// Wide text: UTF-32 code points; a UTF-16 surrogate pair is joined, a lone surrogate or a value
// beyond U+10FFFF becomes U+FFFD.
void WriteWide(std::string& out, const std::wstring& s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(s[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size()) {
      uint32_t low = static_cast<uint32_t>(s[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    AppendEscaped(out, cp);
  }
  out.push_back('"');
}

// Byte text read as UTF-8; each invalid byte becomes U+FFFD.
void WriteBytes(std::string& out, const std::string& s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      AppendEscaped(out, p[i]);
      ++i;
      continue;
    }
    size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      winport::text::AppendUtf8(out, kReplacement);
      ++i;
      continue;
    }
    out.append(s, i, len);
    i += len;
  }
  out.push_back('"');
}

bool Write(std::string& out, const ProtoValue& v, int depth) {
  if (depth > ProtoValueJsonConvertor::kMaxWriteDepth) return false;
  switch (v.ValueType) {
    case ProtoValue::intValue: out += std::to_string(v.integer()); return true;
    case ProtoValue::stringValue: WriteWide(out, v.string()); return true;
    case ProtoValue::binValue: WriteBytes(out, v.bin()); return true;
    case ProtoValue::arrayValue: {
      out.push_back('[');
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out.push_back(',');
        if (!Write(out, v.at(i), depth + 1)) return false;
      }
      out.push_back(']');
      return true;
    }
    case ProtoValue::objectValue: {
      out.push_back('{');
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out.push_back(',');
        WriteBytes(out, v.memberName(i));
        out.push_back(':');
        if (!Write(out, v.at(i), depth + 1)) return false;
      }
      out.push_back('}');
      return true;
    }
    default: out += "null"; return true;
  }
}

}  // namespace

bool ProtoValueJsonConvertor::JsonStr2ProtoValue(const std::string& utf8, ProtoValue& out) {
  out.clear();
  try {
    thread_local std::unique_ptr<Json::CharReader> reader = MakeReader();
    Json::Value root;
    std::string errors;
    if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors)) return false;
    if (Convert(root, out)) return true;
    out.clear();
    return false;
  } catch (...) {
    // jsoncpp reports some faults (nesting past the limit among them) by throwing.
    out.clear();
    return false;
  }
}

bool ProtoValueJsonConvertor::JsonStr2ProtoValue(const std::wstring& text, ProtoValue& out) {
  out.clear();
  try {
    return JsonStr2ProtoValue(winport::text::WideToUtf8(text), out);
  } catch (...) {
    out.clear();
    return false;
  }
}

bool ProtoValueJsonConvertor::ProtoValue2JsonStr(const ProtoValue& value, std::string& out) {
  out.clear();
  try {
    if (Write(out, value, 0)) return true;
  } catch (...) {
  }
  out.clear();
  return false;
}

bool ProtoValueJsonConvertor::ProtoValue2JsonStr(const ProtoValue& value, std::wstring& out) {
  out.clear();
  std::string utf8;
  if (!ProtoValue2JsonStr(value, utf8)) return false;
  try {
    out = winport::text::Utf8ToWide(utf8);
    return true;
  } catch (...) {
    out.clear();
    return false;
  }
}
