/*
 * Builds JSON text directly in one string as the calls arrive, with no tree in between. Values and
 * keys pass through Separate, which decides on a comma from first_, a stack with one flag per open
 * container, and from after_key_. Begin and End calls must pair up, and inside an object each
 * value must follow a Key. Nothing checks this, so the caller keeps the order.
 */
#include "JsonWriter.h"

#include <cstdio>

#include "winport/TextCodec.h"

namespace qxtool {

// Traced for BeginObject, Key a, Int 1, Key b: the object pushes true, Key a finds it true, writes
// no comma and clears it, Int only resets after_key_, and Key b finds false and writes the comma,
// giving {"a":1,"b": so far.
void JsonWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Outside any container the stack is empty and no comma is written, so a writer holds one
  // top-level value.
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::BeginObject() {
  Separate();
  out_ += '{';
  first_.push_back(true);
}

void JsonWriter::EndObject() {
  // Needs an open container, as pop_back on an empty vector is undefined. The parent's flag was
  // already cleared when this object began, so its next element gets a comma.
  first_.pop_back();
  out_ += '}';
}

void JsonWriter::BeginArray() {
  Separate();
  out_ += '[';
  first_.push_back(true);
}

void JsonWriter::EndArray() {
  first_.pop_back();
  out_ += ']';
}

void JsonWriter::Key(const char* name) {
  Separate();
  Escaped(name);
  out_ += ':';
  // Tells the next Separate to write nothing, or a comma would land between the colon and the
  // value.
  after_key_ = true;
}

void JsonWriter::Null() {
  Separate();
  out_ += "null";
}

void JsonWriter::Bool(bool v) {
  Separate();
  out_ += v ? "true" : "false";
}

void JsonWriter::Int(long long v) {
  Separate();
  out_ += std::to_string(v);
}

void JsonWriter::UInt(unsigned long long v) {
  Separate();
  out_ += std::to_string(v);
}

void JsonWriter::String(const std::wstring& v) { StringUtf8(winport::text::WideToUtf8(v)); }

void JsonWriter::StringUtf8(const std::string& v) {
  Separate();
  Escaped(v);
}

void JsonWriter::Escaped(const std::string& utf8) {
  out_ += '"';
  // The unsigned type keeps UTF-8 bytes of 0x80 and above from turning negative and passing the
  // control character test; they are copied unchanged.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out_ += buf;
        } else {
          out_ += static_cast<char>(c);
        }
    }
  }
  out_ += '"';
}

void JsonWriter::Value(const ProtoValue& v) {
  switch (v.ValueType) {
    case ProtoValue::intValue:
      Int(v.integer());
      break;
    case ProtoValue::binValue:
      // Byte text is read as UTF-8; invalid bytes become U+FFFD.
      String(winport::text::Utf8ToWide(v.bin()));
      break;
    case ProtoValue::stringValue:
      String(v.string());
      break;
    case ProtoValue::arrayValue:
      BeginArray();
      // Calls itself for nested values, so the depth of the data is also the depth of the call
      // stack.
      for (size_t i = 0; i < v.size(); ++i) Value(v.at(i));
      EndArray();
      break;
    case ProtoValue::objectValue:
      BeginObject();
      for (size_t i = 0; i < v.size(); ++i) {
        Key(v.memberName(i).c_str());
        Value(v.at(i));
      }
      EndObject();
      break;
    default:
      Null();
  }
}

void JsonWriter::Member(const char* name, const std::vector<std::wstring>& v) {
  Key(name);
  BeginArray();
  for (const auto& s : v) String(s);
  EndArray();
}

void JsonWriter::Member(const char* name, const std::vector<int>& v) {
  Key(name);
  BeginArray();
  for (int i : v) Int(i);
  EndArray();
}

void JsonWriter::Member(const char* name, const std::set<int>& v) {
  Key(name);
  BeginArray();
  for (int i : v) Int(i);
  EndArray();
}

void JsonWriter::Member(const char* name, const std::map<std::wstring, std::wstring>& v) {
  Key(name);
  BeginObject();
  // A std::map is walked in key order, so the members come out sorted and not in the order they
  // were added.
  for (const auto& kv : v) {
    const std::string key = winport::text::WideToUtf8(kv.first);
    Key(key.c_str());
    String(kv.second);
  }
  EndObject();
}

}  // namespace qxtool
