#include "GameInfoMgr/RecordNames.h"

#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace recordnames {
namespace {

const wchar_t kUnit[] = L"GameInfoMgr";

std::wstring Printable(const std::wstring& value) {
  std::wstring out = value;
  for (wchar_t& c : out) {
    if (c < 0x20 || c == 0x7F) c = L'?';
  }
  return out;
}

}  // namespace

bool IsPlain(const std::wstring& value, Kind kind) {
  if (value.empty()) return true;
  return kind == Kind::kName ? FileUtils::IsPlainName(value) : FileUtils::IsPlainRelativePath(value);
}

bool Check(const CGameListItemInfo& record, const wchar_t* action, const wchar_t* key, const std::wstring& value,
           Kind kind) {
  if (IsPlain(value, kind)) return true;
  if (!action) return false;
  QXLOG(kLogError, kUnit, L"%s refused: %s is not a plain name gameclientid:%u value:%s", action, key, record.Id,
        Printable(value));
  return false;
}

bool CheckProgramNames(const CGameListItemInfo& record, const wchar_t* action) {
  // A working folder written "\data" is the game folder's "data" as well.
  const std::wstring given_work_dir = record.WorkDir;
  const std::wstring work_dir =
      !given_work_dir.empty() && given_work_dir[0] == L'\\' ? given_work_dir.substr(1) : given_work_dir;
  if (!record.WorkDir.empty() && work_dir.empty()) {
    return Check(record, action, L"WorkDir", record.WorkDir, Kind::kName);
  }
  if (!Check(record, action, L"Process", record.Process, Kind::kName) ||
      !Check(record, action, L"RealProcess", record.RealProcess, Kind::kName) ||
      !Check(record, action, L"BinDir", record.BinDir, Kind::kRelativePath) ||
      !Check(record, action, L"WorkDir", work_dir, Kind::kRelativePath) ||
      !Check(record, action, L"ForceGameStarterName", record.ForceGameStarterName, Kind::kName)) {
    return false;
  }
  for (const std::wstring& other : record.OtherRunningProcess.wide()) {
    if (!Check(record, action, L"OtherRunningProcess", other, Kind::kName)) return false;
  }
  return true;
}

}  // namespace recordnames
