// A small JSON writer that keeps members in the order they are written (the records' member
// order), with true/false for flags, which ProtoValue cannot tell from integers.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"

namespace qxtool {

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the current object.
  void Key(const char* name);

  void Null();
  void Bool(bool v);
  void Int(long long v);
  void UInt(unsigned long long v);
  void String(const std::wstring& v);
  void StringUtf8(const std::string& v);
  void Value(const ProtoValue& v);

  void Member(const char* name, bool v) { Key(name), Bool(v); }
  void Member(const char* name, int v) { Key(name), Int(v); }
  void Member(const char* name, unsigned int v) { Key(name), UInt(v); }
  void Member(const char* name, long long v) { Key(name), Int(v); }
  void Member(const char* name, const std::wstring& v) { Key(name), String(v); }
  void Member(const char* name, const ProtoValue& v) { Key(name), Value(v); }
  void Member(const char* name, const std::vector<std::wstring>& v);
  void Member(const char* name, const std::vector<int>& v);
  void Member(const char* name, const std::set<int>& v);
  void Member(const char* name, const std::map<std::wstring, std::wstring>& v);

  const std::string& str() const { return out_; }

 private:
  void Separate();
  void Escaped(const std::string& utf8);

  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool after_key_ = false;
};

}  // namespace qxtool
