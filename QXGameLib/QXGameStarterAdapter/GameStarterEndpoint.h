// What the game starter channel needs of the service's agent endpoint.
#pragma once

#include <string>

#include "BaseCore/ProtoValue.h"

class CShareMsg;

namespace gamestarter_endpoint {

using Filter = bool (*)(CShareMsg* msg, void* sender, CShareMsg* reply);

bool AgentExists(const std::string& name);
bool Post(unsigned int msg_no, const ProtoValue& value, const std::string& name);
std::string SenderName(void* sender);
bool MainClientExists();
void AddFilter(Filter filter);
void RemoveFilter(Filter filter);

}  // namespace gamestarter_endpoint
