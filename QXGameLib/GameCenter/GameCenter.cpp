#include "GameCenter/GameCenter.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include "BaseCore/CodeConversion.h"
#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/HttpCommand.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"

namespace {

const wchar_t kUnit[] = L"GameCenter";

// The supervision timer: the id Windows returned and the ticks done so far.
UINT_PTR g_supervision_timer_id = 0;
int g_supervision_ticks = 0;
CGameCenter::SupervisionObserver g_supervision_observer = nullptr;

constexpr UINT_PTR kSupervisionTimerRequestedId = 522;
constexpr UINT kSupervisionPeriodMs = 1000;
// The slow process check runs on every fifth tick, starting with the first.
constexpr int kSlowCheckEvery = 5;

// Deep enough for any real list, shallow enough for the parser's recursion on every stack.
constexpr int kJsonStackLimit = 1000;

// An answer is logged whole up to this many bytes; a longer one is logged cut, with its size, so
// that a huge answer neither floods the log nor needs its whole wide copy.
constexpr size_t kMaxLoggedBodyBytes = 64 * 1024;

void TimerProc(HWND, UINT, UINT_PTR, DWORD) { CSingleton<CGameCenter>::Instance().OnSupervisionTick(); }

std::wstring LoggedBody(const std::string& body) {
  if (body.size() <= kMaxLoggedBodyBytes) return CodeConversion::utf82t(body);
  return CodeConversion::utf82t(body.substr(0, kMaxLoggedBodyBytes)) + L"...(" +
         CodeConversion::u2t(static_cast<unsigned int>(std::min<size_t>(body.size(), 0xFFFFFFFFu))) + L" bytes)";
}

// Appends UTF-8 bytes as wide text; ASCII is copied directly.
void AppendUtf8(const char* begin, const char* end, std::wstring& out) {
  const char* p = begin;
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  const size_t old = out.size();
  out.resize(old + static_cast<size_t>(p - begin));
  wchar_t* d = &out[0] + old;
  for (const char* q = begin; q < p; ++q) *d++ = static_cast<wchar_t>(static_cast<unsigned char>(*q));
  if (p < end) out += winport::text::Utf8ToWide(std::string_view(p, static_cast<size_t>(end - p)));
}

template <typename Int>
void AppendDecimal(Int v, std::wstring& out) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  for (const char* q = buf; q < r.ptr; ++q) out += static_cast<wchar_t>(*q);
}

// Integers in decimal, booleans as 1 or 0, strings as their text; any other kind gives nothing.
void AppendValue(const Json::Value& v, std::wstring& out) {
  switch (v.type()) {
    case Json::intValue:
      AppendDecimal(v.asLargestInt(), out);
      break;
    case Json::uintValue:
      AppendDecimal(v.asLargestUInt(), out);
      break;
    case Json::booleanValue:
      out += v.asBool() ? L'1' : L'0';
      break;
    case Json::stringValue: {
      const char* b = nullptr;
      const char* e = nullptr;
      if (v.getString(&b, &e)) AppendUtf8(b, e, out);
      break;
    }
    default:
      break;
  }
}

// "name=value\n" for every member of |object|, in ascending byte order of the names.
void AppendMemberLines(const Json::Value& object, std::wstring& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const char* name_end = nullptr;
    const char* name = it.memberName(&name_end);
    if (name) AppendUtf8(name, name_end, out);
    out += L'=';
    AppendValue(*it, out);
    out += L'\n';
  }
}

// A game's "Id" as a section name: the value taken as 32 bits, written signed.
bool GameSectionId(const Json::Value& id, int& out) {
  switch (id.type()) {
    case Json::intValue:
      out = static_cast<int>(static_cast<unsigned int>(id.asLargestInt()));
      return true;
    case Json::uintValue:
      out = static_cast<int>(static_cast<unsigned int>(id.asLargestUInt()));
      return true;
    case Json::booleanValue:
      out = id.asBool() ? 1 : 0;
      return true;
    default:
      return false;
  }
}

void AppendGames(const Json::Value& games, std::wstring& out) {
  if (!games.isArray()) return;  // null is an empty array
  const Json::ArrayIndex count = games.size();
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const Json::Value& game = games[i];
    if (!game.isObject()) continue;
    int id = 0;
    if (!GameSectionId(game["Id"], id)) continue;
    out += L'[';
    AppendDecimal(id, out);
    out += L"]\n";
    AppendMemberLines(game, out);
    out += L"Index=";
    AppendDecimal(static_cast<long long>(i), out);
    out += L'\n';
  }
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
  game_list_request_->HttpGetEx(url, &CGameCenter::OnGameListRetrieved, nullptr, std::wstring(), true, ip_text);
  return true;
}

std::string CGameCenter::StripByteOrderMark(const std::string& body) {
  if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0xEF && static_cast<unsigned char>(body[1]) == 0xBB &&
      static_cast<unsigned char>(body[2]) == 0xBF) {
    return body.substr(3);
  }
  return body;
}

void CGameCenter::OnGameListRetrieved(void* context, const std::string& body, int errorType, int errorCode) {
  (void)context;
  std::string answer = StripByteOrderMark(body);
  QXLOG(0, kUnit, L"游戏列表 %d:%d %s", errorType, errorCode, LoggedBody(answer));
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  center.game_list_body_ = std::move(answer);
  center.OnGameListRetrieveDone(errorType, errorCode);
}

bool CGameCenter::ConvertGameList(const std::string& body, std::wstring& text) {
  text.clear();
  try {
    Json::Value root;
    {
      Json::CharReaderBuilder builder;
      builder["allowComments"] = true;
      builder["collectComments"] = false;
      builder["skipBom"] = false;
      builder["stackLimit"] = kJsonStackLimit;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      std::string errors;
      if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) return false;
    }
    if (!root.isObject() && !root.isNull()) return false;
    const Json::Value& ext = root.isObject() ? root["extData"] : root;
    if (!ext.isObject() && !ext.isNull()) return false;

    // The text is usually a little shorter than the answer; reserving that much avoids growing
    // (and so briefly holding twice) a text of many megabytes.
    text.reserve(body.size() + 64);
    for (auto it = ext.begin(); it != ext.end(); ++it) {
      const char* name_end = nullptr;
      const char* name = it.memberName(&name_end);
      const std::string_view member(name ? name : "", name ? static_cast<size_t>(name_end - name) : 0);
      if (member == "games") {
        AppendGames(*it, text);
        continue;
      }
      text += L'[';
      AppendUtf8(member.data(), member.data() + member.size(), text);
      text += L"]\n";
      if (it->isObject() || it->isNull()) {
        QXTRACE(0, kUnit, L"%s", winport::text::Utf8ToWide(member));
        AppendMemberLines(*it, text);
      }
    }
    if (text.capacity() > text.size() * 2 + 1024) text.shrink_to_fit();
    return true;
  } catch (...) {
    // The parser throws past its nesting limit; memory may run out on a huge answer.
    text.clear();
    return false;
  }
}

void CGameCenter::OnGameListRetrieveDone(int errorType, int errorCode) {
  if (errorType == 0) {
    std::wstring text;
    if (!ConvertGameList(game_list_body_, text)) {
      QXLOG(2, kUnit, L"gamelist格式错误 buffer:%s", LoggedBody(game_list_body_));
      errorType = 3;
      errorCode = -1;
    } else if (!text.empty()) {
      CSingleton<GameLocalInfoMgr>::Instance().SetGameListText(std::move(text));
    }
  }
  FireGameEvent(EVT_GAME_LIST_RETRIEVED, static_cast<unsigned int>(errorType), errorCode, ProtoValue::null);
}

void CGameCenter::OnSupervisionTick() {
  NotifyStep(SupervisionStep::kFastProcessCheck);
  CheckProcess(true);
  NotifyStep(SupervisionStep::kGrayTimeoutCheck);
  CheckHttpGrayUrl();
  if (g_supervision_ticks % kSlowCheckEvery == 0) {
    NotifyStep(SupervisionStep::kSlowProcessCheck);
    CheckProcess(false);
  }
  ++g_supervision_ticks;
}

int CGameCenter::SupervisionTicks() { return g_supervision_ticks; }

void CGameCenter::SetSupervisionObserverForTesting(SupervisionObserver observer) { g_supervision_observer = observer; }

void CGameCenter::NotifyStep(SupervisionStep step) {
  if (g_supervision_observer) g_supervision_observer(step);
}

// The process supervision and the gray-release time-out are filled in by their own units.
void CGameCenter::CheckProcess(bool fast) { (void)fast; }
void CGameCenter::CheckHttpGrayUrl() {}
