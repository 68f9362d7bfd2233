// Placeholder until the service's agent endpoint exists: no agent is reachable.
#include "QXGameStarterAdapter/GameStarterEndpoint.h"

namespace gamestarter_endpoint {

bool AgentExists(const std::string&) { return false; }
bool Post(unsigned int, const ProtoValue&, const std::string&) { return false; }
std::string SenderName(void*) { return {}; }
bool MainClientExists() { return false; }
void AddFilter(Filter) {}
void RemoveFilter(Filter) {}

}  // namespace gamestarter_endpoint
