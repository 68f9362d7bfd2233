#include "Config/GameListKeys.h"

#include "BaseCore/CodeConversion.h"

namespace {

using K = GameListKey::Kind;
using R = CGameListItemInfo;

// clang-format off
const GameListKey kKeys[] = {
    {L"Id", "Id", K::kUInt, L"", false, &R::Id, 0},
    {L"GameId", "GameId", K::kUInt, L"", false, &R::GameId, 0},
    {L"Name", "Name", K::kText, L"", false, &R::Name, 0},
    {L"Gate", "Gate", K::kGate, L"", false, &R::Gate, 0},
    {L"WorkDir", "WorkDir", K::kText, L"", false, &R::WorkDir, 0},
    {L"Process", "Process", K::kText, L"", false, &R::Process, 0},
    {L"BinDir", "BinDir", K::kText, L"", false, &R::BinDir, 0},
    {L"RealProcess", "RealProcess", K::kText, L"", false, &R::RealProcess, 0},
    {L"OldUpdater", "OldUpdater", K::kText, L"", false, &R::OldUpdater, 0},
    {L"UpdaterProcess", "UpdaterProcess", K::kText, L"", false, &R::UpdaterProcess, 0},
    {L"RepairProcess", "RepairProcess", K::kText, L"", false, &R::RepairProcess, 0},
    {L"WndNameKey", "WndNameKey", K::kText, L"", false, &R::WndNameKey, 0},
    {L"CheckRepairProgress", "CheckRepairProgress", K::kFlag, L"1", false, &R::CheckRepairProgress, 0},
    {L"InstallUrl2", "InstallUrl2", K::kInstallUrl, L"", false, &R::InstallUrl2, 0},
    {L"OfficialUrl", "OfficialUrl", K::kText, L"", false, &R::OfficialUrl, 0},
    {L"NewsUrlList", "NewsUrlList", K::kNewsUrls, L"", false, &R::NewsUrlList, 0},
    {L"NotInstalledNewsUrl", "NotInstalledNewsUrl", K::kTextList, L"", false, &R::NotInstalledNewsUrl, 0},
    {L"NewsUrl3", "NewsUrl3", K::kTextList, L"", false, &R::NewsUrl3, 0},
    {L"Private", "Private", K::kFlag, L"", false, &R::Private, 0},
    {L"PreviewText", "PreviewText", K::kText, L"", false, &R::PreviewText, 0},
    {L"Period", "Period", K::kInt, L"0", false, &R::Period, 0},
    {L"ToTest", "ToTest", K::kFlag, L"", false, &R::ToTest, 0},
    {L"ToTestTime", "ToTestTime", K::kInt64, L"", false, &R::ToTestTime, 0},
    {L"BootRealProcess", "BootRealProcess", K::kFlag, L"", false, &R::BootRealProcess, 0},
    {L"I18nSupport", "I18nSupport", K::kFlag, L"", false, &R::I18nSupport, 0},
    {L"ChsTipPeriod", "ChsTipPeriod", K::kInt, L"1", false, &R::ChsTipPeriod, 0},
    {L"CanReinstall", "CanReinstall", K::kFlag, L"", false, &R::CanReinstall, 0},
    {L"AutoUpdate", "AutoUpdate", K::kFlag, L"", false, &R::AutoUpdate, 0},
    {L"SkinUrl2", "SkinUrl2", K::kText, L"", false, &R::SkinUrl2, 0},
    {L"SkinHash2", "SkinHash2", K::kText, L"", false, &R::SkinHash2, 0},
    {L"GameSettingPathName", "GameSettingPathName", K::kText, L"", false, &R::GameSettingPathName, 0},
    {L"UploadLogProcedurePath", "UploadLogProcedurePath", K::kText, L"", false, &R::UploadLogProcedurePath, 0},
    {L"NotOpenDownloadMsgTip", "NotOpenDownloadMsgTip", K::kText, L"", false, &R::NotOpenDownloadMsgTip, 0},
    {L"NotOpenEnterGameMsgTip", "NotOpenEnterGameMsgTip", K::kText, L"", false, &R::NotOpenEnterGameMsgTip, 0},
    {L"MinScriptVerCanAutoLogin", "MinScriptVerCanAutoLogin", K::kText, L"", false, &R::MinScriptVerCanAutoLogin, 0},
    {L"CheckDump", "CheckDump", K::kFlag, L"", false, &R::CheckDump, 0},
    {L"MobileGame", "MobileGame", K::kFlag, L"", false, &R::MobileGame, 0},
    {L"SingleRun", "SingleRun", K::kFlag, L"", false, &R::SingleRun, 0},
    {L"MinAfterLaunch", "MinAfterLaunch", K::kFlag, L"", false, &R::MinAfterLaunch, 0},
    {L"WriteUserInfo", "WriteUserInfo", K::kFlag, L"", false, &R::WriteUserInfo, 0},
    {L"NeedCommand", "NeedCommand", K::kInt, L"0", false, &R::NeedCommand, 0},
    {L"AutoLogin", "AutoLogin", K::kInt, L"1", false, &R::AutoLogin, 0},
    {L"RunAfterInstall", "RunAfterInstall", K::kInt, L"1", false, &R::RunAfterInstall, 0},
    {L"VerifyStart", "VerifyStart", K::kFlag, L"", false, &R::VerifyStart, 0},
    {L"UseMedia", "UseMedia", K::kFlag, L"", false, &R::UseMedia, 0},
    {L"UseP2P", "UseP2P", K::kFlag, L"", false, &R::UseP2P, 0},
    {L"UseVarneSeed", "UseVarneSeed", K::kFlag, L"1", false, &R::UseVarneSeed, 0},
    {L"AlwaysAutoLogin", "AlwaysAutoLogin", K::kFlag, L"", false, &R::AlwaysAutoLogin, 0},
    {L"VideoConVertor", "VideoConVertor", K::kFlag, L"", false, &R::VideoConVertor, 0},
    {L"NeedAuthentication", "NeedAuthentication", K::kFlag, L"", false, &R::NeedAuthentication, 0},
    {L"NeedQXRunning", "NeedQXRunning", K::kFlag, L"", false, &R::NeedQXRunning, 0},
    {L"SupportCloudSync", "SupportCloudSync", K::kFlag, L"", false, &R::SupportCloudSync, 0},
    {L"AutoUploadPicture", "AutoUploadPicture", K::kFlag, L"", false, &R::AutoUploadPicture, 0},
    {L"GuideClientId", "GuideClientId", K::kInt, L"", false, &R::GuideClientId, 0},
    {L"InstallFromUpdateGame", "InstallFromUpdateGame", K::kInt, L"", false, &R::InstallFromUpdateGame, 0},
    {L"MinVersionInstallFromUpdateGame", "MinVersionInstallFromUpdateGame", K::kText, L"", false, &R::MinVersionInstallFromUpdateGame, 0},
    {L"MinVersionForNoCheckSpecial", "MinVersionForNoCheckSpecial", K::kText, L"", false, &R::MinVersionForNoCheckSpecial, 0},
    {L"MaxVersionForNoCheckSpecial", "MaxVersionForNoCheckSpecial", K::kText, L"", false, &R::MaxVersionForNoCheckSpecial, 0},
    {L"IncludeUpdateUrlForSpecialCheck", "IncludeUpdateUrlForSpecialCheck", K::kText, L"", false, &R::IncludeUpdateUrlForSpecialCheck, 0},
    {L"ExcludeUpdateUrlForSpecialCheck", "ExcludeUpdateUrlForSpecialCheck", K::kText, L"", false, &R::ExcludeUpdateUrlForSpecialCheck, 0},
    {L"RunNeedResDone", "RunNeedResDone", K::kFlag, L"", false, &R::RunNeedResDone, 0},
    {L"NeedGameDaemon", "NeedGameDaemon", K::kFlag, L"", false, &R::NeedGameDaemon, 0},
    {L"LowestPcConfig", "lowest_pc_value", K::kLowestPc, L"", false, &R::lowest_pc_value, 0},
    {L"LowestPcConfig", "lowest_pc_text", K::kLowestPc, L"", false, &R::lowest_pc_text, 1},
    {L"LowestPcConfig", "lowest_pc_flag", K::kLowestPc, L"", false, &R::lowest_pc_flag, 2},
    {L"RequestLogin", "RequestLogin", K::kFlag, L"", false, &R::RequestLogin, 0},
    {L"RedistDir", "RedistDir", K::kText, L"", false, &R::RedistDir, 0},
    {L"RedistCmdFiles", "RedistCmdFiles", K::kText, L"", false, &R::RedistCmdFiles, 0},
    {L"RedistCmdFilesExcute", "RedistCmdFilesExcute", K::kText, L"", false, &R::RedistCmdFilesExcute, 0},
    {L"NeedPsw", "NeedPsw", K::kFlag, L"", false, &R::NeedPsw, 0},
    {L"HistoryName", "HistoryName", K::kTextListWithEmpty, L"", false, &R::HistoryName, 0},
    {L"NewPlayerInstallTip", "NewPlayerInstallTip", K::kText, L"", true, &R::NewPlayerInstallTip, 0},
    {L"HaveRelateGameInstallTip", "HaveRelateGameInstallTip", K::kText, L"", true, &R::HaveRelateGameInstallTip, 0},
    {L"NotHaveRelateGameInstallTip", "NotHaveRelateGameInstallTip", K::kText, L"", true, &R::NotHaveRelateGameInstallTip, 0},
    {L"RelateGameClientId", "RelateGameClientId", K::kInt, L"", true, &R::RelateGameClientId, 0},
    {L"GameBuy", "GameBuy", K::kFlag, L"", false, &R::GameBuy, 0},
    {L"GameFactionAlias", "GameFactionAlias", K::kInt, L"", false, &R::GameFactionAlias, 0},
    {L"GameType", "GameType", K::kInt, L"", false, &R::GameType, 0},
    {L"RecommendGame", "RecommendGame", K::kIntList, L"", false, &R::RecommendGame, 0},
    {L"ForceRunAsAdminOSList", "ForceRunAsAdminOSList", K::kIntSet, L"", false, &R::ForceRunAsAdminOSList, 0},
    {L"ForceGameStarterName", "ForceGameStarterName", K::kGameStarterName, L"", true, &R::ForceGameStarterName, 0},
    {L"CheckGameIncludeFiles", "CheckGameIncludeFiles", K::kText, L"", false, &R::CheckGameIncludeFiles, 0},
    {L"CheckGameExcludeFiles", "CheckGameExcludeFiles", K::kText, L"", false, &R::CheckGameExcludeFiles, 0},
    {L"IgnoreNoDeltaFiles", "IgnoreNoDeltaFiles", K::kText, L"", false, &R::IgnoreNoDeltaFiles, 0},
    {L"NeedNonRootDir", "NeedNonRootDir", K::kFlag, L"0", false, &R::NeedNonRootDir, 0},
    {L"NeedCheckRunPath", "NeedCheckRunPath", K::kFlag, L"", false, &R::NeedCheckRunPath, 0},
    {L"ScriptGray", "ScriptGray", K::kFlag, L"", false, &R::ScriptGray, 0},
    {L"ExtraRunParam", "ExtraRunParam", K::kJson, L"", false, &R::ExtraRunParam, 0},
    {L"OtherRunningProcess", "OtherRunningProcess", K::kTextList, L"", false, &R::OtherRunningProcess, 0},
    {L"SupportDownNoforce", "SupportDownNoforce", K::kInt, L"", false, &R::SupportDownNoforce, 0},
    {L"LimitDownNoforceSpeed", "LimitDownNoforceSpeed", K::kInt32Widened, L"", false, &R::LimitDownNoforceSpeed, 0},
    {L"SupportDownGameFile", "SupportDownGameFile", K::kFlag, L"1", false, &R::SupportDownGameFile, 0},
    {L"HttpGray", "HttpGray", K::kFlag, L"1", false, &R::HttpGray, 0},
    {L"BugReportProcess", "BugReportProcess", K::kText, L"", false, &R::BugReportProcess, 0},
    {L"RequireQxMinVersion", "RequireQxMinVersion", K::kVersion, L"", true, &R::RequireQxMinVersion, 0},
    {L"Index", "Index", K::kInt, L"", false, &R::Index, 0},
    {L"Type", "Type", K::kInt, L"", false, &R::Type, 0},
    {L"UseThirdCDN", "UseThirdCDN", K::kInt, L"", false, &R::UseThirdCDN, 0},
    {L"GameSignType", "GameSignType", K::kInt, L"", false, &R::GameSignType, 0},
};
// clang-format on

const char* KindText(const GameListKey& k) {
  switch (k.kind) {
    case K::kText: return "text";
    case K::kInt: return "integer";
    case K::kUInt: return "integer (unsigned 32-bit)";
    case K::kFlag: return "flag";
    case K::kInt64: return "integer (64-bit)";
    case K::kInt32Widened: return "integer (32-bit, widened with its sign)";
    case K::kTextList: return "list (empty pieces left out)";
    case K::kTextListWithEmpty: return "list (empty pieces kept)";
    case K::kIntList: return "integer list";
    case K::kIntSet: return "integer set (0 pieces left out, sorted)";
    case K::kJson: return "JSON";
    case K::kGate: return "text";
    case K::kInstallUrl: return "text (\"InstallUrl\" when empty)";
    case K::kNewsUrls: return "list after \"NewsUrl2\" (default \"about:blank\")";
    case K::kLowestPc: return k.piece == 0 ? "\"value;text[;flag]\": the value"
                              : k.piece == 1 ? "\"value;text[;flag]\": the text"
                                             : "\"value;text[;flag]\": the flag";
    case K::kGameStarterName: return "text (\"gx3.exe\" for game 1008)";
    case K::kVersion: return "version (dropped when not \"a.b.c[.d]\")";
  }
  return "";
}

std::string DefaultText(const GameListKey& k) {
  if (k.kind == K::kGate) return "\"0\" older, \"\" otherwise";
  if (*k.def) return "\"" + CodeConversion::t2utf8(k.def) + "\"";
  switch (k.kind) {
    case K::kInt: case K::kUInt: case K::kFlag: case K::kInt64: case K::kInt32Widened: return "0";
    default: return "\"\"";
  }
}

}  // namespace

const GameListKey* GameListKeys(size_t* count) {
  *count = sizeof(kKeys) / sizeof(kKeys[0]);
  return kKeys;
}

std::string GameListKeysMarkdown() {
  std::string out = "| Key | Member | Kind | Default | Read by |\n|---|---|---|---|---|\n";
  for (const GameListKey& k : kKeys) {
    out += "| \"" + CodeConversion::t2utf8(k.key) + "\" | `" + k.member + "` | " + KindText(k) + " | " + DefaultText(k) +
           " | " + (k.ex_only ? "the newer procedures only" : "every procedure") + " |\n";
  }
  return out;
}
