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
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    if (c == 0x178) return 0xFF;
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return (c & 1) ? static_cast<wchar_t>(c + 1) : c;
    return (c & 1) ? c : static_cast<wchar_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 0x50);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<wchar_t>(c + 0x20);
  return c;
}

namespace {

struct FoldHash {
  size_t operator()(std::wstring_view s) const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the folded characters
    for (wchar_t c : s) {
      h ^= static_cast<uint32_t>(FoldChar(c));
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};

struct FoldEqual {
  bool operator()(std::wstring_view a, std::wstring_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
  }
};

// Views point into the raw text of the document's lines, which do not move while an index lives
// (every change drops the index).
using NameMap = std::unordered_map<std::wstring_view, size_t, FoldHash, FoldEqual>;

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

struct Document::Index {
  struct Section {
    size_t header = 0;  // line of the "[name]" header
    size_t end = 0;     // one past the section's last line
    std::wstring_view name;
    mutable std::unique_ptr<NameMap> keys;  // first line of each key name, built on first use
  };
  std::vector<Section> sections;  // every header, in file order
  NameMap first;                  // name -> index in |sections| of its first occurrence

  const NameMap& Keys(const std::vector<Line>& lines, const Section& s) const {
    if (!s.keys) {
      s.keys = std::make_unique<NameMap>();
      s.keys->reserve(s.end - s.header);
      for (size_t i = s.header + 1; i < s.end; ++i) {
        if (lines[i].kind == Line::kKey) s.keys->emplace(lines[i].name(), i);  // first one wins
      }
    }
    return *s.keys;
  }
  const Section* Find(std::wstring_view name) const {
    auto it = first.find(name);
    return it == first.end() ? nullptr : &sections[it->second];
  }
};

void Document::Changed() { index_.reset(); }

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Document::Document(const Document& other) : lines_(other.lines_), encoding_(other.encoding_), eol_(other.eol_) {}

Document& Document::operator=(const Document& other) {
  if (this != &other) {
    lines_ = other.lines_;
    encoding_ = other.encoding_;
    eol_ = other.eol_;
    index_.reset();
  }
  return *this;
}

void Document::Classify(Line& line) {
  std::wstring_view raw(line.raw);
  std::wstring_view t = Trim(raw);
  size_t base = static_cast<size_t>(t.data() - raw.data());
  line.name_off = line.name_len = line.value_off = line.value_len = 0;
  if (t.empty()) {
    line.kind = Line::kBlank;
    return;
  }
  if (t[0] == L'[') {
    line.kind = Line::kSection;
    size_t close = t.rfind(L']');
    std::wstring_view inner = (close == std::wstring_view::npos || close == 0) ? t.substr(1) : t.substr(1, close - 1);
    std::wstring_view name = Trim(inner);
    line.name_off = static_cast<uint32_t>(name.data() - raw.data());
    line.name_len = static_cast<uint32_t>(name.size());
    return;
  }
  if (t[0] == L';') {
    line.kind = Line::kComment;
    return;
  }
  size_t eq = t.find(L'=');
  if (eq == std::wstring_view::npos) {
    line.kind = Line::kOther;
    return;
  }
  line.kind = Line::kKey;
  std::wstring_view name = Trim(t.substr(0, eq));
  std::wstring_view value = Trim(t.substr(eq + 1));
  if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  line.name_off = static_cast<uint32_t>(name.empty() ? base : name.data() - raw.data());
  line.name_len = static_cast<uint32_t>(name.size());
  line.value_off = static_cast<uint32_t>(value.empty() ? base + eq + 1 : value.data() - raw.data());
  line.value_len = static_cast<uint32_t>(value.size());
}

void Document::Parse(std::wstring_view text) {
  lines_.clear();
  index_.reset();
  eol_ = 0;
  size_t i = 0;
  const size_t n = text.size();
  // A byte-order mark left at the start (a second one, or one behind dropped NULs) is not text:
  // written out again it would be read as the mark of the encoding.
  while (i < n && (text[i] == 0xFEFF || text[i] == 0)) ++i;
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != L'\r' && text[j] != L'\n') ++j;
    Line line;
    line.raw.reserve(j - i);
    for (size_t k = i; k < j; ++k) {
      if (text[k] != 0) line.raw.push_back(text[k]);
    }
    if (j < n) {
      if (text[j] == L'\r' && j + 1 < n && text[j + 1] == L'\n') {
        line.eol = 1;
        j += 2;
      } else {
        line.eol = text[j] == L'\n' ? 2 : 3;
        ++j;
      }
      if (eol_ == 0) eol_ = line.eol;
    }
    // A line too long for the 32-bit offsets is cut; no INI file of the platform comes near.
    if (line.raw.size() > 0xFFFFFFF0u) line.raw.resize(0xFFFFFFF0u);
    Classify(line);
    lines_.push_back(std::move(line));
    i = j;
  }
  if (eol_ == 0) eol_ = 1;
}

Document Document::FromBytes(std::string_view bytes) {
  Document doc;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    doc.encoding_ = Encoding::kUtf16Le;
    doc.Parse(text::Utf16LeToWide(bytes.substr(2)));
  } else if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
             static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    doc.encoding_ = Encoding::kUtf8Bom;
    doc.Parse(text::Utf8ToWide(bytes.substr(3)));
  } else {
    bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && text::IsValidUtf8(bytes)) {
      doc.encoding_ = Encoding::kUtf8;
      doc.Parse(text::Utf8ToWide(bytes));
    } else {
      doc.encoding_ = Encoding::kAnsi;
      doc.Parse(ascii ? text::Utf8ToWide(bytes) : text::CodePageToWide(bytes, 0));
    }
  }
  return doc;
}

Document Document::FromText(std::wstring_view text, Encoding encoding) {
  Document doc;
  doc.encoding_ = encoding;
  doc.Parse(text);
  return doc;
}

std::wstring Document::ToText() const {
  size_t total = 0;
  for (const auto& l : lines_) total += l.raw.size() + 2;
  std::wstring out;
  out.reserve(total);
  for (const auto& l : lines_) {
    out += l.raw;
    out += EolText(l.eol);
  }
  return out;
}

std::string Document::ToBytes() const {
  std::wstring text = ToText();
  switch (encoding_) {
    case Encoding::kUtf16Le: return std::string("\xFF\xFE", 2) + text::WideToUtf16Le(text);
    case Encoding::kUtf8Bom: return std::string("\xEF\xBB\xBF", 3) + text::WideToUtf8(text);
    case Encoding::kUtf8: return text::WideToUtf8(text);
    case Encoding::kAnsi: break;
  }
  return text::WideToCodePage(text, 0);
}

const Document::Index& Document::GetIndex() const {
  if (index_) return *index_;
  auto index = std::make_unique<Index>();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kSection) continue;
    if (!index->sections.empty()) index->sections.back().end = i;
    Index::Section s;
    s.header = i;
    s.end = lines_.size();
    s.name = lines_[i].name();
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
  const Index& index = GetIndex();
  const Index::Section* s = index.Find(Trim(section));
  if (!s) return std::nullopt;
  const NameMap& keys = index.Keys(lines_, *s);
  auto it = keys.find(Trim(key));
  if (it == keys.end()) return std::nullopt;
  return lines_[it->second].value();
}

std::vector<std::wstring> Document::SectionNames() const {
  const Index& index = GetIndex();
  std::vector<std::wstring> out;
  out.reserve(index.first.size());
  for (size_t k = 0; k < index.sections.size(); ++k) {
    const auto& s = index.sections[k];
    if (s.name.empty()) continue;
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
  const NameMap& keys = index.Keys(lines_, *s);
  for (size_t i = s->header + 1; i < s->end; ++i) {
    const Line& l = lines_[i];
    if (l.kind != Line::kKey || l.name_len == 0) continue;
    auto it = keys.find(l.name());
    if (it != keys.end() && it->second == i) out.emplace_back(l.name());
  }
  return out;
}

Document::Line Document::MakeLine(std::wstring raw) const {
  Line line;
  line.raw = std::move(raw);
  line.eol = eol_;
  Classify(line);
  return line;
}

void Document::EndLastLine() {
  if (!lines_.empty() && lines_.back().eol == 0) lines_.back().eol = eol_;
}

bool Document::Set(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  section = Trim(section);
  key = Trim(key);
  const Index& index = GetIndex();
  const Index::Section* s = index.Find(section);
  if (!s) {
    EndLastLine();
    std::wstring header = L"[";
    header.append(section);
    header += L"]";
    lines_.push_back(MakeLine(std::move(header)));
    std::wstring kv(key);
    kv += L"=";
    kv.append(value);
    lines_.push_back(MakeLine(std::move(kv)));
    Changed();
    return true;
  }
  const NameMap& keys = index.Keys(lines_, *s);
  auto it = keys.find(key);
  if (it != keys.end()) {
    Line& line = lines_[it->second];
    std::wstring kv(line.name());
    kv += L"=";
    kv.append(value);
    if (kv == line.raw) return false;
    line.raw = std::move(kv);
    Classify(line);
    Changed();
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
  Line line = MakeLine(std::move(kv));
  if (at == lines_.size()) EndLastLine();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  Changed();
  return true;
}

bool Document::DeleteKey(std::wstring_view section, std::wstring_view key) {
  section = Trim(section);
  key = Trim(key);
  const Index& index = GetIndex();
  const Index::Section* s = index.Find(section);
  if (!s) return false;
  std::vector<size_t> doomed;
  for (size_t i = s->header + 1; i < s->end; ++i) {
    if (lines_[i].kind == Line::kKey && FoldEqual()(lines_[i].name(), key)) doomed.push_back(i);
  }
  if (doomed.empty()) return false;
  for (size_t k = doomed.size(); k > 0; --k) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(doomed[k - 1]));
  Changed();
  return true;
}

bool Document::DeleteSection(std::wstring_view section) {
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
  std::vector<Line> rest;
  rest.reserve(lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (keep[i]) rest.push_back(std::move(lines_[i]));
  }
  lines_ = std::move(rest);
  Changed();
  return true;
}

}  // namespace ini
}  // namespace winport
