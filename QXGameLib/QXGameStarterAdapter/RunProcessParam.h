// The launch request of every program the library starts for a game, and its 64-bit result.
//
// Plain record passed by reference; the caller owns the texts, which must stay valid during the
// call. A null text means "absent"; the game starter fields use empty texts for "none".
#pragma once

#include "winport/Types.h"

struct RunProcessParam {
  const wchar_t* app_path = nullptr;           // the program to start
  const wchar_t* command_line = nullptr;       // its arguments; may be null
  const wchar_t* work_dir = nullptr;           // may be null
  const wchar_t* access_check_dir = nullptr;   // whose write access decides on raised rights; may be null
  const wchar_t* game_starter_path = nullptr;  // a game starter program to start through, or empty
  const wchar_t* game_starter_dir = nullptr;   // its working directory, or empty
  bool run_as_admin = false;                   // raised rights whatever the access check says
  bool hide_window = false;
  unsigned int game_client_id = 0;
  unsigned int sub_id = 0;  // 0 the game itself, 1 its settings tool
};

// Start results: 0 started; otherwise the high 32 bits are an error type, the low 32 bits a code.
inline unsigned __int64 MakeStartResult(unsigned int type, unsigned int code) {
  return (static_cast<unsigned __int64>(type) << 32) | code;
}
inline unsigned int StartResultType(unsigned __int64 result) { return static_cast<unsigned int>(result >> 32); }
inline unsigned int StartResultCode(unsigned __int64 result) { return static_cast<unsigned int>(result); }

// Handed to the game starter (posted to its agent, or the game starter was started with the task).
constexpr unsigned int kStartResultGameStarterType = 3;
constexpr unsigned int kStartResultGameStarterCode = 0x8FD;
// The path is missing, does not exist, or is a folder.
constexpr unsigned int kStartResultErrorType = 1;
constexpr unsigned int kStartResultNoProgram = 2;
