// JSON text to ProtoValue and back.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>

#include "BaseCore/CodeConversion.h"
#include "QXCommonLib/JsonConvertor.h"

namespace {

// Checks how ProtoValueJsonConvertor reads JSON text into a ProtoValue and writes it back. Rewrite
// does both steps and reports the parse through ok, so a table can pair a text with its expected
// output. Numbers become 64-bit integers and booleans 1 or 0, while text that cannot be parsed
// leaves null. Reading sorts members by name; writing keeps the order the value has.
std::string Rewrite(const std::string& text, bool* ok) {
  // The value starts out non-null, so a failed parse has to reset it to pass the check below.
  ProtoValue v("preset to something wrong");
  *ok = ProtoValueJsonConvertor::JsonStr2ProtoValue(text, v);
  std::string out = "unwritten";
  if (*ok) EXPECT_TRUE(ProtoValueJsonConvertor::ProtoValue2JsonStr(v, out));
  else EXPECT_TRUE(v.isNull()) << "a failed parse must leave null";
  return out;
}

// Fractions are cut towards zero (-2.7 gives -2) and 1e300 is held at the largest 64-bit value.
// 18446744073709551615 keeps its 64 bits and is therefore written as -1. Of two equal names the
// last wins, and an invalid byte inside a string value becomes U+FFFD.
TEST(JsonConvertorTest, ReadsAndRewrites) {
  struct Row {
    const char* text;
    const char* rewritten;
  } rows[] = {
      {R"({"b":1,"a":[true,false,null]})", R"({"a":[1,0,null],"b":1})"},
      {"1.5", "1"},
      {"-2.7", "-2"},
      {"2e3", "2000"},
      {"1e300", "9223372036854775807"},
      {"-1e300", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "-1"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {"// note\n{\"a\": /* here */ 1 /* and */}\n", R"({"a":1})"},
      {"  \"\\u4e2d\\ud83d\\ude00\\u0000x\"  ", "\"\xe4\xb8\xad\xf0\x9f\x98\x80\\u0000x\""},
      {R"(["\/\b\f\n\r\t\"\\"])", R"(["/\b\f\n\r\t\"\\"])"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"null", "null"},
      {"\"bad \xff byte\"", "\"bad \xef\xbf\xbd byte\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    bool ok = false;
    EXPECT_EQ(row.rewritten, Rewrite(row.text, &ok));
    EXPECT_TRUE(ok);
  }
}

TEST(JsonConvertorTest, BadTextAnswersFalse) {
  const std::string deep_ok = std::string(255, '[') + std::string(255, ']');
  const std::string too_deep = std::string(300, '[') + std::string(300, ']');
  // Reading must stop at its depth limit here, as unbounded recursion over 200000 levels could
  // exhaust the stack.
  const std::string huge_depth(200000, '[');
  // Unlike a string value, a member name with an invalid byte is refused, and so are unpaired
  // surrogate escapes.
  const std::string rows[] = {"", "   ", "{", "[1,]", "{\"a\":1} x", "{'a':1}", "NaN", "\"\\ud800\"",
                              "[1 2]", "{\"a\"}", "\"unterminated", "tru", "{\"Deb\x8cg\":1}", "{\"\\udc00\":1}",
                              too_deep, huge_depth};
  for (const std::string& text : rows) {
    SCOPED_TRACE(text.substr(0, 40));
    bool ok = true;
    Rewrite(text, &ok);
    EXPECT_FALSE(ok);
  }
  bool ok = false;
  EXPECT_EQ(deep_ok, Rewrite(deep_ok, &ok));
  EXPECT_TRUE(ok);
}

TEST(JsonConvertorTest, KindsAndWideForms) {
  ProtoValue v;
  ASSERT_TRUE(ProtoValueJsonConvertor::JsonStr2ProtoValue(
      std::wstring(L"{\"game_client_id\":4294967295,\"name\":\"\u6e38\u620f\",\"on\":true,\"big\":18446744073709551615}"), v));
  EXPECT_EQ(4294967295u, static_cast<unsigned int>(v["game_client_id"]));
  EXPECT_EQ(4294967295LL, v["game_client_id"].integer());
  EXPECT_EQ(ProtoValue::stringValue, v["name"].ValueType);
  EXPECT_EQ(L"\u6e38\u620f", v["name"].string());
  EXPECT_EQ(ProtoValue::intValue, v["on"].ValueType);
  EXPECT_EQ(1, static_cast<int>(v["on"]));
  // The value is held as a signed -1; the cast to unsigned brings the full number back.
  EXPECT_EQ(18446744073709551615ull, static_cast<unsigned long long>(v["big"]));
  // Members come sorted by name.
  EXPECT_EQ("big", v.memberName(0));
  // Sorted, the names are big, game_client_id, name, on, so on has index 3.
  EXPECT_EQ("on", v.memberName(3));

  std::wstring wide = L"unwritten";
  ASSERT_TRUE(ProtoValueJsonConvertor::ProtoValue2JsonStr(v["name"], wide));
  EXPECT_EQ(L"\"\u6e38\u620f\"", wide);
}

TEST(JsonConvertorTest, WritesMembersInOwnOrderAndEscapes) {
  ProtoValue v;
  v["z"] = 1;
  v["a"] = L"q\"\\\n\t\x01\x7f";
  // Each of the three bytes of the encoded surrogate becomes its own U+FFFD, while the valid é is
  // kept.
  v["bytes"] = std::string("ok\xff\xc3\xa9\xed\xa0\x80");  // invalid byte, é, an encoded surrogate
  // The first two units form a pair and are written as one four-byte character; the third stands
  // alone and becomes U+FFFD.
  v["wide_pair"] = std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xDC00)};
  v["list"].append(ProtoValue());
  v["list"].append(-5);
  v["empty_obj"] = ProtoValue(ProtoValue::objectValue);
  std::string out;
  ASSERT_TRUE(ProtoValueJsonConvertor::ProtoValue2JsonStr(v, out));
  EXPECT_EQ(
      "{\"z\":1,\"a\":\"q\\\"\\\\\\n\\t\\u0001\x7f\","
      "\"bytes\":\"ok\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\","
      "\"wide_pair\":\"\xf0\x9f\x98\x80\xef\xbf\xbd\",\"list\":[null,-5],\"empty_obj\":{}}",
      out);
  // What we write, we read back.
  ProtoValue back;
  ASSERT_TRUE(ProtoValueJsonConvertor::JsonStr2ProtoValue(out, back));
  EXPECT_EQ(L"q\"\\\n\t\x01\x7f", back["a"].string());
  EXPECT_EQ(-5, back["list"][1].integer());
}

// Every control byte 0x00-0x1F is written escaped, in wide and in byte text: the short form where
// JSON has one, else \u00XX. No raw control byte reaches the text, and each reads back as itself.
TEST(JsonConvertorTest, EveryControlByteIsEscaped) {
  static const char* const kShort[0x20] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           "\\b",    "\\t",   "\\n",   nullptr, "\\f",   "\\r"};
  for (unsigned c = 0; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    const std::string escaped = kShort[c] ? kShort[c] : hex;
    ProtoValue v(ProtoValue::objectValue);
    v["w"] = std::wstring{L'a', static_cast<wchar_t>(c), L'b'};
    v["b"] = std::string{'a', static_cast<char>(c), 'b'};
    std::string out;
    ASSERT_TRUE(ProtoValueJsonConvertor::ProtoValue2JsonStr(v, out));
    EXPECT_EQ("{\"w\":\"a" + escaped + "b\",\"b\":\"a" + escaped + "b\"}", out);
    for (char byte : out) EXPECT_GE(static_cast<unsigned char>(byte), 0x20u);
    ProtoValue back;
    ASSERT_TRUE(ProtoValueJsonConvertor::JsonStr2ProtoValue(out, back));
    EXPECT_EQ(v["w"].string(), back["w"].string());
    EXPECT_EQ(v["w"].string(), back["b"].string());
  }
}

TEST(JsonConvertorTest, WritingRefusesRunawayNesting) {
  ProtoValue root;
  ProtoValue* at = &root;
  // Appending to a null value turns it into an array, and at moves into the new element, so each
  // step adds one level until the limit is passed by five.
  for (int i = 0; i < ProtoValueJsonConvertor::kMaxWriteDepth + 5; ++i) at = &at->append(ProtoValue());
  std::string out = "unwritten";
  EXPECT_FALSE(ProtoValueJsonConvertor::ProtoValue2JsonStr(root, out));
  // A refused write clears the output, so no half-written text is left.
  EXPECT_EQ("", out);
}

}  // namespace
