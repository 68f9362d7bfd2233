#include "GameCenter/GameCenter.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "BaseCore/CodeConversion.h"
#include "frame/Log.h"
#include "winport/IniDocument.h"
#include "winport/TextCodec.h"

// The conversion of the server's game list answer (JSON) into game list text.

namespace {

const wchar_t kUnit[] = L"GameCenter";

// Deep enough for any real list, shallow enough for the parser's recursion on every stack.
constexpr int kJsonStackLimit = 1000;

// The text is built as UTF-8: the names and texts of the answer are copied as they are. Every
// piece (a name, a value) lies between ASCII characters ("[", "]", "=", line ends), and the
// decoder starts afresh at every ASCII byte, so the decoded text is the pieces decoded one by one.
void AppendUtf8(const char* begin, const char* end, std::string& out) { out.append(begin, end); }

template <typename Int>
void AppendDecimal(Int v, std::string& out) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Integers in decimal, booleans as 1 or 0, strings as their text; any other kind gives nothing.
void AppendValue(const Json::Value& v, std::string& out) {
  switch (v.type()) {
    case Json::intValue:
      AppendDecimal(v.asLargestInt(), out);
      break;
    case Json::uintValue:
      AppendDecimal(v.asLargestUInt(), out);
      break;
    case Json::booleanValue:
      out += v.asBool() ? '1' : '0';
      break;
    case Json::stringValue: {
      const char* b = nullptr;
      const char* e = nullptr;
      if (v.getString(&b, &e)) AppendUtf8(b, e, out);
      break;
    }
    default:
      break;
  }
}

using Refusals = std::vector<CGameCenter::RefusedListMember>;

bool HasLineBreak(std::string_view text) {
  return !text.empty() && (std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size()));
}

// Why the line "name=value" would not read back as this one member of its section (the INI model
// ends lines at CR and LF, starts a section at a line opening with "[" and splits a key line at
// its first "="); null when it would. |text| is the value's text when it is a string.
const char* MemberLineFault(std::string_view name, std::string_view text) {
  if (HasLineBreak(name)) return "a line break in its name";
  if (HasLineBreak(text)) return "a line break in its value";
  size_t first = 0;
  while (first < name.size() && winport::ini::IsBlank(static_cast<unsigned char>(name[first]))) ++first;
  if (first < name.size() && name[first] == '[') return "its name would start a section";
  if (name.find('=') != std::string_view::npos) return "its name holds \"=\"";
  return nullptr;
}

const char* MemberLineFault(std::string_view name, const Json::Value& value) {
  const char* b = nullptr;
  const char* e = nullptr;
  const bool text = value.isString() && value.getString(&b, &e);
  return MemberLineFault(name, text ? std::string_view(b, static_cast<size_t>(e - b)) : std::string_view());
}

// "name=value\n" for every member of |object|, in ascending byte order of the names; a member
// whose line would change the text's structure is left out and added to |refused|.
void AppendMemberLines(const Json::Value& object, std::string_view section, std::string& out, Refusals& refused) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const char* name_end = nullptr;
    const char* name = it.memberName(&name_end);
    const std::string_view member(name ? name : "", name ? static_cast<size_t>(name_end - name) : 0);
    if (const char* fault = MemberLineFault(member, *it)) {
      refused.push_back({std::string(section), std::string(member), fault});
      continue;
    }
    AppendUtf8(member.data(), member.data() + member.size(), out);
    out += '=';
    AppendValue(*it, out);
    out += '\n';
  }
}

// A game's "Id" as a section name: the value taken as 32 bits, written signed.
bool GameSectionId(const Json::Value& id, int& out) {
  switch (id.type()) {
    case Json::intValue:
      out = static_cast<int>(static_cast<unsigned int>(id.asLargestInt()));
      return true;
    case Json::uintValue:
      out = static_cast<int>(static_cast<unsigned int>(id.asLargestUInt()));
      return true;
    case Json::booleanValue:
      out = id.asBool() ? 1 : 0;
      return true;
    default:
      return false;
  }
}

// The section of the game at |index| of the games array; a game that is no object or has no
// usable "Id" gives nothing.
void AppendGame(const Json::Value& game, Json::ArrayIndex index, std::string& out, Refusals& refused) {
  if (!game.isObject()) return;
  int id = 0;
  if (!GameSectionId(game["Id"], id)) return;
  out += '[';
  AppendDecimal(id, out);
  out += "]\n";
  AppendMemberLines(game, std::to_string(id), out, refused);
  out += "Index=";
  AppendDecimal(static_cast<long long>(index), out);
  out += '\n';
}

void AppendGames(const Json::Value& games, std::string& out, Refusals& refused) {
  if (!games.isArray()) return;  // null is an empty array
  const Json::ArrayIndex count = games.size();
  for (Json::ArrayIndex i = 0; i < count; ++i) AppendGame(games[i], i, out, refused);
}

// A settings member of "extData": its header, and its lines when it is an object.
void AppendSettings(std::string_view member, const Json::Value& value, std::string& out, Refusals& refused) {
  // A header holding a line break would be several lines: the whole section is left out.
  if (HasLineBreak(member)) {
    refused.push_back({std::string(member), std::string(), "a line break in its name"});
    return;
  }
  out += '[';
  AppendUtf8(member.data(), member.data() + member.size(), out);
  out += "]\n";
  if (value.isObject() || value.isNull()) {
    QXTRACE(kLogInfo, kUnit, L"%s", winport::text::Utf8ToWide(member));
    AppendMemberLines(value, member, out, refused);
  }
}

// A game in the form a server writes it, read without the parser: an object whose members are
// strings (escapes of one letter only), integers of at most 18 digits without leading zeros, true, false
// or null, each name once, without escapes or control characters in names and texts. Its section
// is the one AppendGame gives for the parser's tree of the same text. Any other text is left to
// the parser, so the parser alone decides on everything outside this form.
class FlatGame {
 public:
  // Reads the object at |p| (at its "{"); the end of the object, or null when it is not in the
  // form above.
  const char* Read(const char* p, const char* end) {
    members_.clear();
    sorted_.clear();
    decoded_.clear();
    if (p == end || *p != '{') return nullptr;
    p = SkipBlanks(p + 1, end);
    if (p < end && *p == '}') return p + 1;
    while (true) {
      if (p == end || *p != '"') return nullptr;
      const char* name = ++p;
      while (p < end && *p != '"') {
        if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return nullptr;
        ++p;
      }
      if (p == end) return nullptr;
      Member m;
      m.name = std::string_view(name, static_cast<size_t>(p - name));
      p = SkipBlanks(p + 1, end);
      if (p == end || *p != ':') return nullptr;
      p = SkipBlanks(p + 1, end);
      if (p == end) return nullptr;
      if (*p == '"') {
        p = ReadText(p + 1, end, m);
      } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
        p = ReadInteger(p, end, m);
      } else {
        p = ReadLiteral(p, end, m);
      }
      if (!p) return nullptr;
      // What follows a value must be the next member or the end of the object.
      p = SkipBlanks(p, end);
      if (p == end) return nullptr;
      members_.push_back(m);
      if (*p == '}') break;
      if (*p != ',') return nullptr;
      p = SkipBlanks(p + 1, end);
    }
    // The parser's objects go in ascending byte order of the names; a repeated name keeps its
    // last value there, which this reading leaves to the parser. The games of a list mostly
    // name their members in the same order: the order found for the last game is used again.
    bool same = last_names_.size() == members_.size();
    for (size_t i = 0; same && i < members_.size(); ++i) same = last_names_[i] == members_[i].name;
    if (!same) {
      last_names_.clear();
      order_.resize(members_.size());
      for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
      std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return members_[a].name < members_[b].name; });
      for (size_t i = 1; i < order_.size(); ++i) {
        if (members_[order_[i - 1]].name == members_[order_[i]].name) return nullptr;
      }
      for (const Member& m : members_) last_names_.push_back(m.name);
    }
    sorted_.clear();
    for (size_t i : order_) sorted_.push_back(members_[i]);
    return p + 1;
  }

  // The section of the game read last, at |index| of the games array (AppendGame's text).
  void Append(Json::ArrayIndex index, std::string& out, Refusals& refused) const {
    const auto id_at = std::lower_bound(sorted_.begin(), sorted_.end(), std::string_view("Id"),
                                        [](const Member& m, std::string_view name) { return m.name < name; });
    if (id_at == sorted_.end() || id_at->name != "Id") return;
    if (id_at->kind != Member::kInteger && id_at->kind != Member::kBool) return;
    const int id = static_cast<int>(static_cast<unsigned int>(id_at->number));
    out += '[';
    AppendDecimal(id, out);
    out += "]\n";
    for (const Member& m : sorted_) {
      const std::string_view text = m.kind == Member::kText ? Text(m) : std::string_view();
      if (const char* fault = MemberLineFault(m.name, text)) {
        refused.push_back({std::to_string(id), std::string(m.name), fault});
        continue;
      }
      out.append(m.name.data(), m.name.size());
      out += '=';
      if (m.kind == Member::kText) out.append(text.data(), text.size());
      if (m.kind == Member::kInteger) AppendDecimal(m.number, out);
      if (m.kind == Member::kBool) out += m.number ? '1' : '0';
      out += '\n';
    }
    out += "Index=";
    AppendDecimal(static_cast<long long>(index), out);
    out += '\n';
  }

 private:
  struct Member {
    enum Kind { kText, kInteger, kBool, kNull };
    std::string_view name;
    Kind kind = kNull;
    long long number = 0;
    // kText: the text in the answer, or, when it held escapes, at |decoded_at| in decoded_.
    std::string_view raw;
    size_t decoded_at = std::string::npos;
    size_t decoded_size = 0;
  };

  static const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    return p;
  }

  std::string_view Text(const Member& m) const {
    if (m.decoded_at == std::string::npos) return m.raw;
    return std::string_view(decoded_.data() + m.decoded_at, m.decoded_size);
  }

  // The string after its opening quote at |p|; behind its closing quote.
  const char* ReadText(const char* p, const char* end, Member& m) {
    m.kind = Member::kText;
    const char* begin = p;
    while (p < end && *p != '"' && *p != '\\') {
      if (static_cast<unsigned char>(*p) < 0x20) return nullptr;
      ++p;
    }
    if (p == end) return nullptr;
    if (*p == '"') {
      m.raw = std::string_view(begin, static_cast<size_t>(p - begin));
      return p + 1;
    }
    m.decoded_at = decoded_.size();
    decoded_.append(begin, p);
    while (p < end) {
      const char c = *p++;
      if (c == '"') {
        m.decoded_size = decoded_.size() - m.decoded_at;
        return p;
      }
      if (static_cast<unsigned char>(c) < 0x20) return nullptr;
      if (c != '\\') {
        decoded_ += c;
        continue;
      }
      if (p == end) return nullptr;
      switch (*p++) {
        case '"': decoded_ += '"'; break;
        case '\\': decoded_ += '\\'; break;
        case '/': decoded_ += '/'; break;
        case 'b': decoded_ += '\b'; break;
        case 'f': decoded_ += '\f'; break;
        case 'n': decoded_ += '\n'; break;
        case 'r': decoded_ += '\r'; break;
        case 't': decoded_ += '\t'; break;
        default: return nullptr;
      }
    }
    return nullptr;
  }

  static const char* ReadInteger(const char* p, const char* end, Member& m) {
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    long long value = 0;
    while (p < end && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    const size_t count = static_cast<size_t>(p - digits);
    if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return nullptr;
    m.kind = Member::kInteger;
    m.number = negative ? -value : value;
    return p;
  }

  static const char* ReadLiteral(const char* p, const char* end, Member& m) {
    const auto is = [&](std::string_view word) {
      return static_cast<size_t>(end - p) >= word.size() && std::string_view(p, word.size()) == word;
    };
    if (is("true")) {
      m.kind = Member::kBool;
      m.number = 1;
      return p + 4;
    }
    if (is("false")) {
      m.kind = Member::kBool;
      m.number = 0;
      return p + 5;
    }
    if (is("null")) {
      m.kind = Member::kNull;
      return p + 4;
    }
    return nullptr;
  }

  std::vector<Member> members_;  // the game's members in the answer's order
  std::vector<Member> sorted_;   // ... and in the parser's order
  std::string decoded_;          // the texts of this game that held escapes, one after another
  std::vector<std::string_view> last_names_;  // the names of the last game sorted, in the answer's order
  std::vector<size_t> order_;                 // their order by name
};

std::unique_ptr<Json::CharReader> MakeReader(bool fail_if_extra) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["skipBom"] = false;
  builder["stackLimit"] = kJsonStackLimit;
  builder["failIfExtra"] = fail_if_extra;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// The conversion on the whole parsed tree. Holds the tree of the whole answer (several times
// its size), so it serves only the answers that PieceConverter leaves to it.
bool ConvertWholeTree(const std::string& body, std::string& text, Refusals& refused) {
  text.clear();
  refused.clear();
  Json::Value root;
  {
    std::unique_ptr<Json::CharReader> reader = MakeReader(false);
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) return false;
  }
  if (!root.isObject() && !root.isNull()) return false;
  const Json::Value& ext = root.isObject() ? root["extData"] : root;
  if (!ext.isObject() && !ext.isNull()) return false;

  // The text is usually a little shorter than the answer; reserving that much avoids growing
  // (and so briefly holding twice) a text of many megabytes.
  text.reserve(body.size() + 64);
  for (auto it = ext.begin(); it != ext.end(); ++it) {
    const char* name_end = nullptr;
    const char* name = it.memberName(&name_end);
    const std::string_view member(name ? name : "", name ? static_cast<size_t>(name_end - name) : 0);
    if (member == "games") {
      AppendGames(*it, text, refused);
    } else {
      AppendSettings(member, *it, text, refused);
    }
  }
  return true;
}

// The same conversion without the tree of the whole answer: a scanner finds the members of the
// root and of "extData" and the elements of "games", and the parser reads each of those pieces
// alone, so that at most one game's tree is held at a time.
//
// The scanner accepts only the plain form of an answer: no comments outside the pieces, no
// escapes in the member names of the root and "extData", no repeated names there, an object as
// root and as "extData", nothing but blanks after the root, nesting well under the parser's
// limit. For anything else (and for every invalid answer) Convert returns kLeftToTree and the
// caller converts on the whole tree, so both ways give the same result on every answer: a piece
// the scanner bounds is exactly the text the whole parse would read for that value.
class PieceConverter {
 public:
  enum Result { kDone, kLeftToTree };

  // With |spill|, the text goes on to it whenever kSpillAt bytes have gathered, and what is left
  // at the end stays in the text given to Convert.
  PieceConverter(const std::string& body, Refusals& refused, CPackedText::Writer* spill)
      : p_(body.data()), end_(body.data() + body.size()), reader_(MakeReader(true)), refused_(refused),
        spill_(spill) {}

  Result Convert(std::string& text, size_t reserve) {
    struct Member {
      std::string_view name;
      const char* begin;
      const char* end;
    };
    std::vector<Member> root;
    if (!ScanObject(root)) return kLeftToTree;
    SkipBlanks();
    if (p_ != end_ || !SortedWithoutRepeats(root)) return kLeftToTree;
    const Member* ext = nullptr;
    for (const Member& m : root) {
      if (m.name == "extData") {
        ext = &m;
        continue;
      }
      Json::Value ignored;
      if (!Parse(m.begin, m.end, ignored)) return kLeftToTree;  // still has to be valid
    }
    if (!ext) return kDone;  // no "extData": an empty text
    if (*ext->begin != '{') return kLeftToTree;

    std::vector<Member> members;
    p_ = ext->begin;
    end_ = ext->end;
    if (!ScanObject(members) || p_ != end_ || !SortedWithoutRepeats(members)) return kLeftToTree;
    text.reserve(spill_ ? kSpillAt + 64 * 1024 : reserve);
    for (const Member& m : members) {
      if (m.name == "games" && *m.begin == '[') {
        if (!ConvertGames(m.begin, m.end, text)) return kLeftToTree;
        continue;
      }
      Json::Value value;
      if (!Parse(m.begin, m.end, value)) return kLeftToTree;
      if (m.name == "games") {
        AppendGames(value, text, refused_);
      } else {
        AppendSettings(m.name, value, text, refused_);
      }
    }
    return kDone;
  }

 private:
  // Nesting the scanner accepts inside one piece; the whole parse allows kJsonStackLimit levels.
  static constexpr int kMaxPieceDepth = 200;
  static constexpr size_t kSpillAt = CPackedText::kPiece;

  // Sorts |members| in ascending byte order of their names (the order of the parser's objects);
  // false when a name repeats (the parser would keep the last one).
  template <typename Member>
  static bool SortedWithoutRepeats(std::vector<Member>& members) {
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
    return std::adjacent_find(members.begin(), members.end(), [](const Member& a, const Member& b) {
             return a.name == b.name;
           }) == members.end();
  }

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void SkipBlanks() {
    while (p_ < end_ && IsBlank(*p_)) ++p_;
  }

  // Steps over the string at p_ (at its opening quote). |plain| asks for a string without escapes.
  bool SkipString(bool plain) {
    ++p_;
    // Most strings hold no escape: they end at the next quote.
    const size_t left = static_cast<size_t>(end_ - p_);
    const char* quote = left ? static_cast<const char*>(std::memchr(p_, '"', left)) : nullptr;
    if (quote && !std::memchr(p_, '\\', static_cast<size_t>(quote - p_))) {
      p_ = quote + 1;
      return true;
    }
    while (p_ < end_) {
      const char c = *p_++;
      if (c == '"') return true;
      if (c == '\\') {
        if (plain || p_ == end_) return false;
        ++p_;
      }
    }
    return false;
  }

  // Steps over the value at p_; false when it is not in the plain form.
  bool SkipValue() {
    if (p_ == end_) return false;
    const char c = *p_;
    if (c == '"') return SkipString(false);
    if (c == '{' || c == '[') {
      int depth = 0;
      while (p_ < end_) {
        const char d = *p_;
        if (d == '"') {
          if (!SkipString(false)) return false;
          continue;
        }
        ++p_;
        if (d == '{' || d == '[') {
          if (++depth > kMaxPieceDepth) return false;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) return true;
        } else if (d == '/') {
          return false;  // a comment
        }
      }
      return false;
    }
    const char* start = p_;
    while (p_ < end_) {
      const char d = *p_;
      // The parser takes a NUL for the end of the text: a piece must not end at one.
      if (d == ',' || d == '}' || d == ']' || d == '/' || d == '\0' || IsBlank(d)) break;
      ++p_;
    }
    return p_ != start && (p_ == end_ || *p_ != '/');
  }

  // The members of the object at p_ (after blanks), with p_ left behind its closing brace.
  // False when the object is not in the plain form.
  template <typename Member>
  bool ScanObject(std::vector<Member>& members) {
    SkipBlanks();
    if (p_ == end_ || *p_ != '{') return false;
    ++p_;
    SkipBlanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    while (true) {
      if (p_ == end_ || *p_ != '"') return false;
      const char* name = p_ + 1;
      if (!SkipString(true)) return false;
      const std::string_view key(name, static_cast<size_t>(p_ - 1 - name));
      SkipBlanks();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      SkipBlanks();
      const char* begin = p_;
      if (!SkipValue()) return false;
      members.push_back(Member{key, begin, p_});
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      SkipBlanks();
    }
  }

  // The sections of the games array [begin, end), one element parsed at a time.
  bool ConvertGames(const char* begin, const char* end, std::string& text) {
    p_ = begin + 1;
    end_ = end;
    SkipBlanks();
    if (p_ < end_ && *p_ == ']') return ++p_ == end_;
    Json::ArrayIndex index = 0;
    Json::Value game;
    while (true) {
      const char* element = p_;
      if (const char* after = flat_.Read(element, end_)) {
        flat_.Append(index++, text, refused_);
        p_ = after;
      } else {
        if (!SkipValue()) return false;
        game = Json::Value();
        if (!Parse(element, p_, game)) return false;
        AppendGame(game, index++, text, refused_);
      }
      if (spill_ && text.size() >= kSpillAt) {
        spill_->Append(text);
        text.clear();
      }
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ == ']') return ++p_ == end_;
      if (*p_ != ',') return false;
      ++p_;
      SkipBlanks();
    }
  }

  bool Parse(const char* begin, const char* end, Json::Value& value) {
    errors_.clear();
    return reader_->parse(begin, end, &value, &errors_);
  }

  const char* p_;
  const char* end_;
  std::unique_ptr<Json::CharReader> reader_;
  std::string errors_;
  Refusals& refused_;
  CPackedText::Writer* spill_;
  FlatGame flat_;
};

std::wstring Printable(const std::string& utf8) {
  std::wstring out = winport::text::Utf8ToWide(utf8);
  for (wchar_t& c : out) {
    if (c < 0x20 || c == 0x7F) c = L'?';
  }
  return out;
}

// One line per refused member (its name without control characters, so that it cannot break the
// log line), and the list handed to the caller.
void Report(Refusals& refused, std::vector<CGameCenter::RefusedListMember>* out) {
  for (const CGameCenter::RefusedListMember& r : refused) {
    QXLOG(kLogError, kUnit, L"game list member refused section:%s member:%s reason:%s", Printable(r.section),
          Printable(r.member), winport::text::Utf8ToWide(r.reason));
  }
  if (out) *out = std::move(refused);
}

}  // namespace

std::string CGameCenter::StripByteOrderMark(const std::string& body) {
  if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0xEF && static_cast<unsigned char>(body[1]) == 0xBB &&
      static_cast<unsigned char>(body[2]) == 0xBF) {
    return body.substr(3);
  }
  return body;
}

namespace {

// The conversion both ConvertGameList forms make: into |text|, or with |spill| into it, all but
// the text's last piece. |text| is empty when the answer is not a game list.
bool ConvertList(const std::string& body, std::string& text, CPackedText::Writer* spill,
                 std::vector<CGameCenter::RefusedListMember>* refused) {
  text.clear();
  if (spill) spill->Clear();
  if (refused) refused->clear();
  Refusals found;
  try {
    if (PieceConverter(body, found, spill).Convert(text, body.size() + 64) == PieceConverter::kLeftToTree) {
      text.clear();
      text.shrink_to_fit();
      if (spill) spill->Clear();
      if (!ConvertWholeTree(body, text, found)) {
        text.clear();
        return false;
      }
    }
    if (text.capacity() > text.size() * 2 + 1024) text.shrink_to_fit();
    Report(found, refused);
    return true;
  } catch (...) {
    // The parser throws past its nesting limit; memory may run out on a huge answer.
    text.clear();
    if (spill) spill->Clear();
    return false;
  }
}

}  // namespace

bool CGameCenter::ConvertGameList(const std::string& body, std::string& text,
                                  std::vector<RefusedListMember>* refused) {
  return ConvertList(body, text, nullptr, refused);
}

bool CGameCenter::ConvertGameList(const std::string& body, CPackedText::Writer& text,
                                  std::vector<RefusedListMember>* refused) {
  std::string last;
  if (!ConvertList(body, last, &text, refused)) return false;
  text.Append(last);
  return true;
}

bool CGameCenter::ConvertGameList(const std::string& body, std::wstring& text,
                                  std::vector<RefusedListMember>* refused) {
  std::string utf8;
  const bool converted = ConvertGameList(body, utf8, refused);
  text = winport::text::Utf8ToWide(utf8);
  return converted;
}

bool CGameCenter::ConvertGameListWholeTree(const std::string& body, std::wstring& text,
                                           std::vector<RefusedListMember>* refused) {
  if (refused) refused->clear();
  Refusals found;
  std::string utf8;
  try {
    if (ConvertWholeTree(body, utf8, found)) {
      text = winport::text::Utf8ToWide(utf8);
      Report(found, refused);
      return true;
    }
  } catch (...) {
  }
  text.clear();
  return false;
}
