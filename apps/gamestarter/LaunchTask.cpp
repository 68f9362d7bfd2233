#include "LaunchTask.h"

#include "BaseCore/ProtoValue.h"
#include "QXCommonLib/JsonConvertor.h"

namespace gamestarter {
namespace {

constexpr int kLaunchTask = 0x106;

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
  bool ok = TextMember(task, "strAppPath", &out->app, why) && TextMember(task, "strCmd", &out->cmd, why) &&
            TextMember(task, "strDir", &out->dir, why) && IntMember(task, "ui8HideWnd", &out->hide, why) &&
            IntMember(task, "ui32ProcessGameClientId", &out->client_id, why) &&
            IntMember(task, "ui32ProcessGameSubId", &out->sub_id, why);
  return ok ? TaskRead::kLaunch : TaskRead::kBadMember;
}

}  // namespace gamestarter
