// The texts of a game list record, held as UTF-8: RecordText for one text, RecordTextList for a
// list of texts; and RecordIntSet for a set of integers.
//
// A list holds thousands of records of some fifty texts each, nearly all short ASCII. As UTF-8 a
// text takes a quarter of a wide string's bytes, and one of up to 23 bytes lives in the 24-byte
// object itself; a list keeps all its texts in one such object. The texts are read and written
// as wide text (std::wstring) everywhere else, so both are made from wide text and convert back
// to it implicitly; wide() and the comparisons decode on each call, so a loop that reads the same
// text many times converts it once.
//
// A wide text that is not Unicode (a lone surrogate, a value above U+10FFFF) is stored with each
// such character replaced by U+FFFD; every other text reads back exactly as it was given, NULs
// included. RecordText::FromUtf8 takes bytes that must already be valid UTF-8.
//
// Plain values: no lock; copies are independent.
#pragma once

#include <cstddef>
#include <algorithm>
#include <initializer_list>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Bytes that live in the object when there are up to 23 of them, else in a block of their own.
class RecordBytes {
 public:
  RecordBytes() { SetInlineSize(0); }
  RecordBytes(const RecordBytes& other) : RecordBytes() { Set(other.view()); }
  RecordBytes(RecordBytes&& other) noexcept;
  RecordBytes& operator=(const RecordBytes& other);
  RecordBytes& operator=(RecordBytes&& other) noexcept;
  ~RecordBytes() { Release(); }

  std::string_view view() const {
    return IsInline() ? std::string_view(bytes_, kInline - static_cast<unsigned char>(bytes_[kInline]))
                      : std::string_view(heap_.data, heap_.size);
  }
  // |bytes| may lie in this object's own block.
  void Set(std::string_view bytes);

 private:
  // The last byte says where the bytes are: kInline minus their number for bytes in the object (0,
  // a terminating NUL, when it is full), kHeap for a block.
  static constexpr size_t kInline = 23;
  static constexpr unsigned char kHeap = 0xFF;
  struct Heap {
    char* data;
    size_t size;
  };

  bool IsInline() const { return static_cast<unsigned char>(bytes_[kInline]) != kHeap; }
  void SetInlineSize(size_t n) { bytes_[kInline] = static_cast<char>(kInline - n); }
  void Release();

  union {
    char bytes_[kInline + 1];
    Heap heap_;
  };
};

class RecordText {
 public:
  RecordText() = default;
  RecordText(std::wstring_view wide) { Assign(wide); }    // NOLINT: implicit by design
  RecordText(const std::wstring& wide) { Assign(wide); }  // NOLINT
  RecordText(const wchar_t* wide) { Assign(wide); }       // NOLINT
  RecordText& operator=(std::wstring_view wide) { Assign(wide); return *this; }
  RecordText& operator=(const std::wstring& wide) { Assign(wide); return *this; }
  RecordText& operator=(const wchar_t* wide) { Assign(wide); return *this; }

  // |utf8| must be valid UTF-8 (as WideToUtf8 makes it).
  static RecordText FromUtf8(std::string_view utf8) {
    RecordText t;
    t.bytes_.Set(utf8);
    return t;
  }

  std::wstring wide() const;
  operator std::wstring() const { return wide(); }  // NOLINT: implicit by design
  std::string_view utf8() const { return bytes_.view(); }
  bool empty() const { return utf8().empty(); }
  void clear() { bytes_.Set(std::string_view()); }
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
  void Assign(std::wstring_view wide);

  RecordBytes bytes_;
};

// A list of texts, empty ones included, in one RecordBytes: each text's UTF-8 followed by a 0xFF
// byte, which UTF-8 never holds.
class RecordTextList {
 public:
  RecordTextList() = default;
  RecordTextList(std::initializer_list<std::wstring_view> texts);  // NOLINT: implicit by design
  RecordTextList(const std::vector<std::wstring>& texts);          // NOLINT

  std::vector<std::wstring> wide() const;
  operator std::vector<std::wstring>() const { return wide(); }  // NOLINT: implicit by design
  size_t size() const;
  bool empty() const { return bytes_.view().empty(); }
  void clear() { bytes_.Set(std::string_view()); }
  void push_back(std::wstring_view text);
  // Whether the list reads as |wide|, text by text.
  bool Equals(const std::vector<std::wstring>& wide) const;

  friend bool operator==(const RecordTextList& a, const RecordTextList& b) { return a.bytes_.view() == b.bytes_.view(); }
  friend bool operator!=(const RecordTextList& a, const RecordTextList& b) { return !(a == b); }
  friend bool operator==(const RecordTextList& a, const std::vector<std::wstring>& b) { return a.Equals(b); }
  friend bool operator==(const std::vector<std::wstring>& a, const RecordTextList& b) { return b.Equals(a); }
  friend bool operator!=(const RecordTextList& a, const std::vector<std::wstring>& b) { return !a.Equals(b); }
  friend bool operator!=(const std::vector<std::wstring>& a, const RecordTextList& b) { return !b.Equals(a); }
  // Written as UTF-8 (test output), its texts between ";".
  friend std::ostream& operator<<(std::ostream& os, const RecordTextList& list);

 private:
  RecordBytes bytes_;
};

// A record's set of integers, sorted in one block: such a set holds a few values, which a tree
// would keep in a block each.
class RecordIntSet {
 public:
  using const_iterator = std::vector<int>::const_iterator;

  RecordIntSet() = default;
  RecordIntSet(std::initializer_list<int> values) : RecordIntSet(std::set<int>(values)) {}  // NOLINT: implicit by design
  RecordIntSet(const std::set<int>& values) : values_(values.begin(), values.end()) {}   // NOLINT

  size_t count(int v) const { return std::binary_search(values_.begin(), values_.end(), v) ? 1 : 0; }
  bool empty() const { return values_.empty(); }
  size_t size() const { return values_.size(); }
  void clear() { std::vector<int>().swap(values_); }
  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  operator std::set<int>() const { return std::set<int>(values_.begin(), values_.end()); }  // NOLINT

  friend bool operator==(const RecordIntSet& a, const RecordIntSet& b) { return a.values_ == b.values_; }
  friend bool operator!=(const RecordIntSet& a, const RecordIntSet& b) { return a.values_ != b.values_; }
  friend bool operator==(const RecordIntSet& a, const std::set<int>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const std::set<int>& a, const RecordIntSet& b) { return b == a; }

 private:
  std::vector<int> values_;  // ascending, each value once
};

// Written as UTF-8 (test output).
std::ostream& operator<<(std::ostream& os, const RecordText& t);
