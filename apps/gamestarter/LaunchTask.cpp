#include "LaunchTask.h"

#include <string>

#include "BaseCore/CommandLine.h"
#include "BaseCore/ProtoValue.h"
#include "QXAgent/Protocol.h"
#include "QXCommonLib/JsonConvertor.h"
#include "winport/Shell.h"

namespace gamestarter {
namespace {

constexpr int kLaunchTask = kGsLaunchTask;
constexpr wchar_t kHandOverMark[] = L" task ";

bool TextMember(const ProtoValue& task, const char* key, std::wstring* out, std::string* why) {
  if (!task.has_member(key) || !(task[key].isString() || task[key].isBin())) {
    *why = std::string("missing or not a text: ") + key;
    return false;
  }
  *out = task[key].string();
  return true;
}

bool IntMember(const ProtoValue& task, const char* key, unsigned int* out, std::string* why) {
  if (!task.has_member(key) || !task[key].isInt()) {
    *why = std::string("missing or not an integer: ") + key;
    return false;
  }
  *out = task[key];
  return true;
}

}  // namespace

TaskRead ReadLaunchTask(const std::string& text, LaunchTask* out, std::string* why) {
  *out = LaunchTask();
  why->clear();
  ProtoValue task;
  if (text.size() > kMaxTaskBytes || !ProtoValueJsonConvertor::JsonStr2ProtoValue(text, task) || !task.isObject()) {
    return TaskRead::kNotJson;
  }
  out->protocol = task["ui32ProtocolNum"];
  if (out->protocol != kLaunchTask) return TaskRead::kOther;
  if (task.has_member("taskId") && task["taskId"].isInt()) {
    out->has_task_id = true;
    out->task_id = task["taskId"];
  }
  // The ids first, so that a refused task's answer still names the game.
  std::string ignored;
  IntMember(task, "ui32ProcessGameClientId", &out->client_id, &ignored);
  IntMember(task, "ui32ProcessGameSubId", &out->sub_id, &ignored);
  // The chain stops at the first bad member, so |why| names just that one. The ids are read again
  // because their earlier failures went to |ignored| and would otherwise pass unnoticed.
  bool ok = TextMember(task, "strAppPath", &out->app, why) && TextMember(task, "strCmd", &out->cmd, why) &&
            TextMember(task, "strDir", &out->dir, why) && IntMember(task, "ui8HideWnd", &out->hide, why) &&
            IntMember(task, "ui32ProcessGameClientId", &out->client_id, why) &&
            IntMember(task, "ui32ProcessGameSubId", &out->sub_id, why);
  return ok ? TaskRead::kLaunch : TaskRead::kBadMember;
}

std::vector<std::wstring> TaskArguments(const LaunchTask& task) {
  const std::wstring quoted = L"\"" + task.app + L"\"";
  // For the program C:\a b\g.exe and the command line "C:\a b\g.exe" -x 1, only -x 1 is left to
  // split. The match is exact: a path in another letter case takes the way below, where the first
  // piece counts as the program and is dropped.
  if (task.cmd.compare(0, quoted.size(), quoted) == 0) {
    return winport::SplitArguments(std::wstring_view(task.cmd).substr(quoted.size()));
  }
  std::vector<std::wstring> args = winport::SplitCommandLine(task.cmd);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::wstring RegistrationText(unsigned int pid, bool has_task, unsigned int task_id) {
  std::wstring text = L"gamestarter " + std::to_wstring(pid);
  if (has_task) text += kHandOverMark + std::to_wstring(task_id);
  return text;
}

bool ReadHandedOverTask(const std::wstring& text, unsigned int* task_id) {
  const size_t at = text.rfind(kHandOverMark);
  if (at == std::wstring::npos) return false;
  const std::wstring digits = text.substr(at + (sizeof kHandOverMark / sizeof kHandOverMark[0]) - 1);
  // Only ASCII can be digits: a wider character is refused before it is narrowed.
  std::string narrow;
  for (wchar_t c : digits) {
    if (static_cast<unsigned long>(c) > 0x7f) return false;
    narrow += static_cast<char>(c);
  }
  return qxcli::ParseNumber(narrow, task_id);
}

}  // namespace gamestarter
