#include "Updater/UpdateInfo.h"

#include <strings.h>

#include <cstring>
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
const OptionKey kOptionKeys[] = {
    {"reboot", 6, ValueRule::kNone},        {"size", 4, ValueRule::kNumber},
    {"format", 6, ValueRule::kNumber},      {"sha1", 4, ValueRule::kSha1},
    {"url", 3, ValueRule::kText},           {"murl", 4, ValueRule::kText},
    {"freshicon", 9, ValueRule::kNumber},   {"rsize1", 6, ValueRule::kNumber},
    {"rsize2", 6, ValueRule::kNumber},      {"min", 3, ValueRule::kNumber},
    {"reqscriptver", 12, ValueRule::kOptionalText}, {"usize", 5, ValueRule::kNumber},
    {"gray", 4, ValueRule::kNumber},        {"noforce", 7, ValueRule::kNumber},
    {"silent", 6, ValueRule::kNumber},
};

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

// Narrow option text to wide into |out|, through the ANSI code page; ASCII (all of what the
// servers send) is widened directly, which every ASCII-compatible code page gives too.
const std::wstring& Widen(const char* v, size_t len, std::wstring& out) {
  out.resize(len);
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      out = CodeConversion::s2t(std::string(v, len));
      return out;
    }
    out[i] = static_cast<wchar_t>(c);
  }
  return out;
}

}  // namespace

void CParserBase::Reset() { result_ = ProtoValue(); }

// A position in the text being parsed.
class CUpdateInfo::Cursor {
 public:
  Cursor(const char* begin, const char* end) : begin_(begin), p_(begin), end_(end) {}
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }
  bool AtEnd() const { return p_ >= end_; }
  char Peek() const { return *p_; }
  const char* pos() const { return p_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  long long offset() const { return static_cast<long long>(p_ - begin_); }
  void Advance(size_t n) { p_ += n; }

  // A word: an ASCII letter, then letters, digits and "_", followed by white space or the end.
  bool ReadWord(const char** word, size_t* len) {
    const char* q = p_;
    if (q >= end_ || !IsAlpha(*q)) return false;
    while (q < end_ && IsWordChar(*q)) ++q;
    if (q < end_ && !IsSpace(*q)) return false;
    *word = p_;
    *len = static_cast<size_t>(q - p_);
    p_ = q;
    return true;
  }

  // An option at "-": a name as for a word, optionally ":" and a value up to the next white
  // space, followed by white space or the end.
  bool ReadOption(const char** name, size_t* name_len, const char** value, size_t* value_len) {
    const char* q = p_ + 1;
    if (q >= end_ || !IsAlpha(*q)) return false;
    const char* n = q;
    while (q < end_ && IsWordChar(*q)) ++q;
    *name = n;
    *name_len = static_cast<size_t>(q - n);
    *value = nullptr;
    *value_len = 0;
    if (q < end_ && *q == ':') {
      ++q;
      const char* v = q;
      while (q < end_ && !IsSpace(*q)) ++q;
      *value = v;
      *value_len = static_cast<size_t>(q - v);
    }
    if (q < end_ && !IsSpace(*q)) return false;
    p_ = q;
    return true;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
};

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

int CUpdateInfo::Fail(const Cursor& at, const char* what) {
  error_.offset = at.offset();
  size_t n = 0;
  while (n < at.left() && n < kMaxErrorToken && !IsSpace(at.pos()[n])) ++n;
  error_.token.assign(at.pos(), n);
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
  return error_.what + " at byte " + std::to_string(error_.offset) + " (token \"" + token + "\")";
}

int CUpdateInfo::ParseText(const std::string& text) {
  error_ = ParseError();
  Cursor c(text.data(), text.data() + text.size());
  if (text.compare(0, 3, kByteOrderMark) == 0) c.Advance(3);
  Reset();
  latest_version_ = current_version_;
  UpdateVersion previous;

  // Options of a record or a section; with a null record only their form is checked.
  auto read_options = [&](ProtoValue* record) -> bool {
    for (;;) {
      c.SkipSpace();
      if (c.AtEnd() || c.Peek() != '-') return true;
      const char* name = nullptr;
      const char* value = nullptr;
      size_t name_len = 0, value_len = 0;
      const Cursor at = c;
      if (!c.ReadOption(&name, &name_len, &value, &value_len)) return Fail(at, "a well-formed option"), false;
      if (record && !OnOption(name, name_len, value, value_len, *record)) {
        return Fail(at, "an option with a valid value"), false;
      }
    }
  };
  // Further sections of a record: each word with its options, until something that is not a letter.
  auto skip_sections = [&]() -> bool {
    for (;;) {
      c.SkipSpace();
      if (c.AtEnd() || !IsAlpha(c.Peek())) return true;
      const char* word = nullptr;
      size_t len = 0;
      if (!c.ReadWord(&word, &len)) return Fail(c, "a type word"), false;
      if (!read_options(nullptr)) return false;
    }
  };

  for (;;) {
    c.SkipSpace();
    if (c.AtEnd()) break;
    UpdateVersion version;
    size_t used = 0;
    if (!updatever::ParseListForm(c.pos(), c.left(), &version, &used)) return Fail(c, "a version");
    if (previous.IsValid() && !(previous < version)) return Fail(c, "a version above the previous one");
    previous = version;
    const Cursor record_start = c;
    c.Advance(used);
    const bool newer = !(version <= current_version_);

    ProtoValue record(ProtoValue::objectValue);
    record.reserve(8);
    scratch_.clear();
    updatever::AppendShortText(scratch_, version);
    record["version"] = scratch_;
    if (!read_options(&record)) return 0;

    bool matched = false;
    for (;;) {
      c.SkipSpace();
      if (c.AtEnd() || !IsAlpha(c.Peek())) break;
      const char* word = nullptr;
      size_t len = 0;
      if (!c.ReadWord(&word, &len)) return Fail(c, "a type word");
      if (len <= type_name_.size() && strncasecmp(word, type_name_.data(), len) == 0) {
        matched = true;
        break;
      }
      if (!read_options(nullptr)) return 0;
    }
    if (!matched) continue;  // no section for this type: the record is dropped
    if (!read_options(&record)) return 0;
    if (!IsValidRecord(record)) return Fail(record_start, "a url option in this type's section");

    if (newer && record.has_member("reqscriptver")) {
      const UpdateVersion required = updatever::ParseConfigForm(Member(record, "reqscriptver").string());
      if (current_script_version_ < required) break;  // this record and all later ones are left out
    }
    const bool is_min = Member(record, "min").integer() == 1;
    if (newer) {
      result_.append(std::move(record));
    } else {
      skipped_.append(std::move(record));
    }
    latest_version_ = version;
    if (is_min && (!min_version_.IsValid() || min_version_ < version)) min_version_ = version;
    if (!skip_sections()) return 0;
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
  for (const OptionKey& key : kOptionKeys) {
    if (name_len > key.len || std::memcmp(name, key.key, name_len) != 0) continue;
    switch (key.rule) {
      case ValueRule::kNone:
        return value_len == 0 ? 1 : 0;
      case ValueRule::kNumber: {
        if (value_len == 0 || value_len > kMaxNumberValue) return 0;
        long long number = 0;
        if (!ReadNumber(value, value_len, &number)) return 0;
        record[key.key] = number;
        return 1;
      }
      case ValueRule::kSha1:
        if (value_len != kSha1Length) return 0;
        record[key.key] = Widen(value, value_len, scratch_);
        return 1;
      case ValueRule::kText:
        if (value_len == 0) return 0;
        record[key.key] = Widen(value, value_len, scratch_);
        return 1;
      case ValueRule::kOptionalText:
        record[key.key] = Widen(value, value_len, scratch_);
        return 1;
    }
  }
  return 1;  // not a key: ignored
}

int CUpdateInfo::IsValidRecord(const ProtoValue& record) {
  return !record["version"].string().empty() && !record["url"].string().empty() ? 1 : 0;
}
