/*
 * Keeps an INI document in memory and carries changes through to its file if it was opened from
 * one and write_through_ is set. Open and ParseContent each replace the whole document.
 * ParseContent clears the path, so later changes stay in memory.
 */
#include "QXCommonLib/IniParser.h"

#include "winport/Profile.h"

namespace {

bool HasLineBreak(const std::wstring& s) { return s.find_first_of(L"\r\n") != std::wstring::npos; }

}  // namespace

CIniParser::CIniParser() = default;
CIniParser::~CIniParser() = default;
CIniParser::CIniParser(const CIniParser& other) = default;
CIniParser& CIniParser::operator=(const CIniParser& other) = default;

bool CIniParser::Open(const std::wstring& path) {
  winport::ini::Document doc;
  if (path.empty() || !winport::profile::LoadDocument(path, &doc)) {
    // A failed load leaves an empty document, not the previous one.
    doc_ = winport::ini::Document();
    path_.clear();
    return false;
  }
  doc_ = std::move(doc);
  path_ = path;
  return true;
}

bool CIniParser::ParseContent(const std::wstring& text) {
  doc_ = winport::ini::Document::FromText(text);
  path_.clear();
  return doc_.HasSections();
}

std::wstring CIniParser::GetValue(const std::wstring& section, const std::wstring& key,
                                  const std::wstring& def) const {
  auto value = doc_.Find(section, key);
  return value ? std::wstring(*value) : def;
}

bool CIniParser::SetValue(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  // A line break would split the entry into further lines in the file.
  if (key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  doc_.Set(section, key, value);
  if (path_.empty() || !write_through_) return true;
  // Memory is already changed here, so false means that only the file lacks the value.
  return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str()) != FALSE;
}

bool CIniParser::DeleteSection(const std::wstring& section) {
  doc_.DeleteSection(section);
  if (path_.empty() || !write_through_) return true;
  // A null key removes the whole section.
  return WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, path_.c_str()) != FALSE;
}

void CIniParser::GetAllSection(std::vector<std::wstring>& sections) const {
  // Appends; names already in |sections| stay.
  for (auto& name : doc_.SectionNames()) sections.push_back(std::move(name));
}
