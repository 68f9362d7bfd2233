#include "winport/IniDocument.h"

#include <algorithm>
#include <unordered_map>

#include "winport/TextCodec.h"

namespace winport {
namespace ini {

// Simple lower-case folding of the alphabets that game data uses (ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic, full-width Latin). The C library's towlower folds only ASCII in
// the "C" locale, and the result must not depend on the process's locale.
wchar_t FoldChar(wchar_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x100 && c <= 0x17F) {
    // These four have no one-to-one partner inside the block, so the even/odd rule below must not
    // touch them.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    if (c == 0x178) return 0xFF;
    // Capitals are mostly even in this block, but odd in these two runs: 0x100 becomes 0x101,
    // while 0x141 becomes 0x142.
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return (c & 1) ? static_cast<wchar_t>(c + 1) : c;
    return (c & 1) ? c : static_cast<wchar_t>(c + 1);
  }
  // 0x3A2 is an unassigned gap in the Greek capitals.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 0x50);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<wchar_t>(c + 0x20);
  return c;
}

namespace {

// Must fold with the same FoldChar as FoldEqual: names that compare equal have to hash equal, or
// the maps and FindKey would miss them.
uint64_t FoldedHash(std::wstring_view s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the folded characters
  for (wchar_t c : s) {
    h ^= static_cast<uint32_t>(FoldChar(c));
    h *= 1099511628211ull;
  }
  return h;
}

struct FoldHash {
  size_t operator()(std::wstring_view s) const { return static_cast<size_t>(FoldedHash(s)); }
};

// The 32 bits of the hash kept for the keys of a section.
uint32_t KeyHash(std::wstring_view s) {
  // Mixes the upper half into the lower so that all 64 bits count. Two names may still share the
  // 32 bits, which is why FindKey compares the names as well.
  const uint64_t h = FoldedHash(s);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

struct FoldEqual {
  bool operator()(std::wstring_view a, std::wstring_view b) const {
    // FoldChar maps one character to one character, so names of different length can't be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
  }
};

// Views point into the document's text, which does not move while an index lives (every change
// drops the index).
using NameMap = std::unordered_map<std::wstring_view, size_t, FoldHash, FoldEqual>;

// Codes are those Parse stores in Line::eol; 0 stands for a last line that ends without a break
// and adds nothing on output.
const wchar_t* EolText(uint8_t eol) {
  switch (eol) {
    case 1: return L"\r\n";
    case 2: return L"\n";
    case 3: return L"\r";
    default: return L"";
  }
}

}  // namespace

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x1A; }

// The result is a view into the same buffer, even when it is empty. Classify depends on that to
// work out offsets by subtracting pointers.
std::wstring_view Trim(std::wstring_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::wstring FoldCase(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = FoldChar(c);
  return out;
}

// Lookup tables for one state of the document. Positions are line numbers and names are views, so
// any edit makes the whole index useless; there is no partial update.
struct Document::Index {
  struct Section {
    size_t header = 0;  // line of the "[name]" header
    size_t end = 0;     // one past the section's last line
    std::wstring_view name;
    // Every key line as (hash of the folded name, line - header), sorted; built on first use.
    // Far smaller than a hash map per section, which matters for lists of thousands of sections.
    mutable std::vector<std::pair<uint32_t, uint32_t>> keys;
    // Set even when the section has no keys, so that it isn't scanned again. It is mutable because
    // const lookups fill the list, which means that even Find writes to shared state.
    mutable bool keys_built = false;
  };
  std::vector<Section> sections;  // every header, in file order
  NameMap first;                  // name -> index in |sections| of its first occurrence

  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The first key line named |name| (without regard to case) in |s|; kNone when there is none.
  size_t FindKey(const Document& doc, const Section& s, std::wstring_view name) const {
    if (!s.keys_built) {
      s.keys_built = true;
      for (size_t i = s.header + 1; i < s.end; ++i) {
        const Line& line = doc.lines_[i];
        if (line.kind == Line::kKey) s.keys.emplace_back(KeyHash(doc.Name(line)), static_cast<uint32_t>(i - s.header));
      }
      // Pairs sort by hash, then by distance from the header, so lines with equal hashes stay in
      // file order and the first match is the earliest line.
      std::sort(s.keys.begin(), s.keys.end());
      s.keys.shrink_to_fit();
    }
    const uint32_t hash = KeyHash(name);
    // Distance 0 is the header itself and never a key, so (hash, 0) sorts before every entry with
    // this hash and the search lands on the first of them.
    auto it = std::lower_bound(s.keys.begin(), s.keys.end(), std::make_pair(hash, uint32_t{0}));
    for (; it != s.keys.end() && it->first == hash; ++it) {
      const size_t line = s.header + it->second;
      if (FoldEqual()(doc.Name(doc.lines_[line]), name)) return line;  // the lowest line of the name
    }
    return kNone;
  }
  const Section* Find(std::wstring_view name) const {
    auto it = first.find(name);
    return it == first.end() ? nullptr : &sections[it->second];
  }
};

// Call this before lines or text change, and after the last use of anything taken from the index:
// pointers to its sections dangle from here on.
void Document::Changed() { index_.reset(); }

Document::Document() = default;
Document::~Document() = default;
// The index is not moved: its views may point into the short-string buffer of text_.
Document::Document(Document&& other) noexcept
    : text_(std::move(other.text_)),
      view_(other.view_),
      viewed_(other.viewed_),
      dead_(other.dead_),
      lines_(std::move(other.lines_)),
      raw_(std::move(other.raw_)),
      encoding_(other.encoding_),
      eol_(other.eol_) {
  other.Changed();
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    text_ = std::move(other.text_);
    view_ = other.view_;
    viewed_ = other.viewed_;
    dead_ = other.dead_;
    lines_ = std::move(other.lines_);
    raw_ = std::move(other.raw_);
    encoding_ = other.encoding_;
    eol_ = other.eol_;
    index_.reset();
    other.Changed();
  }
  return *this;
}

Document::Document(const Document& other)
    : text_(other.text_),
      view_(other.view_),
      viewed_(other.viewed_),
      dead_(other.dead_),
      lines_(other.lines_),
      raw_(other.raw_),
      encoding_(other.encoding_),
      eol_(other.eol_) {
  // A copy of a viewing document gets text of its own, so it doesn't depend on the caller's
  // buffer. Moves, in contrast, carry the view along and still need that buffer.
  OwnText();
}

Document& Document::operator=(const Document& other) {
  if (this != &other) {
    text_ = other.text_;
    view_ = other.view_;
    viewed_ = other.viewed_;
    dead_ = other.dead_;
    lines_ = other.lines_;
    raw_ = other.raw_;
    encoding_ = other.encoding_;
    eol_ = other.eol_;
    // Needed besides OwnText, which returns early when the source owns its text and would leave
    // the old index in place.
    index_.reset();
    OwnText();
  }
  return *this;
}

// Turns a view of the caller's buffer into text owned by the document, and does nothing if it is
// owned already. Only line contents are copied, since breaks live in Line::eol: a view of
// "[a]\r\nk=1" has lines at 0 and 5, and the owned text "[a]k=1" has them at 0 and 3.
void Document::OwnText() {
  if (!viewed_) return;
  Changed();
  size_t total = 0;
  for (const Line& l : lines_) total += l.len;
  std::wstring own;
  own.reserve(total);
  for (Line& l : lines_) {
    const size_t off = own.size();
    // Raw reads through the old offset, so the new one may be set only after the copy.
    own.append(Raw(l));
    l.set_off(off);
  }
  text_ = std::move(own);
  view_ = std::wstring_view();
  viewed_ = false;
  dead_ = 0;
}

// Sets the kind and the name and value fields of |line| from its content. The value offset counts
// from the start of |raw|, so it stays right when the line's text moves. For "  k = 'v'" the name
// length is 1, the value offset 7 and the value length 1.
void Document::Classify(std::wstring_view raw, Line& line) {
  std::wstring_view t = Trim(raw);
  size_t base = static_cast<size_t>(t.data() - raw.data());
  line.name_len = line.value_off = line.value_len = 0;
  if (t.empty()) {
    line.kind = Line::kBlank;
    return;
  }
  if (t[0] == L'[') {
    line.kind = Line::kSection;
    // The last ']' closes the name and what follows it is ignored: "[a]b] x" names the section
    // "a]b". Without a ']' the rest of the line is the name.
    size_t close = t.rfind(L']');
    std::wstring_view inner = (close == std::wstring_view::npos || close == 0) ? t.substr(1) : t.substr(1, close - 1);
    std::wstring_view name = Trim(inner);
    line.name_len = static_cast<uint32_t>(name.size());
    return;
  }
  if (t[0] == L';') {
    line.kind = Line::kComment;
    return;
  }
  // The first '=' splits the line, so "a=b=c" has the value "b=c". A ';' further along is part of
  // the value, as only a leading one makes a comment.
  size_t eq = t.find(L'=');
  if (eq == std::wstring_view::npos) {
    line.kind = Line::kOther;
    return;
  }
  line.kind = Line::kKey;
  std::wstring_view name = Trim(t.substr(0, eq));
  std::wstring_view value = Trim(t.substr(eq + 1));
  // One matching pair of quotes is removed after trimming, so blanks inside them survive: k=" v "
  // yields " v ". The size test keeps a lone quote character as the value.
  if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  line.name_len = static_cast<uint32_t>(name.size());
  line.value_off = static_cast<uint32_t>(value.empty() ? base + eq + 1 : value.data() - raw.data());
  line.value_len = static_cast<uint32_t>(value.size());
}


// Finds the name again from the raw line, because Line doesn't store its start. The blanks skipped
// here must match what Classify trims, or name_len would be applied at the wrong place.
size_t Document::NameStart(std::wstring_view raw, Line::Kind kind) {
  static_assert(sizeof(Line) == 24, "a line is 24 bytes");
  size_t i = 0;
  while (i < raw.size() && IsBlank(raw[i])) ++i;
  if (kind == Line::kSection) {
    ++i;  // the '['
    while (i < raw.size() && IsBlank(raw[i])) ++i;
  }
  return i;
}

// Replaces the content but leaves encoding_ to the caller. With |in_place| the lines refer to
// |text| itself, which must then outlive the view and hold no NULs after its start, because only
// the copying path can leave them out.
void Document::Parse(std::wstring_view text, bool in_place) {
  lines_.clear();
  raw_.clear();
  text_.clear();
  view_ = std::wstring_view();
  viewed_ = in_place;
  if (in_place) view_ = text;
  dead_ = 0;
  index_.reset();
  eol_ = 0;
  size_t i = 0;
  const size_t n = text.size();
  // A byte-order mark left at the start (a second one, or one behind dropped NULs) is not text:
  // written out again it would be read as the mark of the encoding.
  while (i < n && (text[i] == 0xFEFF || text[i] == 0)) ++i;
  // Sized once: growing would briefly hold a large text twice.
  size_t line_count = 1;
  for (size_t k = i; k < n; ++k) {
    // CR LF is counted once, at its LF. The initial 1 covers a last line without a break.
    if (text[k] == L'\n' || (text[k] == L'\r' && (k + 1 == n || text[k + 1] != L'\n'))) ++line_count;
  }
  lines_.reserve(line_count);
  if (!in_place) text_.reserve(n - i);
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != L'\r' && text[j] != L'\n') ++j;
    Line line;
    const std::wstring_view piece = text.substr(i, j - i);
    size_t len = piece.size();
    if (in_place) {
      line.set_off(i);
    } else {
      line.set_off(text_.size());
      if (piece.find(L'\0') == std::wstring_view::npos) {
        text_.append(piece);
      } else {
        // Dropping NULs shortens the line, hence its length is measured from text_ afterwards.
        for (wchar_t c : piece) {
          if (c != 0) text_.push_back(c);
        }
      }
      len = text_.size() - line.off();
    }
    // A line too long for the 32-bit offsets is cut; no INI file of the platform comes near.
    if (len > 0xFFFFFFF0u) {
      // The cut tail was already appended to text_, so it counts as dead space for PackIfWasteful.
      if (!in_place) dead_ += len - 0xFFFFFFF0u;
      len = 0xFFFFFFF0u;
    }
    line.len = static_cast<uint32_t>(len);
    if (j < n) {
      if (text[j] == L'\r' && j + 1 < n && text[j + 1] == L'\n') {
        line.eol = 1;
        j += 2;
      } else {
        line.eol = text[j] == L'\n' ? 2 : 3;
        ++j;
      }
      // The first break found becomes the style for lines added later; text without any break
      // falls back to CR LF below.
      if (eol_ == 0) eol_ = line.eol;
    }
    Classify(Raw(line), line);
    lines_.push_back(line);
    i = j;
  }
  if (eol_ == 0) eol_ = 1;
}

// Picks the encoding from a byte-order mark, else from the content. Pure ASCII counts as kAnsi, so
// non-ASCII text set later is written in the code page; unmarked bytes become kUtf8 only if they
// are valid UTF-8 with at least one non-ASCII byte.
Document Document::FromBytes(std::string_view bytes) {
  Document doc;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    doc.encoding_ = Encoding::kUtf16Le;
    const std::string_view body = bytes.substr(2);
    const std::wstring text = text::Utf16LeToWide(body);
    doc.Parse(text, false);
    doc.KeepRawBytes(body, text, 2, false);
  } else if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
             static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    doc.encoding_ = Encoding::kUtf8Bom;
    const std::string_view body = bytes.substr(3);
    const std::wstring text = text::Utf8ToWide(body);
    doc.Parse(text, false);
    doc.KeepRawBytes(body, text, 1, text::IsValidUtf8(body));
  } else {
    bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::wstring text = ascii ? text::Utf8ToWide(bytes) : std::wstring();
    if (!ascii && text::IsValidUtf8(bytes)) {
      doc.encoding_ = Encoding::kUtf8;
      const std::wstring utf8 = text::Utf8ToWide(bytes);
      doc.Parse(utf8, false);
      doc.KeepRawBytes(bytes, utf8, 1, true);
    } else {
      doc.encoding_ = Encoding::kAnsi;
      const std::wstring ansi = ascii ? std::wstring() : text::CodePageToWide(bytes, 0);
      const std::wstring_view decoded = ascii ? std::wstring_view(text) : std::wstring_view(ansi);
      doc.Parse(decoded, false);
      doc.KeepRawBytes(bytes, decoded, 1, ascii);
    }
  }
  return doc;
}

std::string Document::Encode(std::wstring_view text) const {
  switch (encoding_) {
    case Encoding::kUtf16Le: return text::WideToUtf16Le(text);
    case Encoding::kUtf8Bom:
    case Encoding::kUtf8: return text::WideToUtf8(text);
    case Encoding::kAnsi: break;
  }
  return text::WideToCodePage(text, 0);
}

// Saves the original bytes of lines that wouldn't encode back to them, so that editing one line
// doesn't alter others. Must run straight after Parse with the same |text|, as ranges are matched
// to lines_ by position. |unit| is the number of bytes per code unit, and |body| excludes the
// encoding's mark.
void Document::KeepRawBytes(std::string_view body, std::wstring_view text, size_t unit, bool valid_utf8) {
  raw_.clear();
  // Valid UTF-8 (ASCII included) comes back byte for byte from its text, unless the text lost
  // something in parsing: NULs, or marks and NULs at its start.
  const bool starts_clean = text.empty() || (text[0] != 0xFEFF && text[0] != 0);
  if (valid_utf8 && starts_clean && body.find('\0') == std::string_view::npos) return;

  // The line breaks of the bytes are those of the text (CR and LF are the same code unit in every
  // encoding read here): split the bytes as Parse split the text.
  const size_t n = body.size() / unit;
  auto code = [&](size_t i) -> uint32_t {
    uint32_t c = static_cast<unsigned char>(body[i * unit]);
    if (unit == 2) c |= static_cast<uint32_t>(static_cast<unsigned char>(body[i * unit + 1])) << 8;
    return c;
  };
  // The marks and NULs Parse dropped from the start of the text: their bytes stay with the first
  // line.
  size_t dropped = 0;
  while (dropped < text.size() && (text[dropped] == 0xFEFF || text[dropped] == 0)) ++dropped;
  size_t i = 0;
  // Steps over the bytes of each dropped character: one unit for a NUL or a UTF-16 mark, three
  // bytes for a UTF-8 mark.
  for (size_t k = 0; k < dropped; ++k) {
    if (i < n && code(i) == 0) {
      ++i;
    } else if (unit == 2 && i < n && code(i) == 0xFEFF) {
      ++i;
    } else if (unit == 1 && i + 3 <= n && body.substr(i, 3) == "\xEF\xBB\xBF") {
      i += 3;
    } else {
      return;  // a start this reading cannot follow: every line is written from its text
    }
  }
  std::vector<std::pair<size_t, size_t>> ranges;  // bytes of each line's content
  ranges.reserve(lines_.size());
  // Starts at 0, not at i, so the first line's range includes the dropped bytes. For a NUL
  // followed by "a=1" the range is 4 bytes, which "a=1" doesn't encode to, so they are kept raw.
  size_t start = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && code(j) != '\r' && code(j) != '\n') ++j;
    ranges.emplace_back(start * unit, (j - start) * unit);
    if (j < n) j += (code(j) == '\r' && j + 1 < n && code(j + 1) == '\n') ? 2 : 1;
    i = start = j;
  }
  // The two splits disagree, so no range can be matched to its line; all lines are then written
  // from their text.
  if (ranges.size() != lines_.size()) return;
  for (size_t k = 0; k < lines_.size(); ++k) {
    const std::string_view bytes = body.substr(ranges[k].first, ranges[k].second);
    if (EncodesTo(Raw(lines_[k]), bytes)) continue;
    lines_[k].has_raw = 1;
    raw_.emplace_back(bytes);
  }
}

bool Document::EncodesTo(std::wstring_view text, std::string_view bytes) const {
  if (encoding_ != Encoding::kUtf16Le) return Encode(text) == bytes;
  // UTF-16 compared unit by unit, without an encoded copy.
  if (bytes.size() != text.size() * 2) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(text[i]);
    const uint32_t unit = static_cast<unsigned char>(bytes[2 * i]) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    // Surrogates, and units that differ, are left to the real encoder to judge.
    if (c != unit || (c >= 0xD800 && c <= 0xDFFF)) return Encode(text) == bytes;
  }
  return true;
}

void Document::DropRaw(size_t index) {
  if (!lines_[index].has_raw) return;
  size_t rank = 0;
  for (size_t k = 0; k < index; ++k) rank += lines_[k].has_raw;
  raw_.erase(raw_.begin() + static_cast<std::ptrdiff_t>(rank));
  lines_[index].has_raw = 0;
}

Document Document::FromText(std::wstring_view text, Encoding encoding) {
  Document doc;
  doc.encoding_ = encoding;
  doc.Parse(text, false);
  return doc;
}

Document Document::ViewOfText(std::wstring_view text, Encoding encoding) {
  Document doc;
  doc.encoding_ = encoding;
  size_t start = 0;
  while (start < text.size() && (text[start] == 0xFEFF || text[start] == 0)) ++start;
  // Falls back to a copy when a NUL lies past the skipped start, since a view can't leave it out.
  // Otherwise |text| must stay alive until the document is copied, edited or given new text.
  doc.Parse(text, text.find(L'\0', start) == std::wstring_view::npos);
  return doc;
}

std::wstring Document::ToText() const {
  size_t total = 0;
  // Two more per line is room for the longest break, CR LF.
  for (const auto& l : lines_) total += l.len + 2;
  std::wstring out;
  out.reserve(total);
  for (const auto& l : lines_) {
    out += Raw(l);
    out += EolText(l.eol);
  }
  return out;
}

std::string Document::ToBytes() const {
  std::string out;
  switch (encoding_) {
    case Encoding::kUtf16Le: out.assign("\xFF\xFE", 2); break;
    case Encoding::kUtf8Bom: out.assign("\xEF\xBB\xBF", 3); break;
    case Encoding::kUtf8:
    case Encoding::kAnsi: break;
  }
  if (raw_.empty()) return out + Encode(ToText());
  // Runs of lines written from their text, between the lines written from their read bytes.
  std::wstring run;
  size_t next_raw = 0;
  for (const auto& l : lines_) {
    if (l.has_raw) {
      // Text gathered so far must go out before the raw bytes to keep the line order.
      out += Encode(run);
      run.clear();
      out += raw_[next_raw++];
    } else {
      run += Raw(l);
    }
    // Raw entries hold content without the break, so a raw line's break opens the next run.
    run += EolText(l.eol);
  }
  return out + Encode(run);
}

const Document::Index& Document::GetIndex() const {
  if (index_) return *index_;
  auto index = std::make_unique<Index>();
  // The sections there are, and those the room of the lines can still take (a section comes
  // with at least two lines).
  size_t sections = (lines_.capacity() - lines_.size()) / 2;
  for (const Line& l : lines_) sections += l.kind == Line::kSection ? 1 : 0;
  index->sections.reserve(sections);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kSection) continue;
    if (!index->sections.empty()) index->sections.back().end = i;
    Index::Section s;
    s.header = i;
    s.end = lines_.size();
    s.name = Name(lines_[i]);
    index->sections.push_back(std::move(s));
  }
  index->first.reserve(index->sections.size());
  for (size_t k = 0; k < index->sections.size(); ++k) index->first.emplace(index->sections[k].name, k);
  index_ = std::move(index);
  return *index_;
}

bool Document::HasSections() const { return !GetIndex().sections.empty(); }

bool Document::HasSection(std::wstring_view section) const { return GetIndex().Find(Trim(section)) != nullptr; }

std::optional<std::wstring_view> Document::Find(std::wstring_view section, std::wstring_view key) const {
  // A short document is read line by line: as fast as its index, which would take as much room
  // as the document (a cache of thousands of small files keeps none).
  if (!index_ && lines_.size() <= kScanLines) return Scan(Trim(section), Trim(key));
  const Index& index = GetIndex();
  const Index::Section* s = index.Find(Trim(section));
  if (!s) return std::nullopt;
  const size_t line = index.FindKey(*this, *s, Trim(key));
  if (line == Index::kNone) return std::nullopt;
  return Value(lines_[line]);
}

std::optional<std::wstring_view> Document::Scan(std::wstring_view section, std::wstring_view key) const {
  size_t i = 0;
  while (i < lines_.size() && !(lines_[i].kind == Line::kSection && FoldEqual()(Name(lines_[i]), section))) ++i;
  // The first section of the name, up to the next header; the first key of the name in it.
  for (++i; i < lines_.size() && lines_[i].kind != Line::kSection; ++i) {
    if (lines_[i].kind == Line::kKey && FoldEqual()(Name(lines_[i]), key)) return Value(lines_[i]);
  }
  return std::nullopt;
}

std::vector<std::wstring> Document::SectionNames() const {
  const Index& index = GetIndex();
  std::vector<std::wstring> out;
  out.reserve(index.first.size());
  for (size_t k = 0; k < index.sections.size(); ++k) {
    const auto& s = index.sections[k];
    if (s.name.empty()) continue;
    // Repeated headers map to the first one's index, so only that one is listed, in its own
    // spelling.
    auto it = index.first.find(s.name);
    if (it != index.first.end() && it->second == k) out.emplace_back(s.name);
  }
  return out;
}

std::vector<std::wstring> Document::KeyNames(std::wstring_view section) const {
  std::vector<std::wstring> out;
  const Index& index = GetIndex();
  const Index::Section* s = index.Find(Trim(section));
  if (!s) return out;
  for (size_t i = s->header + 1; i < s->end; ++i) {
    const Line& l = lines_[i];
    if (l.kind != Line::kKey || l.name_len == 0) continue;
    // FindKey returns the earliest line of a name, so later duplicates fail this test and the name
    // is listed once.
    if (index.FindKey(*this, *s, Name(l)) == i) out.emplace_back(Name(l));
  }
  return out;
}

Document::Line Document::MakeLine(std::wstring_view raw) {
  Line line;
  line.eol = eol_;
  Rewrite(line, raw);
  return line;
}

// Appends the new content to text_ and points the line at it; the old content stays behind as dead
// space. The append may reallocate text_, so views into it are invalid afterwards. The line's
// break is left as it was.
void Document::Rewrite(Line& line, std::wstring_view raw) {
  dead_ += line.len;
  line.set_off(text_.size());
  line.len = static_cast<uint32_t>(std::min<size_t>(raw.size(), 0xFFFFFFF0u));
  text_.append(raw.substr(0, line.len));
  Classify(Raw(line), line);
}

void Document::Forget(const Line& line) { dead_ += line.len; }

void Document::PackIfWasteful() {
  if (dead_ < 4096 || dead_ < text_.size() / 2) return;
  Pack();
}

void Document::Reserve(size_t chars, size_t lines) {
  OwnText();
  const wchar_t* const text_at = text_.data();
  text_.reserve(text_.size() + chars);
  lines_.reserve(lines_.size() + lines);
  // The index's names point into the text; its sections are sized by the room of the lines.
  if (text_.data() != text_at || lines > 0) Changed();
}

void Document::ShrinkToFit() {
  if (dead_ > 0) {
    Pack();
  } else {
    text_.shrink_to_fit();
  }
  lines_.shrink_to_fit();
  raw_.shrink_to_fit();
  Changed();  // the text may have moved under the index's names
}

void Document::Pack() {
  std::wstring packed;
  packed.reserve(text_.size() - dead_);
  for (Line& l : lines_) {
    const size_t off = packed.size();
    packed.append(Raw(l));
    l.set_off(off);
  }
  text_ = std::move(packed);
  dead_ = 0;
}

// Gives an unterminated last line a break, without which a line added after it would run into it.
void Document::EndLastLine() {
  if (!lines_.empty() && lines_.back().eol == 0) lines_.back().eol = eol_;
}

bool Document::Set(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  OwnText();
  section = Trim(section);
  key = Trim(key);
  const Index& index = GetIndex();
  const Index::Section* s = index.Find(section);
  // The new lines are put together first: the names and the value may point into text_, which
  // adding a line can move.
  // The index names point into the text: it stays valid through the two changes below (a value
  // rewritten, a section added at the end) as long as the text was not moved.
  const wchar_t* const text_at = text_.data();
  if (!s) {
    std::wstring header = L"[";
    header.append(section);
    header += L"]";
    std::wstring kv(key);
    kv += L"=";
    kv.append(value);
    EndLastLine();
    const size_t at = lines_.size();
    lines_.push_back(MakeLine(header));
    lines_.push_back(MakeLine(kv));
    if (text_.data() != text_at || lines_[at].kind != Line::kSection || lines_[at + 1].kind == Line::kSection) {
      Changed();
      return true;
    }
    Index::Section added;
    added.header = at;
    added.end = lines_.size();
    added.name = Name(lines_[at]);
    index_->sections.push_back(std::move(added));
    index_->first.emplace(index_->sections.back().name, index_->sections.size() - 1);
    return true;
  }
  const size_t found = index.FindKey(*this, *s, key);
  if (found != Index::kNone) {
    Line& line = lines_[found];
    std::wstring kv(Name(line));
    const size_t name_size = kv.size();
    kv += L"=";
    kv.append(value);
    if (kv == Raw(line)) return false;
    DropRaw(found);
    Rewrite(line, kv);
    PackIfWasteful();
    // Still a key of the same name on the same line: the section's keys stay as they are.
    const bool same_key = line.kind == Line::kKey && Name(line) == std::wstring_view(kv).substr(0, name_size);
    if (text_.data() != text_at || !same_key) Changed();
    return true;
  }
  size_t at = s->header + 1;
  for (size_t i = s->end; i > s->header + 1; --i) {
    if (lines_[i - 1].kind != Line::kBlank) {
      at = i;
      break;
    }
  }
  std::wstring kv(key);
  kv += L"=";
  kv.append(value);
  Changed();
  Line line = MakeLine(kv);
  if (at == lines_.size()) EndLastLine();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
  return true;
}

// Removes all lines of that key, duplicates included, but only in the first section of that name.
bool Document::DeleteKey(std::wstring_view section, std::wstring_view key) {
  OwnText();
  section = Trim(section);
  key = Trim(key);
  const Index& index = GetIndex();
  const Index::Section* s = index.Find(section);
  if (!s) return false;
  std::vector<size_t> doomed;
  for (size_t i = s->header + 1; i < s->end; ++i) {
    if (lines_[i].kind == Line::kKey && FoldEqual()(Name(lines_[i]), key)) doomed.push_back(i);
  }
  if (doomed.empty()) return false;
  Changed();
  // Goes from the last line to the first, so that erasing one doesn't shift the numbers still to
  // come.
  for (size_t k = doomed.size(); k > 0; --k) {
    DropRaw(doomed[k - 1]);
    Forget(lines_[doomed[k - 1]]);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(doomed[k - 1]));
  }
  PackIfWasteful();
  return true;
}

// Removes each section of that name, unlike the lookups, which see the first. Its comments and
// blank lines up to the next header go with it.
bool Document::DeleteSection(std::wstring_view section) {
  OwnText();
  section = Trim(section);
  const Index& index = GetIndex();
  std::vector<bool> keep(lines_.size(), true);
  bool any = false;
  for (const auto& s : index.sections) {
    if (!FoldEqual()(s.name, section)) continue;
    any = true;
    for (size_t i = s.header; i < s.end; ++i) keep[i] = false;
  }
  if (!any) return false;
  Changed();
  std::vector<Line> rest;
  rest.reserve(lines_.size());
  std::vector<std::string> raw_rest;
  size_t next_raw = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (keep[i]) {
      rest.push_back(lines_[i]);
      if (lines_[i].has_raw) raw_rest.push_back(std::move(raw_[next_raw]));
    } else {
      Forget(lines_[i]);
    }
    next_raw += lines_[i].has_raw;
  }
  lines_ = std::move(rest);
  raw_ = std::move(raw_rest);
  PackIfWasteful();
  return true;
}

}  // namespace ini
}  // namespace winport
