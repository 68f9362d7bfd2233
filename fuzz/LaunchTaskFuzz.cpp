// Fuzz target of the game starter's reading of a launch task and of another game starter's
// registration text. Any text is read without fault; a task read whole names a program and
// carries the launch protocol number; a task refused for a member says which; a task read whole
// writes out (as the service builds it) to a text that reads back to the same task; a handed-over
// task id reads back from the text a game starter would make with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BaseCore/ProtoValue.h"
#include "LaunchTask.h"
#include "QXCommonLib/JsonConvertor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using gamestarter::TaskRead;
  const std::string text(reinterpret_cast<const char*>(data), size);
  gamestarter::LaunchTask task;
  std::string why;
  // Another game starter's registration text: a handed-over id is what that text was made with.
  const std::wstring wide(text.begin(), text.end());
  unsigned int handed = 0;
  unsigned int handed_back = 0;
  if (gamestarter::ReadHandedOverTask(wide, &handed) &&
      (!gamestarter::ReadHandedOverTask(gamestarter::RegistrationText(1, true, handed), &handed_back) || handed_back != handed)) {
    abort();
  }
  const TaskRead read = gamestarter::ReadLaunchTask(text, &task, &why);
  if (read == TaskRead::kBadMember && why.empty()) abort();
  if (read != TaskRead::kLaunch) return 0;
  if (task.protocol != 0x106 || !why.empty()) abort();
  gamestarter::TaskArguments(task);  // any command line splits without fault

  ProtoValue again(ProtoValue::objectValue);
  again["ui32ProtocolNum"] = 0x106;
  again["strAppPath"] = task.app;
  again["strCmd"] = task.cmd;
  again["strDir"] = task.dir;
  again["ui8HideWnd"] = task.hide;
  again["ui32ProcessGameClientId"] = task.client_id;
  again["ui32ProcessGameSubId"] = task.sub_id;
  if (task.has_task_id) again["taskId"] = task.task_id;
  std::string json;
  if (!ProtoValueJsonConvertor::ProtoValue2JsonStr(again, json)) abort();
  gamestarter::LaunchTask back;
  if (gamestarter::ReadLaunchTask(json, &back, &why) != TaskRead::kLaunch) abort();
  if (back.app != task.app || back.cmd != task.cmd || back.dir != task.dir || back.hide != task.hide ||
      back.client_id != task.client_id || back.sub_id != task.sub_id || back.has_task_id != task.has_task_id ||
      back.task_id != task.task_id) {
    abort();
  }
  return 0;
}
