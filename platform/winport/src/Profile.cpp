#include "winport/Profile.h"

DWORD GetPrivateProfileStringW(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR buffer, DWORD size, LPCWSTR) {
  if (buffer && size) buffer[0] = 0;
  return 0;
}
UINT GetPrivateProfileIntW(LPCWSTR, LPCWSTR, int def, LPCWSTR) { return static_cast<UINT>(def); }
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR) {
  if (buffer && size) buffer[0] = 0;
  return 0;
}
BOOL WritePrivateProfileStringW(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR) { return FALSE; }
namespace winport {
namespace profile {
void SetWriteFaultForTest(int) {}
int WriteAttemptsForTest() { return 0; }
void ClearCache() {}
}  // namespace profile
}  // namespace winport
