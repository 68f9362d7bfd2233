// Names that must never become part of a path or name a program: the one table every test of the
// plain-name rule walks, from the common library's check up to the launch through the game starter.
#pragma once

#include <string>
#include <vector>

namespace qxtest {

struct HostileName {
  const char* label;  // what the row shows in SCOPED_TRACE
  std::wstring name;
  bool relative_path = false;  // a relative path of plain names: fine where the key is one
};

// Each is refused as a plain name; those not marked |relative_path| as a relative path too.
inline const std::vector<HostileName>& HostileNames() {
  static const std::vector<HostileName> rows = {
      {"parent", L".."},
      {"parent then program", L"..\\x.exe"},
      {"parent with slash", L"../x.exe"},
      {"deep parent", L"a\\..\\..\\x.exe"},
      {"slash inside", L"a/b", true},
      {"backslash inside", L"a\\b", true},
      {"drive path", L"C:\\x"},
      {"drive relative", L"C:x.exe"},
      {"network path", L"\\\\server\\x"},
      {"absolute", L"/abs"},
      {"rooted", L"\\x.exe"},
      {"dot", L"."},
      {"dots only", L"..."},
      {"dots and blank", L". ."},
      {"empty", L""},
      {"line break", L"a\r\nb.exe"},
      {"line feed", L"a\nb"},
      {"nul inside", std::wstring(L"a\0b.exe", 7)},
      {"tab", L"a\tb"},
      {"trailing separator", L"x\\"},
  };
  return rows;
}

}  // namespace qxtest
