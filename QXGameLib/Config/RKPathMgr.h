// CRKPathMgr: where the platform keeps its per-user and shared files.
//
// Reached through CSingleton<CRKPathMgr>::Instance(). Every path is composed by plain
// concatenation from the document folder the host sets and the main client's directory; nothing
// is checked or created on disk. The user document path, the common download path and the global
// configuration database path are computed by their first call and kept for the whole process:
// a later SetDocumentPath does not change them. No lock: the host makes the first calls from one
// thread; later calls only read.
#pragma once

#include <string>

class CRKPathMgr {
 public:
  CRKPathMgr() = default;

  // To be called before the first getter that depends on it.
  void SetDocumentPath(const std::wstring& path);

  std::wstring GetUserDocumentPath();          // document path + "\VarneLauncher" (kept)
  std::wstring GetCommonDownloadPath();        // GetUserDocumentPath() + "\common_download" (kept)
  std::wstring GetCommonDownloadConfigPath();  // GetCommonDownloadPath() + "\online_update_config"
  std::wstring GetConfigUserDirPath();         // GetUserDocumentPath() + "\config_usr"
  std::wstring GetGlobalConfigDBPath();        // GetConfigUserDirPath() + "\global.db" (kept)
  // The directory part of the main client's directory + "\ywupdate.ini"; "" when that part is empty.
  std::wstring GetYwupdateIniPath();
  std::wstring GetGameTgIdPath();  // main client's directory + "\..\tg.id"

 private:
  std::wstring document_path_;
};
