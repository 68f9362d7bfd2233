// CQXGameStarterAdapter: the channel to the game starter, the helper process that starts programs
// with raised rights, and the one place where the library starts a program for a game.
//
// Reached through CSingleton<CQXGameStarterAdapter>::Instance(). The service posts JSON objects
// (message 0x9400) to the agent "su_qx_gamestarter_"; the game starter sends its own (0x9401) and
// reads the answer from the reply. A launch that needs raised rights either posts its task to a
// running game starter or queues it and starts the game starter with the task's id, which then
// asks for it (0x103).
//
// Threads: messages arrive on the thread that owns the service's agent (the host's); RunProcess
// runs on its caller's thread. The task queue is guarded by task_lock_ (re-entrant); the handler
// map is touched only on the host's thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "BaseCore/Lock.h"
#include "BaseCore/ProtoValue.h"
#include "QXAgent/QXAgent.h"
#include "QXGameStarterAdapter/RunProcessParam.h"
#include "QXGameStarterAdapter/ShareUtilSlot.h"
#include "winport/Sync.h"

class CShareMsg;

// Agent name of the game starter; the message numbers DM_QS2GS_JSON and DM_GS2QS_JSON are the
// endpoint's (QXAgent/QXAgent.h).
constexpr char kGameStarterAgentName[] = "su_qx_gamestarter_";

// "ui32ProtocolNum" values of the channel.
enum GameStarterProtocol : int {
  kGsHeartBeat = 0x101,        // game starter to service
  kGsHeartBeatAnswer = 0x102,  // service to game starter
  kGsRetrieveTasks = 0x103,    // game starter to service: {"tasks": [ids]}
  kGsLaunchTask = 0x106,       // service to game starter
  kGsStartResult = 0x107,      // game starter to service
};

class CQXGameStarterAdapter {
 public:
  CQXGameStarterAdapter();
  ~CQXGameStarterAdapter();
  CQXGameStarterAdapter(const CQXGameStarterAdapter&) = delete;
  CQXGameStarterAdapter& operator=(const CQXGameStarterAdapter&) = delete;

  // The first call in the process registers the handlers and appends the message filter to the
  // agent endpoint; later calls (also after UnInit) change nothing. Always true.
  bool Init();
  // Destroys the handlers and removes the filter.
  void UnInit();

  // Stores a copy of |f| under |protocol|, replacing (and destroying) an earlier one.
  void RegisterProcessFunc(int protocol, const IShareUtilSlotFunctor& f);
  void RegisterProcessFuncs();

  // The game starter's agent is registered and alive.
  static bool IsQxGameStarterAgentExist();
  // Posts |value| as JSON in a 0x9400 message to the game starter; whether it was posted.
  bool PutMsgToGameStarter(const ProtoValue& value);

  // The message filter: claims 0x9401 messages of the game starter's agent that a handler took.
  bool OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply);
  bool OnRetrieveTasks(const ProtoValue& request, ProtoValue& answer);
  bool OnHeartBeat(const ProtoValue& request, ProtoValue& answer);
  bool OnStartGameResult(const ProtoValue& request, ProtoValue& answer);

  // Starts a program directly or through the game starter; the start result (RunProcessParam.h).
  unsigned __int64 RunProcess(const RunProcessParam& param);

  // For tests and the developer tools: the ids of the queued tasks, in order.
  std::vector<unsigned int> QueuedTaskIds() const;
  size_t HandlerCount() const { return handlers_.size(); }

  // |text| with every run-game token the agent adapter holds replaced by "***": command lines
  // carry a game's token, and no log line may show one.
  static std::wstring MaskTokens(std::wstring text);

 private:
  unsigned int PushProtoValue(ProtoValue& task);
  ProtoValue GetProtoValue(unsigned int id) const;
  ProtoValue PopProtoValue(unsigned int id);

  // The raised-rights half of RunProcess: posts or queues the task and starts the game starter.
  unsigned __int64 RunThroughGameStarter(const RunProcessParam& param, const std::wstring& command);
  // Starts the game starter program with its parameters, through the elevator setting when set.
  // The shell's result: above 32 when started.
  static uintptr_t StartGameStarter(const std::wstring& path, const std::wstring& parameters,
                                    const std::wstring& directory);

  static bool MessageFilter(CShareMsg* msg, void* sender, CShareMsg* reply);

  std::map<int, IShareUtilSlotFunctor*> handlers_;  // owned
  std::map<unsigned int, ProtoValue> tasks_ QX_GUARDED_BY(task_lock_);
  mutable Mutex task_lock_;
  bool filter_installed_ = false;
};
