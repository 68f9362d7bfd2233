// The INI text model shared by the private-profile functions (winport/Profile.h) and CIniParser,
// so that both ways of reading one file agree.
//
// A document is the file's lines in order; comments, blank lines and unparsed lines are kept as
// they were, so that a change rewrites only the line it touches. Reading rules:
// - lines end at CR, LF or CRLF; blanks (space, tab, 0x0A to 0x0D, 0x1A) are trimmed from both
//   ends of each line and again from section names, key names and values;
// - a line starting with '[' is a section header whose name runs to the last ']' (to the end of
//   the line when there is none);
// - a line starting with ';' is a comment; there are no end-of-line comments; '#' is ordinary;
// - any other line is a key line when it holds '=' (split at the first one); other lines are kept
//   but never match a key;
// - names match without regard to case; only the first section of a name is searched and the
//   first key of a name wins; lines before the first header belong to no section;
// - a value that starts and ends with the same quote character (' or ", at least 2 long) loses
//   both quotes;
// - NUL characters are dropped (the callers' texts end at a NUL);
// - byte-order marks and NULs at the very start of the text are dropped.
// Listings give each name once, at its first place, leaving out empty names (a NUL-separated list
// cannot hold them).
//
// Not thread-safe: one document is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace winport {
namespace ini {

enum class Encoding {
  kAnsi,     // the ANSI code page (also used for new files and pure ASCII text)
  kUtf8,     // UTF-8 without byte-order mark
  kUtf8Bom,  // UTF-8 with EF BB BF
  kUtf16Le,  // UTF-16LE with FF FE
};

// Characters trimmed from lines, names and values.
bool IsBlank(wchar_t c);
std::wstring_view Trim(std::wstring_view text);
// Lower case for name comparison: simple folding of ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and full-width Latin, the same in every locale.
wchar_t FoldChar(wchar_t c);
std::wstring FoldCase(std::wstring_view text);

class Document {
 public:
  Document();
  ~Document();
  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // Decodes file bytes: FF FE is UTF-16LE, EF BB BF is UTF-8, other valid UTF-8 with non-ASCII
  // characters is UTF-8, anything else the ANSI code page. Never fails: what cannot be decoded
  // becomes U+FFFD.
  static Document FromBytes(std::string_view bytes);
  // Text already decoded; the encoding used when the document is written out.
  static Document FromText(std::wstring_view text, Encoding encoding = Encoding::kAnsi);
  // The same document as FromText, reading |text| in place instead of copying it (when it holds
  // no NUL past its start): |text| must stay alive and unchanged until the document is destroyed
  // or OwnText is called. A change or a copy makes the document hold its own text first.
  static Document ViewOfText(std::wstring_view text, Encoding encoding = Encoding::kAnsi);
  // Makes a document made by ViewOfText hold its own copy of the text; nothing for others.
  // Views given out before are no longer valid.
  void OwnText();

  // The file bytes in the document's encoding, byte-order mark included. A line no change touched
  // is written byte for byte as it was read by FromBytes, also when its bytes do not decode (text
  // of another code page, stray bytes, NULs): only the lines a change writes are encoded from
  // their text. Line ends are those of the text (CRLF for lines added to a text that had none).
  std::string ToBytes() const;
  std::wstring ToText() const;

  Encoding encoding() const { return encoding_; }
  void set_encoding(Encoding e) { encoding_ = e; }
  // Whether any section header was read or added.
  bool HasSections() const;

  // The value of |key| in the first section named |section| (quotes removed); nullopt when either
  // is missing. The view lives until the next change of the document.
  std::optional<std::wstring_view> Find(std::wstring_view section, std::wstring_view key) const;
  bool HasSection(std::wstring_view section) const;
  // Section names in file order, each once.
  std::vector<std::wstring> SectionNames() const;
  // Key names of the first section named |section|, in file order, each once.
  std::vector<std::wstring> KeyNames(std::wstring_view section) const;

  // Replaces the first key line of the name in the first section of the name (keeping the key's
  // spelling), or adds "key=value" after the section's last non-blank line, or adds the section
  // and the line at the end. Returns whether the text changed.
  bool Set(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  // Removes every line of |key| in the first section of the name. Returns whether any was removed.
  bool DeleteKey(std::wstring_view section, std::wstring_view key);
  // Removes every section of the name with all its lines. Returns whether any was removed.
  bool DeleteSection(std::wstring_view section);

  // Room for changes to come that write |chars| characters in |lines| new lines, so that they do
  // not grow the text, the lines and the lookup index by doubling. The text is unchanged.
  void Reserve(size_t chars, size_t lines);

  // Lets go of the room that changes left unused (text grown by appending, replaced lines, the
  // lookup index), for a document that is kept but no longer changed. The text is unchanged.
  void ShrinkToFit();

 private:
  // A line is a stretch of text_: its raw text without its line end (NULs dropped), with the
  // name and value as offsets into that stretch. The lines of a parsed text lie in text_ one
  // after the other; a line a change writes is added at the end of text_, and text_ is packed
  // again when more than half of it belongs to no line.
  struct Line {
    enum Kind : uint8_t { kOther, kBlank, kComment, kSection, kKey };
    // 24 bytes a line: the start in text_ in 48 bits; the name's start is found again from the
    // raw text (NameStart), the value's is kept.
    uint32_t off_lo = 0;
    uint16_t off_hi = 0;
    Kind kind = kOther;
    uint8_t eol : 2;      // 0 none (last line), 1 CRLF, 2 LF, 3 CR
    uint8_t has_raw : 1;  // written from its read bytes (raw_), which its text does not give back
    uint32_t len = 0;
    uint32_t name_len = 0, value_off = 0, value_len = 0;
    Line() : eol(0), has_raw(0) {}
    size_t off() const { return static_cast<size_t>(off_lo) | (static_cast<size_t>(off_hi) << 32); }
    void set_off(size_t o) {
      off_lo = static_cast<uint32_t>(o);
      off_hi = static_cast<uint16_t>(static_cast<uint64_t>(o) >> 32);
    }
  };
  struct Index;
  static void Classify(std::wstring_view raw, Line& line);
  // Where the name of a section or key line starts in its raw text.
  static size_t NameStart(std::wstring_view raw, Line::Kind kind);
  std::wstring_view Storage() const { return viewed_ ? view_ : std::wstring_view(text_); }
  std::wstring_view Raw(const Line& line) const { return Storage().substr(line.off(), line.len); }
  std::wstring_view Name(const Line& line) const {
    if (line.name_len == 0) return std::wstring_view();
    const std::wstring_view raw = Raw(line);
    return raw.substr(NameStart(raw, line.kind), line.name_len);
  }
  std::wstring_view Value(const Line& line) const {
    return Storage().substr(line.off() + line.value_off, line.value_len);
  }
  const Index& GetIndex() const;
  // Find without the index, for a document of at most kScanLines lines.
  static constexpr size_t kScanLines = 32;
  std::optional<std::wstring_view> Scan(std::wstring_view section, std::wstring_view key) const;
  void Changed();
  // Splits |text| into lines, in place (the lines are stretches of |text|, which must then hold
  // no NUL past the dropped start) or copied into text_.
  void Parse(std::wstring_view text, bool in_place);
  // A line holding |raw| (which must not point into text_), ending with the document's line end.
  Line MakeLine(std::wstring_view raw);
  // Gives |line| the text |raw| (which must not point into text_).
  void Rewrite(Line& line, std::wstring_view raw);
  void Forget(const Line& line);
  void PackIfWasteful();
  // Copies the text of every line into a text of its own, leaving out what belongs to no line.
  void Pack();
  void EndLastLine();
  // After parsing the decoded |text| of |body| (the file bytes behind the byte-order mark, in
  // code units of |unit| bytes; |valid_utf8| when |body| is known to be UTF-8 that the text was
  // decoded from): keeps the bytes of every line whose text does not encode back to them.
  void KeepRawBytes(std::string_view body, std::wstring_view text, size_t unit, bool valid_utf8);
  // The text encoded in the document's encoding, without byte-order mark; whether |text| encodes
  // to exactly |bytes|.
  std::string Encode(std::wstring_view text) const;
  bool EncodesTo(std::wstring_view text, std::string_view bytes) const;
  // Forgets the kept bytes of line |index| (before it is rewritten or removed).
  void DropRaw(size_t index);

  std::wstring text_;
  std::wstring_view view_;  // the text read in place (ViewOfText), when viewed_
  bool viewed_ = false;
  size_t dead_ = 0;  // characters of text_ that belong to no line
  std::vector<Line> lines_;
  // The read bytes of each line marked has_raw, in line order (the k-th such line has raw_[k]).
  std::vector<std::string> raw_;
  Encoding encoding_ = Encoding::kAnsi;
  uint8_t eol_ = 1;  // the first line end of the text, CRLF when there was none
  mutable std::unique_ptr<Index> index_;  // built on first lookup, dropped by a change that moves the text or the lines
};

}  // namespace ini
}  // namespace winport
