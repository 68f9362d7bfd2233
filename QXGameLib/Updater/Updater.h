// CUpdater: fetches one game's update list and hands the outcome to its derived class.
//
// It reads the installed version, the script version and the update addresses from the game's
// "update.ini" (or takes the ones the caller gave for a first installation), chooses the kind of
// installation ("mini" when the marker file "mm" is there, else "main"), sends one request that
// carries every address for the common library's fail-over, receives the answer through a hidden
// message-only window and parses it with its CUpdateInfo.
//
// States: 0 idle, 1 ready (also after a failed request or an unreadable list, so that
// StartGetUpdateList may be called again), 2 requesting, 3 list read with patches to apply,
// 4 list read without patches. Only a completion in state 2 is handled.
//
// Threads: everything runs on the thread that prepared the updater (the host's thread); the
// completion arrives there from that thread's message loop and finds the updater through the
// helper window's user data, so a completion for a destroyed window is dropped. Nothing is locked.
//
// Ownership: the game center owns its updaters. OnUpdateListResult is the last thing a completion
// does, so a handler of the events it fires may stop and destroy the updater.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "BaseCore/ProtoValue.h"
#include "QXCommonLib/HttpCommand.h"
#include "Updater/UpdateInfo.h"
#include "Updater/UpdateVersion.h"
#include "winport/Types.h"

class CUpdater {
 public:
  enum State : int { kIdle = 0, kReady = 1, kRequesting = 2, kPatches = 3, kNoPatches = 4 };

  // The 64-bit results: error type in the high 32 bits, error code in the low 32 bits.
  static constexpr unsigned __int64 MakeResult(uint32_t type, uint32_t code) {
    return (static_cast<unsigned __int64>(type) << 32) | code;
  }
  static constexpr unsigned __int64 kSetUpFailed = (3ull << 32) | 0xFFFFFFFFull;
  // The outcome of a list that could not be parsed.
  static constexpr int kUnreadableListType = 3;
  static constexpr int kUnreadableListCode = 2004;
  // The outcome of a request that could not even start (curl's "malformed URL").
  static constexpr int kNotStartedType = 1;
  static constexpr int kNotStartedCode = 3;
  // Longest update list accepted; a longer answer ends the request with (1, 63).
  static constexpr uint64_t kMaxListBytes = 16ull << 20;
  // Room of the "%s\%s" file paths, without the terminator: a longer path counts as a missing file.
  static constexpr size_t kPathRoom = 259 - 1;

  CUpdater();
  virtual ~CUpdater();
  CUpdater(const CUpdater&) = delete;
  CUpdater& operator=(const CUpdater&) = delete;

  // Called exactly once per finished request: (0, 0) after a list was read, (3, 2004) after an
  // unreadable list, otherwise the request's own error type and code.
  virtual void OnUpdateListResult(int errorType, int errorCode) = 0;

  // Reads the versions and the addresses and, when it has both, readies the request: 0 or a
  // failure value. 0 with has_address_ false means nothing was found to ask for.
  unsigned __int64 PrepareUpdate();
  // Sends the request; only in state 1 (otherwise one log line and nothing else).
  void StartGetUpdateList();
  // Cancels the request and removes the helper window; the state is left to the caller.
  void StopUpdate();
  // Handles a completed request (called by the request's completion).
  void ProcGetterResult(int errorType, int errorCode);

  UpdateVersion GetVersion() const { return version_; }
  UpdateVersion GetLatestVersion() const { return parser_.GetLatestVersion(); }
  UpdateVersion GetGrayVersion() const { return parser_.GetGrayVersion(); }
  UpdateVersion GetMinVersion() const { return parser_.GetMinVersion(); }
  const std::list<std::wstring>& Addresses() const { return addresses_; }
  const std::wstring& Type() const { return type_; }
  HWND HelperWindow() const { return helper_window_; }
  const std::wstring& HelperWindowClass() const { return helper_window_class_; }
  CUpdateInfo& Parser() { return parser_; }
  const CUpdateInfo& Parser() const { return parser_; }
  // "url" and "ip" of the attempt that produced the last result (see CHttpBase::GetLogInfo).
  ProtoValue RequestLogInfo() const { return request_.GetLogInfo(); }
  // The address and the address list handed to the request by the last StartGetUpdateList.
  const std::wstring& RequestUrl() const { return request_url_; }
  const std::wstring& RequestAddressList() const { return request_address_list_; }

  // The completion given to the request: |context| is the helper window. It takes the answer
  // over, so that a large update list is held once while it is parsed.
  static void OnListRetrieved(void* context, std::string&& body, int errorType, int errorCode);

  // Inputs, set by the game center before PrepareUpdate.
  unsigned int game_client_id_ = 0;
  UpdateVersion requested_version_;
  UpdateVersion requested_script_version_;
  std::wstring requested_address_;  // a first installation's address(es); empty otherwise
  std::string answer_body_;         // the last answer, cleared once handled
  ProtoValue session_;              // the host's session object, handed back with the results
  bool gray_user_ = false;          // session member "support_gray"
  std::string ext_data_;            // UTF-8
  bool forward_allowed_ = false;    // "ForwardUpdateURL" may be used
  bool has_address_ = false;        // a valid installed version and an address were found
  int state_ = kIdle;
  std::wstring game_dir_;           // Windows form, without a trailing "\"

 protected:
  UpdateVersion version_;
  UpdateVersion script_version_;
  std::wstring type_;
  std::list<std::wstring> addresses_;
  std::wstring patch_folder_name_;
  CUpdateInfo parser_;

 private:
  unsigned __int64 SetUpList(const std::wstring& type, const std::wstring& address_text,
                             const UpdateVersion& version, const UpdateVersion& script_version);
  // "<game_dir>\<name>", or "" when it does not fit the path room.
  std::wstring GameFile(const std::wstring& name) const;
  // A "Setting" value of a file of the game directory ("" when missing).
  std::wstring ReadSetting(const std::wstring& file_name, const wchar_t* key) const;
  void DestroyHelperWindow();

  HWND helper_window_ = nullptr;
  CHttpCommand request_;
  std::wstring helper_window_class_;
  std::wstring request_url_;
  std::wstring request_address_list_;
};
