// The game agent records, the lookups and the routing of host messages to games.
#include "QXAgentAdapter/QXAgentAdapter.h"

#include "BaseCore/CodeConversion.h"
#include "QXAgent/QXAgent.h"
#include "QXCommonLib/CommonUtils.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace {

// MsgFilter is a plain function pointer and cannot hold an object, so this function leads to the
// singleton. Init and UnInit must pass the same function, as removal compares addresses.
bool AdapterFilter(CShareMsg* msg, void* sender, CShareMsg* reply) {
  return CSingleton<CQXAgentAdapter>::Instance().OnShareAgentMsg(msg, sender, reply);
}

CQXAgent& Endpoint() { return CSingleton<CQXAgent>::Instance(); }

const wchar_t kUnit[] = L"QXAgentAdapter";

}  // namespace

CQXAgentAdapter::CQXAgentAdapter() = default;
CQXAgentAdapter::~CQXAgentAdapter() = default;

bool CQXAgentAdapter::Init() {
  // Calling Init twice adds the filter twice, and a message it does not consume would then be
  // handled twice; one UnInit removes both entries.
  Endpoint().AddShareAgentMsgFilter(&AdapterFilter);
  return true;
}

void CQXAgentAdapter::UnInit() { Endpoint().RemoveShareAgentMsgFilter(&AdapterFilter); }

void CQXAgentAdapter::SetSelfUid(unsigned int uid) { self_uid_ = uid; }

// Clears state only; the filter stays in the endpoint's list until UnInit.
void CQXAgentAdapter::Reset() {
  self_uid_ = 0;
  game_agents_.clear();
  run_game_tokens_.clear();
  alive_timer_.KillTimer();
}

// The pointer leads into the map and is valid until that record is erased, so it must not be kept
// across a logout or a failed post in PutMsgToMyGames.
CQXAgentAdapter::GameAgent* CQXAgentAdapter::GetGameAgent(const std::string& agentName) {
  auto it = game_agents_.find(agentName);
  return it == game_agents_.end() ? nullptr : &it->second;
}

CQXAgentAdapter::GameAgent* CQXAgentAdapter::GetGameAgent(unsigned int gameId, unsigned int svrId,
                                                          unsigned int roleId) {
  for (auto& [name, agent] : game_agents_) {
    if (agent.ui32GameId != gameId) continue;
    // A game that moved to another server answers to its login pair and its across pair. If
    // several records match, the first in name order wins.
    if ((agent.ui32GameSvrId == svrId && agent.ui32RoleId == roleId) ||
        (agent.ui32AcrossGameSvrId == svrId && agent.ui32AcrossRoleId == roleId)) {
      return &agent;
    }
  }
  return nullptr;
}

bool CQXAgentAdapter::GetGameAgent(unsigned int gameId, std::list<GameAgent*>& out) {
  out.clear();
  for (auto& [name, agent] : game_agents_) {
    if (agent.ui32GameId == gameId) out.push_back(&agent);
  }
  return !out.empty();
}

CQXAgentAdapter::GameAgent* CQXAgentAdapter::GetGameAgentByAgtId(void* agentId) {
  std::string name = Endpoint().GetAgentNameByAgtId(agentId);
  GameAgent* agent = name.empty() ? nullptr : GetGameAgent(name);
  // Another registration of the name is another agent.
  return agent && agent->agentId == agentId ? agent : nullptr;
}

void CQXAgentAdapter::ForgetGoneGameAgents() {
  CShareAgent* network = Endpoint().ShareAgent();
  for (auto it = game_agents_.begin(); it != game_agents_.end();) {
    // The name's living registration, if any: a new one of the name has a new id.
    const bool alive = network && it->second.agentId && network->FindAgent(it->first) == it->second.agentId;
    if (alive) {
      ++it;
      continue;
    }
    QXLOG(kLogInfo, kUnit, L"game agent %s went away without logging out: its record is dropped", it->first.c_str());
    it = game_agents_.erase(it);
  }
}

unsigned int CQXAgentAdapter::GetRoleIdByAgtId(void* agentId) {
  GameAgent* agent = GetGameAgentByAgtId(agentId);
  return agent ? agent->ui32RoleId : 0;
}

unsigned int CQXAgentAdapter::GetUidByAgtId(void* agentId) {
  GameAgent* agent = GetGameAgentByAgtId(agentId);
  return agent ? agent->ui32Uid : 0;
}

std::wstring CQXAgentAdapter::GetAccountByAgtId(void* agentId) {
  GameAgent* agent = GetGameAgentByAgtId(agentId);
  return agent ? agent->sAccount : std::wstring();
}

// Answers only for games that have a record; a registered agent that has not logged in gives empty
// text, unlike the endpoint's method of the same name.
std::string CQXAgentAdapter::GetAgentNameByAgtId(void* agentId) {
  GameAgent* agent = GetGameAgentByAgtId(agentId);
  return agent ? agent->agentName : std::string();
}

bool CQXAgentAdapter::PutMsgToGame(int msgNo, const ProtoValue& value, unsigned int gameId, unsigned int svrId,
                                   unsigned int roleId) {
  if (gameId == 0) return PutMsgToMyGames(msgNo, value);
  ForgetGoneGameAgents();
  GameAgent* agent = GetGameAgent(gameId, svrId, roleId);
  if (!agent) return false;
  return Endpoint().PutMsgByAgentName(msgNo, value, agent->agentName);
}

bool CQXAgentAdapter::PutMsgToAssignGameId(int msgNo, const ProtoValue& value, unsigned int gameId) {
  ForgetGoneGameAgents();
  std::list<GameAgent*> agents;
  GetGameAgent(gameId, agents);
  // Copy the names first: a post never changes the records, but the list holds pointers.
  std::list<std::string> names;
  for (GameAgent* agent : agents) names.push_back(agent->agentName);
  for (const std::string& name : names) Endpoint().PutMsgByAgentName(msgNo, value, name);
  return true;
}

bool CQXAgentAdapter::PutMsgToAssignGameName(int msgNo, const ProtoValue& value, const std::string& agentName) {
  Endpoint().PutMsgByAgentName(msgNo, value, agentName);
  return true;
}

bool CQXAgentAdapter::PutMsgToGameProcess(int msgNo, const ProtoValue& value, unsigned int processNumber) {
  std::string number = CodeConversion::QxStrFormatA("%u", processNumber);
  // Builds the agent name from the number, for example 1234 gives "su_rkgame_1234_name_". No
  // record is needed, so this also reaches a game that has not logged in.
  std::string name = CodeConversion::QxStrFormatA("su_rkgame_%s_name_", number.c_str());
  return Endpoint().PutMsgByAgentName(msgNo, value, name);
}

bool CQXAgentAdapter::PutMsgToMyGames(int msgNo, const ProtoValue& value) {
  ForgetGoneGameAgents();
  bool any = false;
  for (auto it = game_agents_.begin(); it != game_agents_.end();) {
    if (it->second.ui32Uid != self_uid_) {
      ++it;
      continue;
    }
    if (Endpoint().PutMsgByAgentName(msgNo, value, it->second.agentName)) {
      any = true;
      ++it;
    } else {
      it = game_agents_.erase(it);  // the game is gone
    }
  }
  return any;
}

bool CQXAgentAdapter::PutMsgToAllGames(int msgNo, const ProtoValue& value, bool onlyWithoutRecord) {
  ForgetGoneGameAgents();
  std::list<std::string> names;
  Endpoint().GetAllAgentName(names);
  bool any = false;
  for (const std::string& name : names) {
    if (onlyWithoutRecord && game_agents_.count(name)) continue;
    if (!CommonUtils::IsGameAgentName(name)) continue;
    if (Endpoint().PutMsgByAgentName(msgNo, value, name)) any = true;
  }
  return any;
}

// Sends a number without values. A game that answers with a login gets its record in OnGameLogin
// and is skipped by the next call.
bool CQXAgentAdapter::PostAllGameToLogin() { return PutMsgToAllGames(DM_I2G_NEED_LOGIN, ProtoValue::null, true); }
