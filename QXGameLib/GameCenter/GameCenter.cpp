#include "GameCenter/GameCenter.h"
#include "GameCenter/GameCenterTesting.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "BaseCore/CodeConversion.h"
#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/HttpCommand.h"
#include "Updater/Updater.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/MessageLoop.h"
#include "winport/Window.h"

namespace {

const wchar_t kUnit[] = L"GameCenter";

// The supervision timer: the id Windows returned and the ticks done so far.
UINT_PTR g_supervision_timer_id = 0;
int g_supervision_ticks = 0;
CGameCenter::SupervisionObserver g_supervision_observer = nullptr;
// Counts the game list retrievals started and the stops of the game center: a failure posted for
// a retrieval that could not start is dropped when another one started or the center stopped
// since, as the request object drops the result of a cancelled transfer.
uint64_t g_game_list_generation = 0;
// The transport error reported for a retrieval that could not start (curl's "malformed URL").
constexpr int kRetrievalNotStartedType = 1;
constexpr int kRetrievalNotStartedCode = 3;

constexpr UINT_PTR kSupervisionTimerRequestedId = 522;
constexpr UINT kSupervisionPeriodMs = 1000;
// The slow process check runs on every fifth tick, starting with the first.
constexpr int kSlowCheckEvery = 5;

// An answer is logged whole up to this many bytes; a longer one is logged cut, with its size, so
// that a huge answer neither floods the log nor needs its whole wide copy.
constexpr size_t kMaxLoggedBodyBytes = 64 * 1024;

void TimerProc(HWND, UINT, UINT_PTR, DWORD) { CSingleton<CGameCenter>::Instance().OnSupervisionTick(); }

std::wstring LoggedBody(const std::string& body) {
  if (body.size() <= kMaxLoggedBodyBytes) return CodeConversion::utf82t(body);
  return CodeConversion::utf82t(body.substr(0, kMaxLoggedBodyBytes)) + L"...(" +
         CodeConversion::u2t(static_cast<unsigned int>(std::min<size_t>(body.size(), 0xFFFFFFFFu))) + L" bytes)";
}

}  // namespace

CGameCenter::CGameCenter() = default;
CGameCenter::~CGameCenter() = default;

bool CGameCenter::InitGame() {
  if (initialised_) return true;
  initialised_ = true;
  game_list_request_ = new CHttpCommand();
  gray_finish_request_ = new CHttpCommand();
  g_supervision_timer_id = SetTimer(nullptr, kSupervisionTimerRequestedId, kSupervisionPeriodMs, &TimerProc);
  return true;
}

int CGameCenter::UnInitGame() {
  if (!initialised_) return 0;
  initialised_ = false;
  ++g_game_list_generation;
  KillTimer(nullptr, g_supervision_timer_id);
  g_supervision_timer_id = 0;
  for (CHttpCommand** request : {&game_list_request_, &gray_finish_request_}) {
    if (*request) {
      (*request)->Stop();
      delete *request;
      *request = nullptr;
    }
  }
  return 0;
}

void CGameCenter::EnableP2P() { downloader_enabled_ = true; }

bool CGameCenter::RetrieveGameList(const std::wstring& url, const std::wstring& text) {
  (void)text;
  if (!game_list_request_) return true;
  std::wstring ip_text;
  if (const CGameListPublicInfo* info = CSingleton<GameLocalInfoMgr>::Instance().GetGameListPublicInfo()) {
    ip_text = info->game_version_ip_list_;
  }
  const uint64_t generation = ++g_game_list_generation;
  if (game_list_request_->HttpGetEx(url, &CGameCenter::OnGameListBodyRetrieved, nullptr, std::wstring(), true,
                                    ip_text)) {
    return true;
  }
  // The request could not even start (an empty address, no network thread). The host still gets
  // its event 519, with an error, from the loop as for any other completion: a host that waits for
  // it before allowing launches must not wait forever.
  QXLOG(kLogError, kUnit, L"游戏列表请求无法开始 url:%s", url);
  winport::MessageLoop::ForCurrentThread().Post([generation] {
    if (generation != g_game_list_generation) return;
    OnGameListRetrieved(nullptr, std::string(), kRetrievalNotStartedType, kRetrievalNotStartedCode);
  });
  return true;
}

void CGameCenter::OnGameListRetrieved(void* context, const std::string& body, int errorType, int errorCode) {
  OnGameListBodyRetrieved(context, std::string(body), errorType, errorCode);
}

void CGameCenter::OnGameListBodyRetrieved(void* context, std::string&& body, int errorType, int errorCode) {
  (void)context;
  // The answer moves in and loses its byte-order mark in place: no second copy of it.
  std::string answer = std::move(body);
  if (answer.compare(0, 3, "\xEF\xBB\xBF") == 0) answer.erase(0, 3);
  QXLOG(kLogInfo, kUnit, L"游戏列表 %d:%d %s", errorType, errorCode, LoggedBody(answer));
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  center.game_list_body_.Set(std::move(answer));
  center.OnGameListRetrieveDone(errorType, errorCode);
}

void CGameCenter::OnGameListRetrieveDone(int errorType, int errorCode) {
  if (errorType == 0) {
    // UTF-8, deflated as it is made: the text of a large list is never held plain beside the answer.
    CPackedText::Writer text;
    const std::shared_ptr<const std::string> body = game_list_body_.Get();
    if (!ConvertGameList(*body, text)) {
      QXLOG(kLogError, kUnit, L"gamelist格式错误 buffer:%s", LoggedBody(*body));
      errorType = 3;
      errorCode = -1;
    } else if (text.size() > 0 && !CSingleton<GameLocalInfoMgr>::Instance().SetGameListUtf8(text)) {
      QXLOG(kLogError, kUnit, L"游戏列表文本无法保存");
      errorType = 3;
      errorCode = -1;
    }
  }
  FireGameEvent(EVT_GAME_LIST_RETRIEVED, static_cast<unsigned int>(errorType), errorCode, ProtoValue::null);
}

void CGameCenter::OnSupervisionTick() {
  CheckProcess(true);
  CheckHttpGrayUrl();
  if (g_supervision_ticks % kSlowCheckEvery == 0) CheckProcess(false);
  ++g_supervision_ticks;
}

int CGameCenter::SupervisionTicks() { return g_supervision_ticks; }

void CGameCenterTesting::SetSupervisionObserver(CGameCenter::SupervisionObserver observer) {
  g_supervision_observer = observer;
}

void CGameCenter::NotifyStep(SupervisionStep step) {
  if (g_supervision_observer) g_supervision_observer(step);
}
