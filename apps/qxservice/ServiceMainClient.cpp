// The main client as the host follows it: its presence (the alive check from its first
// appearance) and the user it signs in and out.
#include <list>
#include <string>

#include "Config/ConfigDB.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "Service.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace qxservice {

bool QxService::PeekMainClientMessage(CShareMsg* msg, void* sender, CShareMsg*) {
  if (!msg || msg->msg_no != DM_I2QS_JSON) return false;
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  if (agent.GetAgentNameByAgtId(sender) != kQXMainAgentName) return false;
  CShareMsg copy(*msg);
  copy.read_pos = 0;
  std::string text;
  ProtoValue json;
  if (qxwire::ReadJson(&copy, text, json) != qxwire::JsonRead::kOk) return false;
  const unsigned int protocol = static_cast<unsigned int>(json["ui32ProtocolNum"]);
  if (protocol != QXMAIN_SIGN_IN && protocol != QXMAIN_SIGN_OUT) return false;
  // The channel handles the message right after this filter; the host follows once it is done.
  const unsigned int uid = static_cast<unsigned int>(json["uid"]);
  const std::wstring account = json["account"].isString() || json["account"].isBin() ? json["account"].string()
                                                                                       : std::wstring();
  winport::MessageLoop::ForCurrentThread().Post([protocol, uid, account] {
    QxService* service = CurrentService();
    if (!service) return;
    if (protocol == QXMAIN_SIGN_IN) {
      service->OnUserSignedIn(uid, account);
    } else {
      service->OnUserSignedOut();
    }
  });
  return false;
}

void QxService::WatchMainClient() {
  CQXAgentAdapter& adapter = CSingleton<CQXAgentAdapter>::Instance();
  if (adapter.IsQXMainAliveTimerRunning() || !CSingleton<CQXAgent>::Instance().IsQXMainAgentExist()) return;
  QXLOG(kLogInfo, kServiceUnit, L"the main client is there: its alive check starts");
  adapter.StartTimerCheckQXMainAlive();
}

void QxService::OnUserSignedIn(unsigned int uid, const std::wstring& account) {
  QXLOG(kLogInfo, kServiceUnit, L"user %u signed in", uid);
  CSingleton<CQXAgentAdapter>::Instance().SetSelfUid(uid);
  // The library asks the gray server for the first saved account's uid: the signed-in account
  // goes first in the list, with its uid.
  if (!account.empty() && account.find(L';') == std::wstring::npos) {
    std::list<std::wstring> accounts;
    g_GlobalConfigDB.GetMultiValue(L"Login", L"AccountList", accounts, L";");
    accounts.remove(account);
    accounts.push_front(account);
    g_GlobalConfigDB.SetMultiValue(L"Login", L"AccountList", accounts, L";");
    g_GlobalConfigDB.SetValue(L"AccountUid", account, static_cast<long long>(uid));
  }
  ForgetGrayGrants();
  AskGrayForGames(true);
}

void QxService::OnUserSignedOut() {
  QXLOG(kLogInfo, kServiceUnit, L"the user signed out");
  CSingleton<CQXAgentAdapter>::Instance().SetSelfUid(0);
  ForgetGrayGrants();
}

}  // namespace qxservice
