// One text of a game list record, held as UTF-8.
//
// A list holds thousands of records of some fifty texts each, nearly all short ASCII: as UTF-8 in
// a std::string a text takes a quarter of a wide string's bytes and one of up to 15 bytes needs
// no allocation at all. The texts are read and written as wide text (std::wstring) everywhere else,
// so a RecordText is made from wide text and converts back to it implicitly; wide() and the
// comparisons decode on each call, so a loop that reads the same text many times converts it once.
//
// A text of up to 23 bytes needs no block of its own; the object takes 24 bytes.
//
// A wide text that is not Unicode (a lone surrogate, a value above U+10FFFF) is stored with each
// such character replaced by U+FFFD; every other text reads back exactly as it was given, NULs
// included. FromUtf8 takes bytes that must already be valid UTF-8.
//
// A plain value: no lock; copies are independent.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class RecordText {
 public:
  RecordText() { SetInlineSize(0); }
  RecordText(std::wstring_view wide) : RecordText() { Assign(wide); }    // NOLINT: implicit by design
  RecordText(const std::wstring& wide) : RecordText() { Assign(wide); }  // NOLINT
  RecordText(const wchar_t* wide) : RecordText() { Assign(wide); }       // NOLINT
  RecordText(const RecordText& other) : RecordText() { SetUtf8(other.utf8()); }
  RecordText(RecordText&& other) noexcept;
  RecordText& operator=(const RecordText& other);
  RecordText& operator=(RecordText&& other) noexcept;
  RecordText& operator=(std::wstring_view wide) { Assign(wide); return *this; }
  RecordText& operator=(const std::wstring& wide) { Assign(wide); return *this; }
  RecordText& operator=(const wchar_t* wide) { Assign(wide); return *this; }
  ~RecordText() { Release(); }

  // |utf8| must be valid UTF-8 (as WideToUtf8 makes it).
  static RecordText FromUtf8(std::string_view utf8) {
    RecordText t;
    t.SetUtf8(utf8);
    return t;
  }

  std::wstring wide() const;
  operator std::wstring() const { return wide(); }  // NOLINT: implicit by design
  std::string_view utf8() const {
    return IsInline() ? std::string_view(bytes_, kInline - static_cast<unsigned char>(bytes_[kInline]))
                      : std::string_view(heap_.data, heap_.size);
  }
  bool empty() const { return utf8().empty(); }
  void clear() { SetUtf8(std::string_view()); }
  // Whether the text reads as |wide| (no conversion is made).
  bool Equals(std::wstring_view wide) const;

  friend bool operator==(const RecordText& a, const RecordText& b) { return a.utf8() == b.utf8(); }
  friend bool operator!=(const RecordText& a, const RecordText& b) { return a.utf8() != b.utf8(); }
  // UTF-8 bytes sort as their code points do.
  friend bool operator<(const RecordText& a, const RecordText& b) { return a.utf8() < b.utf8(); }
  friend bool operator==(const RecordText& a, const std::wstring& b) { return a.Equals(b); }
  friend bool operator==(const std::wstring& a, const RecordText& b) { return b.Equals(a); }
  friend bool operator==(const RecordText& a, const wchar_t* b) { return a.Equals(b); }
  friend bool operator==(const wchar_t* a, const RecordText& b) { return b.Equals(a); }
  friend bool operator==(const RecordText& a, std::wstring_view b) { return a.Equals(b); }
  friend bool operator!=(const RecordText& a, const std::wstring& b) { return !a.Equals(b); }
  friend bool operator!=(const std::wstring& a, const RecordText& b) { return !b.Equals(a); }
  friend bool operator!=(const RecordText& a, const wchar_t* b) { return !a.Equals(b); }
  friend bool operator!=(const wchar_t* a, const RecordText& b) { return !b.Equals(a); }
  friend std::wstring operator+(const RecordText& a, const std::wstring& b) { return a.wide() + b; }
  friend std::wstring operator+(const std::wstring& a, const RecordText& b) { return a + b.wide(); }
  friend std::wstring operator+(const RecordText& a, const wchar_t* b) { return a.wide() + b; }
  friend std::wstring operator+(const wchar_t* a, const RecordText& b) { return a + b.wide(); }
  friend std::wstring operator+(const RecordText& a, wchar_t b) { return a.wide() + b; }

 private:
  // Up to kInline bytes live in the object itself; a longer text has a block of its own. The last
  // byte says which: kInline minus the size for an inline text (0, a terminating NUL, when full),
  // kHeap for a block.
  static constexpr size_t kInline = 23;
  static constexpr unsigned char kHeap = 0xFF;
  struct Heap {
    char* data;
    size_t size;
  };

  bool IsInline() const { return static_cast<unsigned char>(bytes_[kInline]) != kHeap; }
  void SetInlineSize(size_t n) { bytes_[kInline] = static_cast<char>(kInline - n); }
  void Release();
  void SetUtf8(std::string_view utf8);
  void Assign(std::wstring_view wide);

  union {
    char bytes_[kInline + 1];
    Heap heap_;
  };
};

// Written as UTF-8 (test output).
std::ostream& operator<<(std::ostream& os, const RecordText& t);

// A list of record texts as wide texts, and the other way round.
std::vector<std::wstring> WideTexts(const std::vector<RecordText>& texts);
std::vector<RecordText> RecordTexts(const std::vector<std::wstring>& texts);
// Whether the lists read as the same texts in the same order.
bool operator==(const std::vector<RecordText>& a, const std::vector<std::wstring>& b);
inline bool operator==(const std::vector<std::wstring>& a, const std::vector<RecordText>& b) { return b == a; }
inline bool operator!=(const std::vector<RecordText>& a, const std::vector<std::wstring>& b) { return !(a == b); }
inline bool operator!=(const std::vector<std::wstring>& a, const std::vector<RecordText>& b) { return !(b == a); }
