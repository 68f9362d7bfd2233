// CIniParser: an INI text held in memory, read by the same rules as the private-profile functions
// (winport/IniDocument.h), so that both ways of reading one file give the same values.
//
// A parser filled by Open remembers its file and writes every change through to it at once, with
// the locked, atomic write of WritePrivateProfileStringW (a change made by another process to
// other keys in the meantime is kept in the file). Its own copy is not re-read: GetValue answers
// from the text parsed by Open plus this parser's own changes. A parser filled by ParseContent
// changes only its copy. Copies and assignments copy the text and the file it writes to.
//
// Not thread-safe: one parser is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "winport/IniDocument.h"

class CIniParser {
 public:
  CIniParser();
  ~CIniParser();
  CIniParser(const CIniParser& other);
  CIniParser& operator=(const CIniParser& other);

  // Reads and parses |path| (a Windows-form path). False when the file is missing or cannot be
  // read; the parser is then empty and bound to no file. An empty file opens (no sections).
  bool Open(const std::wstring& path);
  // Parses |text| and unbinds the parser from any file. False when the text holds no section
  // header (nothing a caller could read); the text is kept all the same.
  bool ParseContent(const std::wstring& text);

  // The value of |key| in |section| (names without regard to case, the first of duplicates);
  // |def| when either is missing. A key present with an empty value gives "".
  std::wstring GetValue(const std::wstring& section, const std::wstring& key,
                        const std::wstring& def = std::wstring()) const;
  // Sets the value in the copy and, for a parser opened from a file, in the file. False when the
  // file could not be written (the copy holds the value all the same) or a name is empty or holds
  // a line break.
  bool SetValue(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  // Removes every section of the name, in the copy and, when opened from a file, in the file.
  // True when the file write (if any) succeeded, also when there was no such section.
  bool DeleteSection(const std::wstring& section);
  // Appends the section names in file order, each once, to |sections| (which the caller empties).
  void GetAllSection(std::vector<std::wstring>& sections) const;

  // Whether a parser opened from a file writes each change through to it (the default). While
  // off, changes are made in the copy only, and its owner writes them to the file itself.
  void SetWriteThrough(bool on) { write_through_ = on; }
  // Lets the spare room of the document go, for a parser that is kept long after its writes.
  void ShrinkToFit() { doc_.ShrinkToFit(); }

  // The file the parser writes to (empty when filled by ParseContent or not opened).
  const std::wstring& FilePath() const { return path_; }
  const winport::ini::Document& document() const { return doc_; }

 private:
  winport::ini::Document doc_;
  std::wstring path_;
  bool write_through_ = true;
};
