#include "QXAgent/AgentWire.h"

#include <algorithm>
#include <cctype>

#include "BaseCore/CodeConversion.h"
#include "PeerLink/ShareValue.h"
#include "QXCommonLib/JsonConvertor.h"

namespace qxwire {

bool AppendValues(const ProtoValue& value, CShareMsg* msg) {
  if (!msg) return false;
  // Elements without a message form leave no gap: 5, null, "a" is written as two values, and "a"
  // moves up to second place.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const ProtoValue& element = *it;
    switch (element.ValueType) {
      case ProtoValue::intValue:
        msg->WriteUint(static_cast<unsigned int>(element));
        break;
      case ProtoValue::binValue:
        msg->WriteStr(element.bin());
        break;
      case ProtoValue::stringValue:
        msg->WriteWStr(element.string());
        break;
      default:
        break;  // nulls, arrays and objects have no message form
    }
  }
  return true;
}

ProtoValue ReadValues(CShareMsg* msg) {
  if (!msg) return ProtoValue(ProtoValue::null);
  ProtoValue result;
  CShareValue v;
  for (unsigned int size = msg->TryReadValue(v); size != 0; size = msg->TryReadValue(v)) {
    // Reading ahead does not move the position, so it is advanced here, before the type is looked
    // at. That way unknown types are stepped over too.
    msg->read_pos += size;
    switch (v.type) {
      case SHARE_VALUE_NONE:
        result.append(ProtoValue());
        break;
      case SHARE_VALUE_STR:
        // Built with the stored length, so zero bytes inside the data survive.
        result.append(ProtoValue(std::string(v.str, v.str_len)));
        break;
      case SHARE_VALUE_UINT:
        result.append(ProtoValue(v.ui32));
        break;
      case SHARE_VALUE_UINT64:
        result.append(ProtoValue(static_cast<unsigned long long>(v.ui64)));
        break;
      case SHARE_VALUE_WSTR:
        result.append(ProtoValue(std::wstring(v.wstr, v.wstr_len)));
        break;
      default:
        break;  // a type this side does not know
    }
  }
  return result;
}

bool AppendJson(const ProtoValue& value, CShareMsg* msg) {
  if (!msg) return false;
  std::wstring text;
  if (!ProtoValueJsonConvertor::ProtoValue2JsonStr(value, text)) return false;
  return msg->WriteStr(CodeConversion::t2utf8(text));
}

// On failure out stays empty, while text keeps what was read, even for kBadJson. The top level
// must be an object: "[1]" gives kBadJson.
JsonRead ReadJson(CShareMsg* msg, std::string& text, ProtoValue& out) {
  out.clear();
  text.clear();
  if (!msg || !msg->ReadStrAssign(text)) return JsonRead::kNoText;
  if (text.size() > kMaxJsonBytes) return JsonRead::kBadJson;
  ProtoValue parsed;
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(CodeConversion::utf82t(text), parsed) || !parsed.isObject()) {
    return JsonRead::kBadJson;
  }
  out = std::move(parsed);
  return JsonRead::kOk;
}

bool IsSecretKey(const std::string& key) {
  std::string word;
  for (unsigned char c : key) {
    if (c != '_' && c != '-') word.push_back(static_cast<char>(std::tolower(c)));
  }
  auto ends_with = [&word](const std::string& tail) {
    return word.size() >= tail.size() && word.compare(word.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The secret is what the name ends with ("strTmpPswMd5", "token"); a name that only begins
  // with such a word says something about it ("psw_type", "token_sent") and is shown.
  if (ends_with("md5")) word.resize(word.size() - 3);
  return ends_with("psw") || ends_with("password") || ends_with("token");
}

namespace {

ProtoValue Redacted(const ProtoValue& value, int depth) {
  // Bounds the recursion at the converter's own depth limit, counted from 0 at the root; anything
  // deeper becomes a default value.
  if (depth > ProtoValueJsonConvertor::kMaxWriteDepth) return ProtoValue();
  if (value.isObject()) {
    ProtoValue out(ProtoValue::objectValue);
    for (size_t i = 0; i < value.size(); ++i) {
      const std::string& name = value.memberName(i);
      // A secret key hides its whole value, nested objects included, without descending into it.
      out[name] = IsSecretKey(name) ? ProtoValue(L"***") : Redacted(value.at(i), depth + 1);
    }
    return out;
  }
  if (value.isArray()) {
    ProtoValue out(ProtoValue::arrayValue);
    for (size_t i = 0; i < value.size(); ++i) out.append(Redacted(value.at(i), depth + 1));
    return out;
  }
  return value;
}

}  // namespace

std::wstring DumpForLog(const ProtoValue& value) {
  std::wstring text;
  ProtoValueJsonConvertor::ProtoValue2JsonStr(Redacted(value, 0), text);
  return text;
}

// Shows the length alone: a secret of 3 characters gives "***(3 chars)".
std::wstring Masked(const std::wstring& secret) {
  return L"***(" + CodeConversion::u2t(static_cast<unsigned int>(secret.size())) + L" chars)";
}

}  // namespace qxwire
