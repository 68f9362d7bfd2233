// Messages, values, names and the frame decoder, without other processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PeerLink/ShareAgent.h"
#include "PeerLink/ShareMsg.h"
#include "Wire.h"

namespace {

TEST(ShareMsgTest, ValuesReadBackInOrderAndTypeMismatchLeavesPosition) {
  CShareMsg msg(0x9601);
  ASSERT_TRUE(msg.WriteUint(7));
  // The explicit length 3 keeps the embedded NUL; built from the literal alone, the string would
  // end after "a" and the test would not show that text is stored by length.
  ASSERT_TRUE(msg.WriteStr(std::string("a\0b", 3)));
  ASSERT_TRUE(msg.WriteWStr(L"\u4f60\u597d \U0001F600"));
  ASSERT_TRUE(msg.WriteUint64(0x1234567890abcdefULL));
  ASSERT_TRUE(msg.WriteStr(""));

  std::string s = "stale";
  std::wstring w = L"stale";
  unsigned int u = 99;
  // A reader of the wrong type refuses and does not move.
  EXPECT_FALSE(msg.ReadStrAssign(s));
  EXPECT_EQ(0u, msg.read_pos);
  EXPECT_TRUE(msg.ReadUint(&u));
  EXPECT_EQ(7u, u);
  EXPECT_FALSE(msg.ReadWStrAssign(w));
  EXPECT_TRUE(msg.ReadStrAssign(s));
  EXPECT_EQ(std::string("a\0b", 3), s);
  EXPECT_TRUE(msg.ReadWStrAssign(w));
  EXPECT_EQ(L"\u4f60\u597d \U0001F600", w);

  CShareValue v;
  // TryReadValue returns the whole encoded size, header included, and leaves read_pos alone. The
  // caller steps over the value by adding that size, and 0 means no value could be read at this
  // position.
  unsigned int size = msg.TryReadValue(v);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(SHARE_VALUE_UINT64, v.type);
  EXPECT_EQ(0x1234567890abcdefULL, v.ui64);
  unsigned int before = msg.read_pos;
  EXPECT_EQ(size, msg.TryReadValue(v));  // peeking does not consume
  EXPECT_EQ(before, msg.read_pos);
  msg.read_pos += size;
  EXPECT_TRUE(msg.ReadStrAssign(s));
  // An empty string is still a stored value: the read succeeds and overwrites the earlier text,
  // unlike the end of the body, where the next reads fail.
  EXPECT_EQ("", s);
  EXPECT_EQ(0u, msg.TryReadValue(v));
  EXPECT_FALSE(msg.ReadUint(&u));
  EXPECT_EQ(0x9601u, msg.msg_no);
}

TEST(ShareMsgTest, ReadersNeverPassTheBody) {
  // Bodies a peer might send; none may be read past its end, and SetBody refuses all of them.
  std::string value_u32;
  peerlink::EncodeValue(CShareValue::Uint(5), value_u32);
  struct Row {
    const char* name;
    std::string body;
  };
  // A value is a 4-byte little-endian type, a 4-byte length, then that many bytes. The second row
  // claims 0x7fffffff bytes but holds three. The last row starts with a valid value, so the check
  // has to walk the whole body and not stop after the first one.
  std::vector<Row> rows = {
      {"short header", std::string("\x02\x00\x00", 3)},
      {"length past end", std::string("\x01\x00\x00\x00\xff\xff\xff\x7f", 8) + "abc"},
      {"uint with 3 bytes", std::string("\x02\x00\x00\x00\x03\x00\x00\x00xyz", 11)},
      {"odd wide length", std::string("\x04\x00\x00\x00\x03\x00\x00\x00xyz", 11)},
      {"good value then junk", value_u32 + "\x01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CShareMsg msg;
    EXPECT_FALSE(msg.SetBody(row.body));
    EXPECT_TRUE(msg.Body().empty());
  }
  // A read position pointing anywhere is safe too.
  CShareMsg msg;
  msg.WriteStr("hello");
  // The body is 13 bytes, 8 of header and 5 of text, so positions 0 to 15 also cover two beyond
  // its end. Inside the body a misaligned position reads a nonsense header: at 1 the length
  // becomes 0x68000000. Only the bound is therefore checked there.
  for (unsigned int pos = 0; pos < msg.Body().size() + 3; ++pos) {
    msg.read_pos = pos;
    CShareValue v;
    unsigned int size = msg.TryReadValue(v);
    if (pos >= msg.Body().size()) {
      EXPECT_EQ(0u, size);
    } else {
      EXPECT_LE(pos + size, msg.Body().size());
    }
  }
}

TEST(ShareMsgTest, UnknownValueTypesAreSkippedByLength) {
  std::string body;
  peerlink::PutU32(body, 77);
  peerlink::PutU32(body, 3);
  body += "xyz";
  peerlink::EncodeValue(CShareValue::Uint(9), body);
  CShareMsg msg;
  ASSERT_TRUE(msg.SetBody(body));
  CShareValue v;
  unsigned int size = msg.TryReadValue(v);
  // 4 bytes of type, 4 of length and 3 of text. The size must be right even for an unknown type,
  // since it is the only way to reach the value behind it.
  EXPECT_EQ(11u, size);
  EXPECT_EQ(77u, v.type);
  msg.read_pos += size;
  unsigned int u = 0;
  EXPECT_TRUE(msg.ReadUint(&u));
  EXPECT_EQ(9u, u);
}

TEST(ShareMsgTest, BodyIsBounded) {
  CShareMsg msg;
  // With its 8-byte header this value leaves 8 bytes free, so the next one, needing 72, cannot
  // fit.
  std::string big(CShareMsg::kMaxBody - 16, 'x');
  ASSERT_TRUE(msg.WriteStr(big));
  size_t size = msg.Body().size();
  EXPECT_FALSE(msg.WriteStr(std::string(64, 'y')));
  // A refused write must leave no partial header behind, or the body would no longer parse.
  EXPECT_EQ(size, msg.Body().size());
}

TEST(ShareValueTest, CopiesPointAtTheirOwnText) {
  CShareValue a = CShareValue::Str("first");
  CShareValue b = a;
  // If the copy had taken over the pointer alone, changing the source here would alter or
  // invalidate the text of b.
  a.SetStr("second");
  EXPECT_EQ(std::string("first"), std::string(b.str, b.str_len));
  CShareValue w = CShareValue::WStr(L"wide");
  CShareValue c;
  c = w;
  w.SetUint(3);
  EXPECT_EQ(std::wstring(L"wide"), std::wstring(c.wstr, c.wstr_len));
  std::string s = "stale";
  EXPECT_FALSE(c.GetStrAssign(s));
  // A getter of the wrong type empties its output as well as failing, so old text cannot pass for
  // the value.
  EXPECT_EQ("", s);
  EXPECT_EQ(nullptr, w.wstr);
}

TEST(ShareNameTest, OnlyPlainNamesPass) {
  struct Row {
    std::string name;
    bool ok;
  };
  std::vector<Row> rows = {
      {"su_im_name_", true}, {"game-1.2", true}, {"...", true}, {std::string(100, 'a'), true},
      {".", false}, {"..", false},
      {"", false}, {std::string(101, 'a'), false}, {"a/b", false}, {"../x", false},
      {"a b", false}, {std::string("a\0b", 3), false}, {"name\n", false}, {"\xe4\xbd\xa0", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.ok, IsValidShareName(row.name));
  }
}

// Runs the decoder over |stream| fed in pieces of |piece| bytes.
std::vector<peerlink::DecodeResult> Decode(const std::string& stream, size_t piece, std::vector<peerlink::Frame>* frames) {
  std::vector<peerlink::DecodeResult> results;
  peerlink::FrameDecoder dec;
  for (size_t pos = 0; pos < stream.size(); pos += piece) {
    dec.Feed(stream.data() + pos, std::min(piece, stream.size() - pos));
    // One piece can complete several frames, so the decoder is drained before more is fed. Running
    // out of data is not recorded, which is why a cut-off frame shows up only as a missing result.
    for (;;) {
      peerlink::Frame f;
      peerlink::DecodeResult r = dec.Next(&f);
      if (r == peerlink::DecodeResult::kNeedMore) break;
      results.push_back(r);
      if (r != peerlink::DecodeResult::kFrame) return results;
      frames->push_back(f);
    }
  }
  return results;
}

TEST(FrameDecoderTest, SplitsStreamsAndStopsAtTheFirstBadFrame) {
  using R = peerlink::DecodeResult;
  CShareMsg msg(42);
  msg.WriteStr("payload");
  std::string good = peerlink::EncodeHello("sender") + peerlink::EncodePost(msg) + peerlink::EncodeCall(7, msg);
  std::string huge;
  peerlink::PutU32(huge, 0xffffffffu);
  peerlink::PutU32(huge, peerlink::kFramePost);
  std::string bad_type;
  peerlink::PutU32(bad_type, 4);
  peerlink::PutU32(bad_type, 9);
  std::string long_name = peerlink::EncodeHello(std::string(101, 'n'));
  std::string bad_body;
  peerlink::PutU32(bad_body, 12);
  peerlink::PutU32(bad_body, peerlink::kFramePost);
  peerlink::PutU32(bad_body, 1);
  peerlink::PutU32(bad_body, 2);  // a uint value header cut short
  // A text value whose length field runs |past| bytes beyond the end of the frame, followed by a
  // good frame whose bytes it would otherwise take.
  auto value_past_body = [&](uint32_t past) {
    std::string f;
    peerlink::PutU32(f, 4 + 4 + 8 + 5);
    peerlink::PutU32(f, peerlink::kFramePost);
    peerlink::PutU32(f, 42);
    peerlink::PutU32(f, SHARE_VALUE_STR);
    peerlink::PutU32(f, 5 + past);
    return f + "abcde" + peerlink::EncodePost(msg);
  };
  // A greeting (or a newcomer's notice) of another wire version.
  auto other_version = [](uint32_t type, uint32_t version) {
    std::string f;
    peerlink::PutU32(f, 4 + 8 + 6);
    peerlink::PutU32(f, type);
    peerlink::PutU32(f, version);
    peerlink::PutU32(f, 6);
    return f + "sender";
  };
  struct Row {
    const char* name;
    std::string stream;
    std::vector<R> results;
  };
  std::vector<Row> rows = {
      {"value 1 byte past the body", value_past_body(1), {R::kMalformed}},
      {"value 3 bytes past the body", value_past_body(3), {R::kMalformed}},
      {"value ending with the body", value_past_body(0), {R::kFrame, R::kFrame}},
      {"greeting of wire version 2", other_version(peerlink::kFrameHello, peerlink::kWireVersion + 1), {R::kMalformed}},
      {"greeting of wire version 0", other_version(peerlink::kFrameHello, 0), {R::kMalformed}},
      {"notice of wire version 2", other_version(peerlink::kFrameDup, peerlink::kWireVersion + 1), {R::kMalformed}},
      {"greeting of this version", other_version(peerlink::kFrameHello, peerlink::kWireVersion), {R::kFrame}},
      {"three good frames", good, {R::kFrame, R::kFrame, R::kFrame}},
      {"4 GiB length", peerlink::EncodeHello("sender") + huge, {R::kFrame, R::kOversized}},
      {"unknown type", bad_type, {R::kMalformed}},
      {"name too long", long_name, {R::kMalformed}},
      {"bad value in body", bad_body, {R::kMalformed}},
      {"truncated", good.substr(0, good.size() - 1), {R::kFrame, R::kFrame}},
  };
  for (const Row& row : rows) {
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(std::string(row.name) + " piece " + std::to_string(piece));
      std::vector<peerlink::Frame> frames;
      EXPECT_EQ(row.results, Decode(row.stream, piece, &frames));
      if (!frames.empty() && frames[0].type == peerlink::kFrameHello) {
        EXPECT_EQ("sender", frames[0].text);
      }
      if (frames.size() == 3) {
        EXPECT_EQ(7u, frames[2].call_id);
        EXPECT_EQ(42u, frames[2].msg_no);
        EXPECT_EQ(msg.Body(), frames[2].body);
      }
    }
  }
}

}  // namespace
