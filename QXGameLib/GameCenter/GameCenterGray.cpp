// The game center's side of the HTTP gray release: the eligibility queries with their time-out,
// event 520, and the finish report.
#include <cstdint>
#include <utility>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "GameCenter/GameCenter.h"
#include "QXCommonLib/HttpCommand.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"

namespace {

const wchar_t kUnit[] = L"GameCenter";
// An answer is logged whole up to this many bytes, cut beyond.
constexpr size_t kMaxLoggedBodyBytes = 64 * 1024;
// A gray answer larger than this is not read (the host gets a null payload).
constexpr uint64_t kMaxGrayAnswerBytes = 1ull << 20;

void* IdContext(unsigned int id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }
unsigned int ContextId(void* context) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(context)); }

}  // namespace

bool CGameCenter::GetGameGrayInfo(const std::wstring& url, unsigned int gameClientId) {
  if (pending_gray_.count(gameClientId)) return true;
  PendingGrayQuery& query = pending_gray_[gameClientId];
  query.request.reset(new CHttpCommand());
  query.request->SetMaxBodyBytes(kMaxGrayAnswerBytes);
  query.sent_tick = GetTickCount();
  QXLOG(kLogInfo, kUnit, L"GetGameGrayInfo url:%s", url);
  // A query that cannot start gets no completion; the time-out ends it like an unanswered one.
  query.request->HttpGet(url, &CGameCenter::OnGrayInfoRetrieved, IdContext(gameClientId), true);
  return true;
}

void CGameCenter::OnGrayInfoRetrieved(void* context, const std::string& body, int errorType, int errorCode) {
  std::string answer = StripByteOrderMark(body);
  std::wstring wide = CodeConversion::utf82t(answer);
  const std::wstring logged = wide.size() <= kMaxLoggedBodyBytes ? wide : wide.substr(0, kMaxLoggedBodyBytes) + L"...";
  QXLOG(kLogInfo, kUnit, L"http获取游戏灰度资格 %d:%d %s", errorType, errorCode, logged);
  CSingleton<CGameCenter>::Instance().OnGetGameGrayInfoDone(errorType, errorCode, wide, ContextId(context));
}

void CGameCenter::OnGetGameGrayInfoDone(int errorType, int errorCode, const std::wstring& body,
                                        unsigned int gameClientId) {
  (void)errorType;
  (void)errorCode;
  auto it = pending_gray_.find(gameClientId);
  if (it != pending_gray_.end()) pending_gray_.erase(it);  // its request is running this completion: safe
  ProtoValue answer;
  ProtoValueJsonConvertor::JsonStr2ProtoValue(body, answer);
  FireGameEvent(EVT_GAME_GRAY_INFO_RESULT, 0, static_cast<long>(gameClientId), answer);
}

void CGameCenter::CheckHttpGrayUrl() {
  NotifyStep(SupervisionStep::kGrayTimeoutCheck);
  const unsigned int now = GetTickCount();
  // The ids first: a handler of event 520 may start or end other queries.
  std::vector<unsigned int> timed_out;
  for (const auto& entry : pending_gray_) {
    if (static_cast<unsigned int>(now - entry.second.sent_tick) > kGrayQueryTimeoutMs) timed_out.push_back(entry.first);
  }
  for (unsigned int id : timed_out) {
    auto it = pending_gray_.find(id);
    if (it == pending_gray_.end() || static_cast<unsigned int>(now - it->second.sent_tick) <= kGrayQueryTimeoutMs) {
      continue;
    }
    QXLOG(kLogInfo, kUnit, L"获取灰度资格信息超时 %u", id);
    pending_gray_.erase(it);
    FireGameEvent(EVT_GAME_GRAY_INFO_RESULT, 0, static_cast<long>(id), ProtoValue::null);
  }
}

void CGameCenter::NotifyHttpGrayFinish(const std::wstring& url, unsigned int gameClientId) {
  if (!gray_finish_request_) return;
  QXLOG(kLogInfo, kUnit, L"NotifyHttpGrayFinish url:%s", url);
  gray_finish_request_->HttpGet(url, &CGameCenter::OnGrayFinishReported, IdContext(gameClientId), true);
}

void CGameCenter::OnGrayFinishReported(void* context, const std::string& body, int errorType, int errorCode) {
  (void)body;
  QXLOG(kLogInfo, kUnit, L"http 通知灰度更新完成 et:%d ec:%d game_client_id:%d", errorType, errorCode, ContextId(context));
}
