#include "Updater/UpdateInfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "BaseCore/CodeConversion.h"

namespace {

// Character classes of the update list, by byte.
enum : unsigned char { kSpaceClass = 1, kAlphaClass = 2, kWordClass = 4 };
struct ClassTable {
  unsigned char c[256] = {};
  constexpr ClassTable() {
    for (int i = 0; i < 256; ++i) {
      const bool space = i == ' ' || (i >= '\t' && i <= '\r');
      const bool alpha = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z');
      const bool word = alpha || (i >= '0' && i <= '9') || i == '_';
      c[i] = static_cast<unsigned char>((space ? kSpaceClass : 0) | (alpha ? kAlphaClass : 0) | (word ? kWordClass : 0));
    }
  }
};
constexpr ClassTable kClasses;
inline unsigned char ClassOf(char c) { return kClasses.c[static_cast<unsigned char>(c)]; }
inline bool IsAlpha(char c) { return (ClassOf(c) & kAlphaClass) != 0; }
inline bool IsWordChar(char c) { return (ClassOf(c) & kWordClass) != 0; }
inline bool IsSpace(char c) { return (ClassOf(c) & kSpaceClass) != 0; }
// Member look-up that never adds the member.
const ProtoValue& Member(const ProtoValue& v, const char* key) { return v[key]; }

constexpr size_t kMaxNumberValue = 23;  // a number value must be shorter than 24 characters
constexpr size_t kSha1Length = 40;
constexpr size_t kMaxErrorToken = 32;
const char kByteOrderMark[] = "\xEF\xBB\xBF";

enum class ValueRule { kNone, kNumber, kSha1, kText, kOptionalText };

struct OptionKey {
  const char* key;
  size_t len;
  ValueRule rule;
};

// The option keys in the order names are compared with them.
constexpr OptionKey kOptionKeys[] = {
    {"reboot", 6, ValueRule::kNone},        {"size", 4, ValueRule::kNumber},
    {"format", 6, ValueRule::kNumber},      {"sha1", 4, ValueRule::kSha1},
    {"url", 3, ValueRule::kText},           {"murl", 4, ValueRule::kText},
    {"freshicon", 9, ValueRule::kNumber},   {"rsize1", 6, ValueRule::kNumber},
    {"rsize2", 6, ValueRule::kNumber},      {"min", 3, ValueRule::kNumber},
    {"reqscriptver", 12, ValueRule::kOptionalText}, {"usize", 5, ValueRule::kNumber},
    {"gray", 4, ValueRule::kNumber},        {"noforce", 7, ValueRule::kNumber},
    {"silent", 6, ValueRule::kNumber},
};
// The keys the parser reads back for each record.
constexpr size_t kUrlKey = 4;
constexpr size_t kMinKey = 9;
constexpr size_t kReqScriptVerKey = 10;
static_assert(kOptionKeys[kUrlKey].len == 3 && kOptionKeys[kUrlKey].key[0] == 'u', "the url key");
static_assert(kOptionKeys[kMinKey].len == 3 && kOptionKeys[kMinKey].key[1] == 'i', "the min key");
static_assert(kOptionKeys[kReqScriptVerKey].len == 12, "the reqscriptver key");

// As _strtoi64 in base 10 over a value without blanks: an optional sign, the digits up to the
// first other character (none reads 0). False when the number leaves the signed 64-bit range.
bool ReadNumber(const char* v, size_t len, long long* out) {
  size_t i = 0;
  bool negative = false;
  if (i < len && (v[i] == '+' || v[i] == '-')) {
    negative = v[i] == '-';
    ++i;
  }
  const unsigned long long limit = negative ? (1ull << 63) : (1ull << 63) - 1;
  unsigned long long acc = 0;
  for (; i < len && v[i] >= '0' && v[i] <= '9'; ++i) {
    const unsigned long long digit = static_cast<unsigned long long>(v[i] - '0');
    // Checked before the step, which could otherwise pass 2^64 and wrap back into range.
    if (acc > (limit - digit) / 10) return false;
    acc = acc * 10 + digit;
  }
  *out = negative ? static_cast<long long>(0 - acc) : static_cast<long long>(acc);
  return true;
}

// Eight bytes from |p| (which may be unaligned) as one word.
inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a loaded word is its lowest");
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether the |len| bytes at |v| are all ASCII.
inline bool IsAscii(const char* v, size_t len) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(v);
  uint64_t any = 0;
  size_t i = 0;
#if defined(__SSE2__)
  if (len >= 16) {
    // Sixteen at a time, the last sixteen read again in part: a byte's top bit is its mark.
    __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + len - 16));
    for (; i + 16 <= len; i += 16) all = _mm_or_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
    return _mm_movemask_epi8(all) == 0;
  }
#endif
  for (; i + 8 <= len; i += 8) any |= Load8(v + i);
  for (; i < len; ++i) any |= bytes[i];
  return (any & kHighBits) == 0;
}

#if defined(__SSE2__)
// Widens the sixteen bytes at |bytes| into |w|, each spread over a character with zeros above it.
inline void Widen16(const unsigned char* bytes, wchar_t* w) {
  static_assert(sizeof(wchar_t) == 4, "four bytes a character");
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i lo = _mm_unpacklo_epi8(b, zero);
  const __m128i hi = _mm_unpackhi_epi8(b, zero);
  __m128i* to = reinterpret_cast<__m128i*>(w);
  _mm_storeu_si128(to, _mm_unpacklo_epi16(lo, zero));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(lo, zero));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(hi, zero));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(hi, zero));
}
#endif

// Widens the |len| ASCII bytes at |v| into |w|, each byte its own character.
inline void WidenAscii(const char* v, size_t len, wchar_t* w) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(v);
  size_t i = 0;
#if defined(__SSE2__)
  if (len >= 16) {
    for (; i + 16 <= len; i += 16) Widen16(bytes + i, w + i);
    if (i < len) Widen16(bytes + len - 16, w + len - 16);  // the last sixteen, some of them again
    return;
  }
#endif
  for (; i < len; ++i) w[i] = static_cast<wchar_t>(bytes[i]);
}

// Narrow option text to wide into |out|, through the ANSI code page; ASCII (all of what the
// servers send) is widened directly, which every ASCII-compatible code page gives too.
const std::wstring& Widen(const char* v, size_t len, std::wstring& out) {
  if (!IsAscii(v, len)) {
    out = CodeConversion::s2t(std::string(v, len));
    return out;
  }
  out.resize(len);
  WidenAscii(v, len, out.data());
  return out;
}

// The first white space at or after |p|, or |end|. Values are long (addresses, digests), so
// they are read eight bytes at a time: white space is at most 0x20, and a word none of whose
// bytes is at most 0x20 is passed whole. Otherwise the lowest flagged byte of the word is the
// first one at most 0x20 (a borrow runs only upwards from such a byte), which is looked at.
inline const char* ValueEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where the vector unit has it: a byte is at most 0x20 when its
  // unsigned minimum with 0x20 is itself.
  const __m128i limit = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, limit), b)));
    for (; low != 0; low &= low - 1) {
      const char* q = p + __builtin_ctz(low);
      if (IsSpace(*q)) return q;
    }
    p += 16;
  }
#endif
  while (end - p >= 8) {
    const uint64_t w = Load8(p);
    const uint64_t low = (w - 0x21 * kOnes) & ~w & kHighBits;
    if (low == 0) {
      p += 8;
      continue;
    }
    p += static_cast<unsigned>(__builtin_ctzll(low)) / 8;
    if (IsSpace(*p)) return p;
    ++p;  // a control byte, part of the value
  }
  while (p < end && !IsSpace(*p)) ++p;
  return p;
}

// Past the white space at |p|.
inline const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// The end of the word at |p|: an ASCII letter, then letters, digits and "_", followed by white
// space or the end. Null when there is no well-formed word there.
inline const char* WordEnd(const char* p, const char* end) {
  if (p >= end || !IsAlpha(*p)) return nullptr;
  const char* q = p + 1;
  while (q < end && IsWordChar(*q)) ++q;
  if (q < end && !IsSpace(*q)) return nullptr;
  return q;
}

struct Option {
  const char* name;
  size_t name_len;
  const char* value;  // null without a value
  size_t value_len;
};

// The end of the option at |p| (which holds "-"): a name as for a word, optionally ":" and a
// value up to the next white space, followed by white space or the end. Null when the option is
// not well formed.
inline const char* ReadOption(const char* p, const char* end, Option* o) {
  const char* q = p + 1;
  if (q >= end || !IsAlpha(*q)) return nullptr;
  o->name = q;
  while (q < end && IsWordChar(*q)) ++q;
  o->name_len = static_cast<size_t>(q - o->name);
  o->value = nullptr;
  o->value_len = 0;
  if (q < end && *q == ':') {
    const char* v = ++q;
    q = ValueEnd(q, end);
    o->value = v;
    o->value_len = static_cast<size_t>(q - v);
  }
  if (q < end && !IsSpace(*q)) return nullptr;
  return q;
}

// Whether |value| is one that |key| takes: no value for a flag, a number in range, a digest of
// 40 characters, a text that is not empty (or, for an optional text, any).
// A number's value goes to |number|.
inline bool ValidValue(const OptionKey& key, const char* value, size_t value_len, long long* number) {
  switch (key.rule) {
    case ValueRule::kNone:
      return value_len == 0;
    case ValueRule::kNumber:
      return value_len != 0 && value_len <= kMaxNumberValue && ReadNumber(value, value_len, number);
    case ValueRule::kSha1:
      return value_len == kSha1Length;
    case ValueRule::kText:
      return value_len != 0;
    case ValueRule::kOptionalText:
      return true;
  }
  return true;
}

// For each first byte, the keys that begin with it, in the order of kOptionKeys (at most four
// share a letter); -1 ends a list.
struct KeysByFirstByte {
  signed char index[256][5] = {};
  constexpr KeysByFirstByte() {
    for (auto& list : index) {
      for (auto& i : list) i = -1;
    }
    constexpr size_t n = sizeof(kOptionKeys) / sizeof(kOptionKeys[0]);
    for (size_t k = 0; k < n; ++k) {
      signed char* list = index[static_cast<unsigned char>(kOptionKeys[k].key[0])];
      size_t at = 0;
      while (list[at] >= 0) ++at;
      list[at] = static_cast<signed char>(k);
    }
  }
};
constexpr KeysByFirstByte kKeysByFirstByte;

// The option key that |name| names: the first key, in the order of kOptionKeys, of which the
// name is the whole or a leading part. Null when there is none.
inline const OptionKey* FindOptionKey(const char* name, size_t len) {
  if (len == 0) return &kOptionKeys[0];  // an empty name is a leading part of every key
  for (const signed char* k = kKeysByFirstByte.index[static_cast<unsigned char>(name[0])]; *k >= 0; ++k) {
    const OptionKey& key = kOptionKeys[*k];
    if (len > key.len) continue;
    size_t i = 1;
    while (i < len && key.key[i] == name[i]) ++i;
    if (i == len) return &key;
  }
  return nullptr;
}

// The length of the short text of the version token at |v| (|len| bytes in the update list
// form) when that text is the token's own beginning: the first three parts without leading
// zeros. 0 otherwise (the text is then made from the value).
inline size_t ShortTextInToken(const char* v, size_t len) {
  size_t parts = 0;
  for (size_t i = 0; i < len; ++i) {
    if (v[i] == '.') {
      if (++parts == 3) return i;
    } else if (v[i] == '0' && (i == 0 || v[i - 1] == '.') && i + 1 < len && v[i + 1] != '.') {
      return 0;  // a leading zero
    }
  }
  return len;
}

// ASCII letters to lower case; other bytes as they are.
inline char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the word at |word| (|len| ASCII bytes) is the whole or a leading part of |folded| (a
// type name folded by FoldAscii), ignoring the case of ASCII letters.
inline bool IsTypeWord(const char* word, size_t len, const std::string& folded) {
  if (len > folded.size()) return false;
  for (size_t i = 0; i < len; ++i) {
    if (FoldAscii(word[i]) != folded[i]) return false;
  }
  return true;
}

}  // namespace

void CParserBase::Reset() { result_ = ProtoValue(); }

CUpdateInfo::CUpdateInfo() {
  result_ = ProtoValue(ProtoValue::arrayValue);
  skipped_ = ProtoValue(ProtoValue::arrayValue);
}

void CUpdateInfo::Reset() {
  result_ = ProtoValue(ProtoValue::arrayValue);
  skipped_ = ProtoValue(ProtoValue::arrayValue);
  latest_version_ = UpdateVersion();
  min_version_ = UpdateVersion();
}

int CUpdateInfo::ParseUpdateList(const std::string& type, const std::string& text, const UpdateVersion& current,
                                 const UpdateVersion& current_script, bool gray_user) {
  type_name_ = type;
  current_version_ = current;
  current_script_version_ = current_script;
  gray_user_ = gray_user;
  return ParseText(text);
}

int CUpdateInfo::Fail(const char* begin, const char* at, const char* end, const char* what) {
  error_.offset = static_cast<long long>(at - begin);
  const size_t left = static_cast<size_t>(end - at);
  size_t n = 0;
  while (n < left && n < kMaxErrorToken && !IsSpace(at[n])) ++n;
  error_.token.assign(at, n);
  error_.what = what;
  return 0;
}

std::string CUpdateInfo::ErrorText() const {
  if (error_.offset < 0) return std::string();
  std::string token;
  for (char c : error_.token) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
      static const char kHex[] = "0123456789abcdef";
      token += "\\x";
      token += kHex[u >> 4];
      token += kHex[u & 15];
    } else {
      token += c;
    }
  }
  return "at byte " + std::to_string(error_.offset) + " " + error_.what + " was expected, but " +
         (token.empty() ? std::string("the list ends there") : "\"" + token + "\" was found");
}

bool CUpdateInfo::ReadOptions(const char* begin, const char** pos, const char* end, bool keep) {
  // The position is kept in a local while scanning, so that it can live in a register.
  const char* p = *pos;
  for (;;) {
    p = SkipSpace(p, end);
    if (p == end || *p != '-') break;
    Option o;
    const char* next = ReadOption(p, end, &o);
    if (next == nullptr) return Fail(begin, p, end, "a well-formed option"), false;
    if (keep) {
      const OptionKey* key = FindOptionKey(o.name, o.name_len);
      if (key != nullptr) {  // other names are ignored
        long long number = 0;
        if (!ValidValue(*key, o.value, o.value_len, &number)) {
          return Fail(begin, p, end, "an option with a valid value"), false;
        }
        if (key->rule != ValueRule::kNone) {  // a flag without a value stores nothing
          const auto index = static_cast<unsigned char>(key - kOptionKeys);
          // Filled in place: a whole record built on the stack and copied would be read back
          // before its parts were written out.
          PendingOption& kept = pending_.emplace_back();
          kept.key = index;
          kept.value = o.value;
          kept.value_len = o.value_len;
          kept.number = number;
          pending_members_ += (pending_keys_ >> index & 1u) ^ 1u;  // counted once a key
          pending_keys_ |= 1u << index;
        }
      }
    }
    p = next;
  }
  *pos = p;
  return true;
}

bool CUpdateInfo::SkipSections(const char* begin, const char** pos, const char* end) {
  const char* p = *pos;
  for (;;) {
    p = SkipSpace(p, end);
    if (p == end || !IsAlpha(*p)) break;
    const char* word_end = WordEnd(p, end);
    if (word_end == nullptr) return Fail(begin, p, end, "a type word"), false;
    p = word_end;
    if (!ReadOptions(begin, &p, end, false)) return false;
  }
  *pos = p;
  return true;
}

int CUpdateInfo::ParseText(const std::string& text) {
  error_ = ParseError();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  if (text.compare(0, 3, kByteOrderMark) == 0) p += 3;
  Reset();
  latest_version_ = current_version_;
  UpdateVersion previous;
  std::string folded_type = type_name_;
  for (char& c : folded_type) c = FoldAscii(c);

  for (;;) {
    p = SkipSpace(p, end);
    if (p == end) break;
    UpdateVersion version;
    size_t used = 0;
    if (!updatever::ParseListForm(p, static_cast<size_t>(end - p), &version, &used)) {
      return Fail(begin, p, end, "a version");
    }
    if (previous.IsValid() && !(previous < version)) return Fail(begin, p, end, "a version above the previous one");
    previous = version;
    const char* const record_start = p;
    p += used;
    const bool newer = !(version <= current_version_);

    pending_.clear();
    pending_keys_ = 0;
    pending_members_ = 0;
    if (!ReadOptions(begin, &p, end, true)) return 0;

    // This type's section: words of other types are read over with their options.
    bool matched = false;
    for (;;) {
      p = SkipSpace(p, end);
      if (p == end || !IsAlpha(*p)) break;
      const char* word_end = WordEnd(p, end);
      if (word_end == nullptr) return Fail(begin, p, end, "a type word");
      const bool same = IsTypeWord(p, static_cast<size_t>(word_end - p), folded_type);
      p = word_end;
      if (same) {
        matched = true;
        break;
      }
      if (!ReadOptions(begin, &p, end, false)) return 0;
    }
    if (!matched) continue;  // no section for this type: the record is dropped
    if (!ReadOptions(begin, &p, end, true)) return 0;

    // The record, with room for exactly its members (the version and one for each key named)
    // and, in the same block, for its texts, which are as long as their values for ASCII.
    const size_t version_len = ShortTextInToken(record_start, used);
    if (version_len == 0) {
      scratch_.clear();
      updatever::AppendShortText(scratch_, version);
    }
    size_t texts = 1;
    size_t chars = version_len != 0 ? version_len : scratch_.size();
    for (const PendingOption& o : pending_) {
      if (kOptionKeys[o.key].rule == ValueRule::kNumber) continue;
      ++texts;
      chars += o.value_len;
    }
    ProtoValue record(ProtoValue::objectValue);
    record.reserve(1 + pending_members_, texts, chars);
    record_has_url_ = false;
    record_has_reqscriptver_ = false;
    record_min_ = 0;
    if (version_len != 0) {
      WidenAscii(record_start, version_len, record.AddNewText("version", version_len));
    } else {
      record.SetText("version", scratch_);
    }
    // Without a key named twice, every member is new to the record.
    const bool all_new = pending_.size() == pending_members_;
    for (const PendingOption& o : pending_) Store(o, record, all_new);
    // As IsValidRecord, from what OnOption stored: the version text is never empty.
    if (!record_has_url_) return Fail(begin, record_start, end, "a url option in this type's section");

    if (newer && record_has_reqscriptver_) {
      const UpdateVersion required = updatever::ParseConfigForm(Member(record, "reqscriptver").string());
      if (current_script_version_ < required) break;  // this record and all later ones are left out
    }
    const bool is_min = record_min_ == 1;
    if (newer) {
      result_.append(std::move(record));
    } else {
      skipped_.append(std::move(record));
    }
    latest_version_ = version;
    if (is_min && (!min_version_.IsValid() || min_version_ < version)) min_version_ = version;
    if (!SkipSections(begin, &p, end)) return 0;
  }

  if (gray_user_) return 1;
  StripGray();
  if (result_.size() == 0) latest_version_ = current_version_;
  return 1;
}

void CUpdateInfo::StripGray() {
  size_t keep = result_.size();
  while (keep > 0) {
    const ProtoValue& last = result_.at(keep - 1);
    if (last["gray"].integer() != 1) {
      latest_version_ = updatever::ParseConfigForm(last["version"].string());
      break;
    }
    if (!gray_found_) {
      gray_found_ = true;
      gray_version_ = updatever::ParseConfigForm(last["version"].string());
      if (last.has_member("silent") || last.has_member("noforce")) {
        gray_size_ = last["size"].integer();
        gray_silent_ = true;
      }
    }
    --keep;
  }
  if (keep == result_.size()) return;
  ProtoValue kept(ProtoValue::arrayValue);
  kept.reserve(keep);
  for (size_t i = 0; i < keep; ++i) kept.append(std::move(result_.at(i)));
  result_ = std::move(kept);
}

int CUpdateInfo::OnOption(const char* name, size_t name_len, const char* value, size_t value_len,
                          ProtoValue& record) {
  const OptionKey* key = FindOptionKey(name, name_len);
  if (key == nullptr) return 1;  // not a key: ignored
  long long number = 0;
  if (!ValidValue(*key, value, value_len, &number)) return 0;
  if (key->rule != ValueRule::kNone) {
    Store(PendingOption{static_cast<unsigned char>(key - kOptionKeys), value, value_len, number}, record);
  }
  return 1;
}

void CUpdateInfo::Store(const PendingOption& option, ProtoValue& record, bool is_new) {
  const OptionKey& key = kOptionKeys[option.key];
  const std::string_view name(key.key, key.len);
  if (key.rule == ValueRule::kNumber) {
    (is_new ? record.AddNewMember(name) : record[name]) = option.number;
    if (option.key == kMinKey) record_min_ = option.number;
    return;
  }
  bool empty;
  if (is_new && IsAscii(option.value, option.value_len)) {
    // Widened straight into the record's own room.
    WidenAscii(option.value, option.value_len, record.AddNewText(name, option.value_len));
    empty = option.value_len == 0;
  } else {
    record.SetText(name, Widen(option.value, option.value_len, scratch_));
    empty = scratch_.empty();
  }
  if (option.key == kUrlKey) record_has_url_ = !empty;
  if (option.key == kReqScriptVerKey) record_has_reqscriptver_ = true;
}

int CUpdateInfo::IsValidRecord(const ProtoValue& record) {
  return !record["version"].string().empty() && !record["url"].string().empty() ? 1 : 0;
}
