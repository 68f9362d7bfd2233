// The adapter's message filter and the game-side protocol: login, logout, move to another
// server, and the answer to a game's run-game token.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "BaseCore/CodeConversion.h"
#include "PeerLink/ShareMsg.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/CommonUtils.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace {

const wchar_t kUnit[] = L"QXAgentAdapter";

CQXAgent& Endpoint() { return CSingleton<CQXAgent>::Instance(); }

// Whether process |pid| may have the token of |owner|. A game raised to the super-user's rights
// (started through the elevator) cannot be looked into by this user; the super-user could read
// the token on the game's command line anyway, so its processes are taken on trust.
bool IsTokenOwnersProcess(unsigned int pid, const RunGameTokenOwner& owner) {
  if (CommonUtils::IsProcessOfProgram(pid, owner.game_dir, owner.process_names)) return true;
  struct stat st;
  const std::string proc = "/proc/" + std::to_string(pid);
  return pid != 0 && geteuid() != 0 && stat(proc.c_str(), &st) == 0 && st.st_uid == 0 &&
         access((proc + "/exe").c_str(), F_OK) != 0;
}

}  // namespace

bool CQXAgentAdapter::OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) {
  if (!msg) return false;
  // The sender's name is the registration the agent library matched to the sending process.
  const std::string agent_name = Endpoint().GetAgentNameByAgtId(sender);
  if (msg->msg_no == DM_I2QS_JSON && agent_name == kQXMainAgentName) {
    OnShareAgentQXMainMsg(msg, sender, reply);
    return true;
  }
  if ((msg->msg_no & kGameMsgBit) == 0) return false;
  if (!CommonUtils::IsGameAgentName(agent_name)) return false;
  // A record of this name that another registration logged in belongs to a game that went away
  // without logging out (its process id, and so its name, was given again): it is not this one's.
  auto stale = game_agents_.find(agent_name);
  if (stale != game_agents_.end() && stale->second.agentId != sender) {
    QXLOG(kLogInfo, kUnit, L"game agent %s went away without logging out: its record is dropped", agent_name.c_str());
    game_agents_.erase(stale);
  }

  if (!GetGameAgent(agent_name) && msg->msg_no != DM_G2I_LOGIN && msg->msg_no != DM_G2I_LOGOUT) {
    Endpoint().PutMsgByAgentName(DM_I2G_NEED_LOGIN, ProtoValue::null, agent_name);
    QXLOG(kLogInfo, kUnit, L"收到未知游戏进程消息，请求其登录 agent:%s", agent_name.c_str());
  }

  // Values are read from a copy, so later filters and event 652 see the message whole.
  CShareMsg copy(*msg);
  switch (msg->msg_no) {
    case DM_G2I_LOGIN:
      OnGameLogin(copy, agent_name, sender);
      break;
    case DM_G2I_LOGOUT:
      OnGameLogout(agent_name);
      break;
    case DM_G2I_RUN_GAME_TOKEN:
      return OnGameRunGameToken(copy, agent_name, sender);
    case DM_G2I_ACROSS_SERVER:
      OnGameAcrossServer(copy, agent_name);
      break;
    default:
      break;
  }
  return false;
}

void CQXAgentAdapter::OnGameLogin(CShareMsg& msg, const std::string& agentName, void* sender) {
  unsigned int game_id = 0, svr_id = 0, role_id = 0, uid = 0;
  std::string account_utf8;
  if (!msg.ReadUint(&game_id) || !msg.ReadUint(&svr_id) || !msg.ReadUint(&role_id) || !msg.ReadUint(&uid) ||
      !msg.ReadStrAssign(account_utf8)) {
    QXLOG(kLogError, kUnit, L"DM_G2I_LOGIN malformed agent:%s", agentName.c_str());
    return;
  }
  std::wstring account = CodeConversion::utf82t(account_utf8);
  QXLOG(kLogInfo, kUnit, L"DM_G2I_LOGIN %d %d %d %d %s agent:%s", game_id, svr_id, role_id, uid, account,
        agentName.c_str());
  if (svr_id != 0 || role_id != 0) {
    if (GameAgent* other = GetGameAgent(game_id, svr_id, role_id)) {
      std::string displaced = other->agentName;
      game_agents_.erase(displaced);
    }
  }
  GameAgent& agent = game_agents_[agentName];
  agent.agentName = agentName;
  agent.ui32GameId = game_id;
  agent.ui32GameSvrId = svr_id;
  agent.ui32RoleId = role_id;
  agent.ui32Uid = uid;
  agent.sAccount = std::move(account);
  agent.ui32AcrossGameSvrId = 0;
  agent.ui32AcrossRoleId = 0;
  agent.agentId = sender;
}

void CQXAgentAdapter::OnGameLogout(const std::string& agentName) {
  game_agents_.erase(agentName);
  QXCONSOLE(kLogInfo, kUnit, L"DM_G2I_LOGOUT %s", agentName.c_str());
  QXLOG(kLogInfo, kUnit, L"DM_G2I_LOGOUT %s", agentName.c_str());
}

bool CQXAgentAdapter::OnGameRunGameToken(CShareMsg& msg, const std::string& agentName, void* sender) {
  std::wstring token;
  if (!msg.ReadWStrAssign(token)) {
    QXLOG(kLogError, kUnit, L"DM_G2I_RUN_GAME_TOKEN malformed agent:%s", agentName.c_str());
    return false;
  }
  RunGameTokenInfo* record = GetRunGameTokenInfo(token);
  // A token goes only to a process of the game it was made for: another process of the user can
  // read it on the game's command line. Such a process is told nothing more than for an unknown
  // token, and the token stays for the game.
  if (record) {
    const unsigned int pid = Endpoint().GetAgentProcessIdByAgtId(sender);
    const RunGameTokenOwner& owner = record->owner;
    if (!IsTokenOwnersProcess(pid, owner)) {
      QXLOG(kLogError, kUnit, L"DM_G2I_RUN_GAME_TOKEN refused: agent:%s pid:%u runs no program of game %u",
            agentName.c_str(), pid, owner.game_client_id);
      record = nullptr;
    }
  }
  if (!record) {
    // The token itself never reaches a log line; its length tells enough.
    QXLOG(kLogError, kUnit, L"DM_G2I_RUN_GAME_TOKEN 不存在 token:%s", qxwire::Masked(token));
    return false;
  }
  if (record->type != RUN_GAME_TOKEN_ACCOUNT) return false;
  std::wstring account = record->info["strAccount"].string();
  std::wstring digest = record->info["strPswMd5"].string();
  if (account.empty() && digest.empty() && !Endpoint().IsAgentExist(std::string(kQXMainAgentName))) {
    account = record->info["strTmpAccount"].string();
    digest = record->info["strTmpPswMd5"].string();
    QXLOG(kLogInfo, kUnit, L"QXMain Agent Not Exist! sAccount:%s", account);
  }
  if (account.empty() || digest.empty()) return false;
  ProtoValue answer;
  answer["account"] = account;
  answer["psw"] = digest;
  answer["psw_type"] = 0;
  QXLOG(kLogInfo, kUnit, L"DM_G2I_RUN_GAME_TOKEN sAccount:%s", account);
  // The first answer consumes the token: a replay (the token stays on the game's command line)
  // finds nothing.
  RemoveRunGameTokenInfo(token);
  Endpoint().PutMsgByAgentName(DM_I2G_RUN_GAME_TOKEN, answer, agentName);
  return true;
}

void CQXAgentAdapter::OnGameAcrossServer(CShareMsg& msg, const std::string& agentName) {
  unsigned int svr_id = 0, role_id = 0;
  if (!msg.ReadUint(&svr_id) || !msg.ReadUint(&role_id)) {
    QXLOG(kLogError, kUnit, L"DM_G2I_ACROSS_SERVER malformed agent:%s", agentName.c_str());
    return;
  }
  QXCONSOLE(kLogInfo, kUnit, L"DM_G2I_ACROSS_SERVER %d %d agent:%s", svr_id, role_id, agentName.c_str());
  QXLOG(kLogInfo, kUnit, L"DM_G2I_ACROSS_SERVER %d %d agent:%s", svr_id, role_id, agentName.c_str());
  if (GameAgent* agent = GetGameAgent(agentName)) {
    agent->ui32AcrossGameSvrId = svr_id;
    agent->ui32AcrossRoleId = role_id;
  }
}

void CQXAgentAdapter::AddRunGameTokenInfo(const std::wstring& token, RUN_GAME_TOKEN_TYPE type,
                                          const ProtoValue& info, const RunGameTokenOwner& owner) {
  RemoveRunGameTokenInfo(token);
  while (run_game_tokens_.size() > kMaxTokensBeforeAdd) run_game_tokens_.pop_front();
  run_game_tokens_.push_back(RunGameTokenInfo{type, token, info, owner});
}

// The pointer leads into the list. It stays valid while other records come and go, but not once
// this one is removed or trimmed.
RunGameTokenInfo* CQXAgentAdapter::GetRunGameTokenInfo(const std::wstring& token) {
  for (RunGameTokenInfo& record : run_game_tokens_) {
    if (record.token == token) return &record;
  }
  return nullptr;
}

void CQXAgentAdapter::RemoveRunGameTokenInfo(const std::wstring& token) {
  run_game_tokens_.remove_if([&](const RunGameTokenInfo& record) { return record.token == token; });
}

void CQXAgentAdapter::DropRunGameTokensOfGame(unsigned int gameClientId) {
  size_t before = run_game_tokens_.size();
  run_game_tokens_.remove_if([&](const RunGameTokenInfo& record) { return record.owner.game_client_id == gameClientId; });
  if (run_game_tokens_.size() != before) {
    QXLOG(kLogInfo, kUnit, L"run-game tokens of game %u dropped: %u", gameClientId,
          static_cast<unsigned int>(before - run_game_tokens_.size()));
  }
}
