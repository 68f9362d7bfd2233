#include "QXCommonLib/JsonConvertor.h"

bool ProtoValueJsonConvertor::JsonStr2ProtoValue(const std::wstring&, ProtoValue& out) {
  out.clear();
  return false;
}
bool ProtoValueJsonConvertor::JsonStr2ProtoValue(const std::string&, ProtoValue& out) {
  out.clear();
  return false;
}
bool ProtoValueJsonConvertor::ProtoValue2JsonStr(const ProtoValue&, std::wstring& out) {
  out.clear();
  return false;
}
bool ProtoValueJsonConvertor::ProtoValue2JsonStr(const ProtoValue&, std::string& out) {
  out.clear();
  return false;
}
