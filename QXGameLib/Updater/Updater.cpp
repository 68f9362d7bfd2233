#include "Updater/Updater.h"

#include <atomic>
#include <utility>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/MessageLoop.h"
#include "winport/Profile.h"
#include "winport/Window.h"

namespace {

const wchar_t kUnit[] = L"Updater\\Updater";
const wchar_t kSetting[] = L"Setting";
constexpr DWORD kValueRoom = 2048;  // values up to 2047 characters
// An unreadable answer is logged whole up to this many bytes, cut beyond.
constexpr size_t kMaxLoggedBodyBytes = 64 * 1024;

// Incremented before each use, so the first helper window class gets 1.
std::atomic<int> g_helper_class_counter{0};

// The range from tab to carriage return takes in line feeds too, so addresses may stand on
// separate lines.
bool IsAddressSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The cut is made in bytes before the conversion, so it can fall inside a multi-byte character.
// The suffix gives the uncut size: a body of 70000 bytes ends in "...(70000 bytes)".
std::wstring LoggedBody(const std::string& body) {
  if (body.size() <= kMaxLoggedBodyBytes) return CodeConversion::utf82t(body);
  return CodeConversion::utf82t(body.substr(0, kMaxLoggedBodyBytes)) + L"...(" +
         CodeConversion::i642t(static_cast<__int64>(body.size())) + L" bytes)";
}

}  // namespace

CUpdater::CUpdater() = default;

CUpdater::~CUpdater() {
  // The request goes first, because its completion uses the window that is destroyed next.
  request_.Stop();
  DestroyHelperWindow();
}

std::wstring CUpdater::GameFile(const std::wstring& name) const {
  std::wstring path = game_dir_ + L"\\" + name;
  if (path.size() > kPathRoom) return std::wstring();
  return path;
}

std::wstring CUpdater::ReadSetting(const std::wstring& file_name, const wchar_t* key) const {
  const std::wstring path = GameFile(file_name);
  if (path.empty()) return std::wstring();
  std::vector<wchar_t> buffer(kValueRoom, L'\0');
  // n counts the copied characters without the terminator; a missing key gives the empty default
  // and n is 0.
  const DWORD n = GetPrivateProfileStringW(kSetting, key, L"", buffer.data(), kValueRoom, path.c_str());
  return std::wstring(buffer.data(), n);
}

unsigned __int64 CUpdater::PrepareUpdate() {
  has_address_ = true;
  std::wstring address;
  UpdateVersion version;
  UpdateVersion script_version;
  if (!requested_address_.empty()) {
    address = requested_address_;
    version = requested_version_;
    script_version = requested_script_version_;
  } else {
    version = updatever::ParseConfigForm(ReadSetting(L"update.ini", L"Version"));
    if (!version.IsValid()) has_address_ = false;
    script_version = updatever::ParseConfigForm(ReadSetting(L"update.ini", L"ScriptVersion"));
    if (!script_version.IsValid()) script_version = UpdateVersion::Make(0, 0, 0);

    bool forwarded = false;
    if (forward_allowed_) {
      address = ReadSetting(L"update.ini", L"ForwardUpdateURL");
      if (!address.empty()) {
        QXLOG(kLogInfo, kUnit, L"ForwardUpdate gameclientid:%u", game_client_id_);
        forwarded = true;
      } else {
        QXLOG(kLogInfo, kUnit, L"no ForwardUpdate gameclientid:%u", game_client_id_);
      }
    }
    if (!forwarded) {
      const std::wstring test_file = GameFile(L"qxtest_update.ini");
      const std::wstring test_address =
          !test_file.empty() && FileUtils::IsPathFileExists(test_file) ? ReadSetting(L"qxtest_update.ini", L"UpdateURL")
                                                                       : std::wstring();
      if (!test_address.empty()) {
        QXLOG(kLogInfo, kUnit, L"测试UpdateURL:%s, gameclientid:%u", test_address, game_client_id_);
        address = test_address;
      } else {
        address = ReadSetting(L"update.ini", L"UpdateURL");
      }
    }
    if (address.empty()) has_address_ = false;
    if (game_client_id_ == 1) {
      const std::wstring test_address = ReadSetting(L"test_update.ini", L"UpdateURL");
      if (!test_address.empty()) address = test_address;
    }
    QXLOG(kLogInfo, kUnit, L"当前update.ini文件里的版本号：%s, gameclientid:%d", updatever::ShortText(version), game_client_id_);
  }

  const std::wstring mm = GameFile(L"mm");
  const bool mini = updatever::ShortText(version) != L"0.0.1" && !mm.empty() && FileUtils::IsPathFileExists(mm);
  const std::wstring type = mini ? L"mini" : L"main";
  if (!has_address_) return 0;
  return SetUpList(type, address, version, script_version);
}

unsigned __int64 CUpdater::SetUpList(const std::wstring& type, const std::wstring& address_text,
                                     const UpdateVersion& version, const UpdateVersion& script_version) {
  if (state_ != kIdle || !version.IsValid() || type.empty()) return kSetUpFailed;
  std::list<std::wstring> addresses;
  size_t i = 0;
  while (i < address_text.size()) {
    while (i < address_text.size() && IsAddressSpace(address_text[i])) ++i;
    const size_t start = i;
    while (i < address_text.size() && !IsAddressSpace(address_text[i])) ++i;
    if (i > start) addresses.push_back(address_text.substr(start, i - start));
  }
  if (addresses.empty()) return kSetUpFailed;

  DestroyHelperWindow();
  helper_window_class_ = CodeConversion::QxStrFormat(L"_UPDATE_MODULE_HELPER_WINDOW_VARNE%d", ++g_helper_class_counter);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = helper_window_class_.c_str();
  if (!RegisterClassExW(&wc)) {
    const DWORD error = GetLastError();
    QXLOG(kLogError, kUnit, L"[UM]rcls %d:%d", 1, error);
    helper_window_class_.clear();
    return MakeResult(1, error);
  }
  helper_window_ = CreateWindowExW(0, helper_window_class_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
  if (!helper_window_) {
    const DWORD error = GetLastError();
    UnregisterClassW(helper_window_class_.c_str(), GetModuleHandleW(nullptr));
    helper_window_class_.clear();
    QXLOG(kLogError, kUnit, L"[UM]urcls %d:%d", 1, error);
    return MakeResult(1, error);
  }
  SetWindowLongW(helper_window_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));

  version_ = version;
  script_version_ = script_version;
  type_ = type;
  addresses_ = std::move(addresses);
  patch_folder_name_ = L"patch";
  state_ = kReady;
  return 0;
}

void CUpdater::StartGetUpdateList() {
  if (state_ != kReady) {
    QXLOG(kLogInfo, kUnit, L"StartGetUpdateList Failed state:%d", state_);
    return;
  }
  state_ = kRequesting;
  answer_body_.clear();
  request_url_ = addresses_.front();
  request_address_list_.clear();
  if (addresses_.size() > 1) {
    for (const std::wstring& address : addresses_) {
      if (!request_address_list_.empty()) request_address_list_ += L";";
      request_address_list_ += address;
    }
  }
  request_.fail_over_ = true;
  request_.SetMaxBodyBytes(kMaxListBytes);
  std::wstring ip_text;
  if (const CGameListPublicInfo* info = CSingleton<GameLocalInfoMgr>::Instance().GetGameListPublicInfo()) {
    ip_text = info->game_version_ip_list_;
  }
  if (request_.HttpGetEx(request_url_, &CUpdater::OnListRetrieved, helper_window_, request_address_list_, true,
                         ip_text)) {
    return;
  }
  // The request could not even start (an address that does not parse, no network thread): end it
  // from the loop as any other completion, so the updater does not wait in state 2 forever. A
  // window destroyed meanwhile drops it.
  const HWND window = helper_window_;
  winport::MessageLoop::ForCurrentThread().Post([window] {
    OnListRetrieved(window, std::string(), kNotStartedType, kNotStartedCode);
  });
}

void CUpdater::OnListRetrieved(void* context, std::string&& body, int errorType, int errorCode) {
  HWND window = static_cast<HWND>(context);
  CUpdater* updater = reinterpret_cast<CUpdater*>(GetWindowLongW(window, GWL_USERDATA));
  if (!updater) return;
  updater->answer_body_ = std::move(body);
  updater->ProcGetterResult(errorType, errorCode);
}

void CUpdater::ProcGetterResult(int errorType, int errorCode) {
  const ProtoValue log_info = request_.GetLogInfo();
  QXLOG(kLogInfo, kUnit, L"ProcGetterResult Finished gameclientid:%d url:%s ip:%s", game_client_id_,
        log_info["url"].string(), log_info["ip"].string());
  request_.Stop();
  if (state_ != kRequesting) return;
  if (errorType != 0) {
    answer_body_.clear();
    state_ = kReady;
    QXLOG(kLogError, kUnit, L"[UM]取更新列表失败,%d:%d", errorType, errorCode);
    QXLOG(kLogError, kUnit, L"[UM]取更新列表全部失败");
    OnUpdateListResult(errorType, errorCode);
    return;
  }
  if (parser_.ParseUpdateList(CodeConversion::t2utf8(type_), answer_body_, version_, script_version_, gray_user_)) {
    answer_body_.clear();
    state_ = parser_.taken().size() > 0 ? kPatches : kNoPatches;
    OnUpdateListResult(0, 0);
    return;
  }
  QXLOG(kLogInfo, kUnit, L"%s", LoggedBody(answer_body_));
  QXLOG(kLogError, kUnit, L"[UM]更新列表无法解析 gameclientid:%u %s", game_client_id_,
        CodeConversion::utf82t(parser_.ErrorText()));
  answer_body_.clear();
  state_ = kReady;
  parser_.Reset();
  OnUpdateListResult(kUnreadableListType, kUnreadableListCode);
}

void CUpdater::StopUpdate() {
  request_.Stop();
  answer_body_.clear();
  parser_.Reset();
  DestroyHelperWindow();
}

void CUpdater::DestroyHelperWindow() {
  if (!helper_window_) return;
  // Cutting the link first means that a completion arriving later finds no updater.
  SetWindowLongW(helper_window_, GWL_USERDATA, 0);
  DestroyWindow(helper_window_);
  helper_window_ = nullptr;
  // Windows refuses to unregister a class that still has a window, hence the order.
  UnregisterClassW(helper_window_class_.c_str(), GetModuleHandleW(nullptr));
}
