// The launch task of the game starter channel (0x106), read from the JSON text of one message.
#pragma once

#include <string>
#include <vector>

namespace gamestarter {

struct LaunchTask {
  int protocol = 0;  // "ui32ProtocolNum"
  std::wstring app;  // "strAppPath"
  std::wstring cmd;  // "strCmd": the quoted program, then its arguments
  std::wstring dir;  // "strDir"
  unsigned int hide = 0;       // "ui8HideWnd"
  unsigned int client_id = 0;  // "ui32ProcessGameClientId"
  unsigned int sub_id = 0;     // "ui32ProcessGameSubId"
  bool has_task_id = false;    // "taskId", present on a queued task
  unsigned int task_id = 0;
};

enum class TaskRead {
  kLaunch,     // a 0x106 task with every member: |out| is filled
  kOther,      // a JSON object of another protocol: only out->protocol is set
  kBadMember,  // a 0x106 task with a member missing or of the wrong type: |why| names it;
               // the ids that could be read are set
  kNotJson,    // not a JSON object (or longer than kMaxTaskBytes)
};

// The longest message text that is read.
constexpr size_t kMaxTaskBytes = 1u << 20;

TaskRead ReadLaunchTask(const std::string& text, LaunchTask* out, std::string* why);

// The arguments of |task|'s program: its command line less the quoted program in front (taken
// off as written, so that a quote inside the path cannot throw the splitting off), split by the
// Windows rules.
std::vector<std::wstring> TaskArguments(const LaunchTask& task);

// The registration text of a game starter: "gamestarter <pid>", with " task <id>" when it was
// started with a task, which a running game starter then asks for.
std::wstring RegistrationText(unsigned int pid, bool has_task, unsigned int task_id);
// The task id at the end of another game starter's registration text; false when there is none.
bool ReadHandedOverTask(const std::wstring& text, unsigned int* task_id);

}  // namespace gamestarter
