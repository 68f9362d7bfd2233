/*
 * Composes the platform's file paths by chaining getters, so the first request for the download or
 * database path also fixes the user document path for the process. The two paths based on the main
 * client ask CommonUtils again on each call.
 */
#include "Config/RKPathMgr.h"

#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"

void CRKPathMgr::SetDocumentPath(const std::wstring& path) { document_path_ = path; }

// Each kept path ends in a non-empty suffix, so the first call always fills its cache.
std::wstring CRKPathMgr::GetUserDocumentPath() {
  static std::wstring cached;
  if (cached.empty()) cached = document_path_ + L"\\VarneLauncher";
  return cached;
}

std::wstring CRKPathMgr::GetCommonDownloadPath() {
  static std::wstring cached;
  if (cached.empty()) cached = GetUserDocumentPath() + L"\\common_download";
  return cached;
}

std::wstring CRKPathMgr::GetCommonDownloadConfigPath() {
  return GetCommonDownloadPath() + L"\\online_update_config";
}

std::wstring CRKPathMgr::GetConfigUserDirPath() { return GetUserDocumentPath() + L"\\config_usr"; }

std::wstring CRKPathMgr::GetGlobalConfigDBPath() {
  static std::wstring cached;
  if (cached.empty()) cached = GetConfigUserDirPath() + L"\\global.db";
  return cached;
}

std::wstring CRKPathMgr::GetYwupdateIniPath() {
  const std::wstring dir = FileUtils::GetDirPath(CommonUtils::GetQXMainPath());
  // Without this check an empty directory part would give "\ywupdate.ini", which Windows resolves
  // to the root of the current drive.
  if (dir.empty()) return L"";
  return dir + L"\\ywupdate.ini";
}

std::wstring CRKPathMgr::GetGameTgIdPath() { return CommonUtils::GetQXMainPath() + L"\\..\\tg.id"; }
