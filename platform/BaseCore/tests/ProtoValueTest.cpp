#include "BaseCore/ProtoValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A sample with wide text, an integer, an array and a nested object holding narrow text. Tests
// depend on its details, such as the two elements of "list" and the bytes in "inner"/"deep", so a
// change here reaches many expectations.
ProtoValue Record() {
  ProtoValue v;
  v["name"] = L"\u6e38\u620f";  // a wide text outside ASCII
  v["id"] = 42;
  v["list"].append(1);
  v["list"].append(L"two");
  v["inner"]["deep"] = std::string("bytes");
  return v;
}

// Names in iteration order, so comparing two results checks order as well as content.
std::vector<std::string> Keys(const ProtoValue& v) {
  std::vector<std::string> keys;
  for (ProtoIterator it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ProtoValueTest, CopiesAreDeepAndIndependent) {
  ProtoValue original = Record();
  ProtoValue copy(original);
  ProtoValue assigned;
  assigned = original;

  // These writes go into nested containers, where a copy that shared its inner storage would
  // change the original too.
  copy["inner"]["deep"] = L"changed";
  copy["list"].append(3);
  assigned["name"] = 7;
  copy["added"] = 1;

  EXPECT_EQ(original["inner"]["deep"].bin(), "bytes");
  EXPECT_EQ(original["list"].size(), 2u);
  EXPECT_EQ(original["name"].string(), L"\u6e38\u620f");
  EXPECT_FALSE(original.has_member("added"));
  // Comparing with a freshly built record catches changes the single checks above do not look at.
  EXPECT_EQ(original, Record());
  EXPECT_NE(copy, original);
  EXPECT_NE(assigned, original);
}

TEST(ProtoValueTest, AssignmentFromOwnMemberIsSafe) {
  ProtoValue v = Record();
  v = v["inner"];  // the source lives inside the target
  EXPECT_TRUE(v.isObject());
  EXPECT_EQ(v["deep"].bin(), "bytes");

  ProtoValue w = Record();
  // The copy must be complete before the old "list" is replaced. The inner "list" is then still
  // the original array of two elements, and the value does not contain itself.
  w["list"] = w;  // a copy of itself as one of its members
  EXPECT_EQ(w["list"]["inner"]["deep"].bin(), "bytes");
  EXPECT_EQ(w["list"]["list"].size(), 2u);

  ProtoValue a;
  a.append(L"first");
  // The argument refers into the array being grown. One element plus twenty appended gives 21, the
  // last at index 20.
  for (int i = 0; i < 20; ++i) a.append(a[0]);  // the element may move while it is copied
  EXPECT_EQ(a.size(), 21u);
  EXPECT_EQ(a[20].string(), L"first");

  ProtoValue m = Record();
  // Overwriting m destroys the object that holds the source, so the member's content has to be
  // taken out before that happens.
  m = std::move(m["inner"]);
  EXPECT_EQ(m["deep"].bin(), "bytes");
}

// The right side of an assignment is evaluated first; making the left-hand member or element
// must not move the value already referred to.
TEST(ProtoValueTest, AssigningOneMemberToANewOneKeepsTheSourceValid) {
  ProtoValue v;
  // Long text makes a stale reference more likely to show up as wrong content than a small value
  // would.
  v["id"] = L"a wide text long enough to live on the heap";
  for (int i = 0; i < 40; ++i) {
    std::string key = "copy" + std::to_string(i);
    v[key] = v["id"];  // each new member may grow the storage
    ASSERT_EQ(v[key].string(), L"a wide text long enough to live on the heap") << key;
  }
  v["later"] = v["not_yet"];  // both new: the source is made first, then the target
  EXPECT_TRUE(v["later"].isNull());
  // "id", forty copies, "not_yet" and "later" make 43; reading "not_yet" on a non-const value
  // created it.
  EXPECT_EQ(v.size(), 43u);

  ProtoValue a;
  a[0] = L"first element, long enough for the heap";
  for (int i = 1; i < 40; ++i) {
    // Steps of three leave gaps, so each assignment grows the array by several elements: i = 1
    // writes index 3 and brings the size from 1 to 4.
    a[i * 3] = a[0];  // each index may grow the array
    ASSERT_EQ(a[i * 3].string(), L"first element, long enough for the heap") << i;
  }
  // One reference is held across 200 appends, unlike the loop above, which looks up a[0] afresh
  // each time.
  ProtoValue& first = a[0];
  for (int i = 0; i < 200; ++i) a.append(i);
  EXPECT_EQ(first.string(), L"first element, long enough for the heap") << "elements do not move";
}

// Objects of every size find each member by name, through additions, removals and copies; a
// large one finds them through its table of hashes, which must follow every change.
TEST(ProtoValueTest, LargeObjectsFindEveryMemberThroughAdditionsRemovalsAndCopies) {
  for (int count : {100, 127, 128, 129, 600, 5000}) {
    SCOPED_TRACE(count);
    ProtoValue v;
    for (int i = 0; i < count; ++i) v["k" + std::to_string(i)] = i;
    // Every third removed, the last one included: the later members move down a place.
    for (int i = 0; i < count; i += 3) ASSERT_TRUE(v.removeMember("k" + std::to_string(i)));
    ASSERT_TRUE(v.removeMember("k" + std::to_string(count - 1)) || (count - 1) % 3 == 0);
    v["added after"] = -1;
    const ProtoValue copy(v);
    const ProtoValue& read = v;
    for (const ProtoValue* o : {&read, &copy}) {
      for (int i = 0; i < count; ++i) {
        const bool kept = i % 3 != 0 && i != count - 1;
        const ProtoValue& member = (*o)["k" + std::to_string(i)];
        ASSERT_EQ(kept, !member.isNull()) << i;
        if (kept) {
          ASSERT_EQ(i, static_cast<int>(member));
        }
      }
      EXPECT_EQ(-1, static_cast<int>((*o)["added after"]));
      EXPECT_TRUE((*o)["k" + std::to_string(count)].isNull());
      EXPECT_EQ("added after", o->memberName(o->size() - 1));
    }
    // Shrunk below the size that keeps a table, and grown past it again.
    for (int i = 0; i < count; ++i) v.removeMember("k" + std::to_string(i));
    ASSERT_EQ(1u, v.size());
    for (int i = 0; i < count; ++i) v["n" + std::to_string(i)] = i;
    for (int i = 0; i < count; ++i) ASSERT_EQ(i, static_cast<int>(v["n" + std::to_string(i)])) << i;
  }
}

// Reserved room is used first and then outgrown: references taken before the growth stay valid,
// order and removal work across the pieces of storage, and reserve leaves other kinds alone.
TEST(ProtoValueTest, ReserveKeepsReferencesOrderAndRemovalAcrossGrowth) {
  ProtoValue v(ProtoValue::objectValue);
  // Room for m0 to m2; the other 47 of the 50 members go beyond this first reservation.
  v.reserve(3);
  v["m0"] = L"the first member, long enough for the heap";
  ProtoValue& first = v["m0"];
  std::vector<std::string> expected{"m0"};
  for (int i = 1; i < 50; ++i) {
    std::string key = "m" + std::to_string(i);
    v[key] = v["m0"];  // past the reserved room: the source must not move
    expected.push_back(key);
    v.reserve(v.size() + 1);  // one more at a time must not break anything either
  }
  EXPECT_EQ(first.string(), L"the first member, long enough for the heap");
  EXPECT_EQ(Keys(v), expected);
  // Removing members on both sides of the reserved room moves the later ones down.
  for (const char* gone : {"m1", "m2", "m30"}) {
    EXPECT_TRUE(v.removeMember(gone));
    // The plain vector is the model: the same names are taken out of it, so the order left in v
    // can be compared after each kind of change.
    expected.erase(std::find(expected.begin(), expected.end(), gone));
  }
  EXPECT_EQ(Keys(v), expected);
  // The last member has moved down three places, so finding it by name shows that lookup followed
  // the move.
  EXPECT_EQ(v["m49"].string(), L"the first member, long enough for the heap");
  ProtoValue copy(v);
  EXPECT_EQ(copy, v);
  EXPECT_EQ(Keys(copy), expected);

  ProtoValue a;
  a.append(0);
  a.reserve(5);
  ProtoValue& element = a[0];
  for (int i = 1; i < 100; ++i) a.append(i);
  // Comparing addresses proves the element itself stayed put, which equal content alone would not.
  // The reservation came after the element was made, so it must not move it either.
  EXPECT_EQ(&element, &a[0]);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<int>(a[i]), i) << i;
  EXPECT_EQ(ProtoValue(a), a);

  // The explicit length 5 keeps the characters after the zero; without it the constructor would
  // stop at "te". The last check below makes sure comparison does not stop there either.
  ProtoValue n, t(std::wstring(L"te\0xt", 5));
  n.reserve(10);
  t.reserve(10);
  EXPECT_TRUE(n.isNull());
  EXPECT_EQ(t.string(), std::wstring(L"te\0xt", 5)) << "a text keeps an embedded zero";
  EXPECT_EQ(ProtoValue(t), t);
  EXPECT_NE(t, ProtoValue(L"te"));
}

// Texts kept in their object's block read as any other and outlive the object when moved out
// of it; past the reserved room they go to the heap. Run under AddressSanitizer this also shows
// that no such text is freed on its own or read after its block.
TEST(ProtoValueTest, TextsKeptInTheObjectOutliveItWhenMovedOut) {
  const std::wstring long_text(40, L'x');
  auto make = [&] {
    ProtoValue v(ProtoValue::objectValue);
    v.reserve(4, 2, 2 + long_text.size());
    v.SetText("a", L"ab");
    v.SetText("b", long_text);
    v.SetText("c", L"past the room");  // no room left: a text of its own
    v["n"] = 7;
    return v;
  };
  ProtoValue v = make();
  EXPECT_EQ(Keys(v), (std::vector<std::string>{"a", "b", "c", "n"}));
  EXPECT_EQ(v["a"].string(), L"ab");
  EXPECT_EQ(v["b"].string(), long_text);
  EXPECT_EQ(v["c"].string(), L"past the room");
  EXPECT_TRUE(v["a"].isString());
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(v["a"])), L"ab");
  ProtoValue copy(v);
  EXPECT_EQ(copy, v);

  ProtoValue moved_out, assigned_out;
  std::vector<ProtoValue> into_vector;
  {
    ProtoValue w = make();
    moved_out = ProtoValue(std::move(w["a"]));
    assigned_out = std::move(w["b"]);
    into_vector.push_back(std::move(w["c"]));
    EXPECT_TRUE(w["a"].isNull());
  }
  EXPECT_EQ(moved_out.string(), L"ab");
  EXPECT_EQ(assigned_out.string(), long_text);
  EXPECT_EQ(into_vector[0].string(), L"past the room");

  ProtoValue self = make();
  self = std::move(self["b"]);  // the object goes as its own member is taken
  EXPECT_EQ(self.string(), long_text);

  ProtoValue rewritten = make();
  rewritten.SetText("a", static_cast<const wchar_t*>(rewritten["a"]));  // from its own text
  rewritten.SetText("b", L"short");
  rewritten["a"] = 1;
  EXPECT_TRUE(rewritten.removeMember("a"));  // the later members move down a place
  EXPECT_EQ(Keys(rewritten), (std::vector<std::string>{"b", "c", "n"}));
  EXPECT_EQ(rewritten["b"].string(), L"short");
  EXPECT_EQ(rewritten["c"].string(), L"past the room");

  ProtoValue not_object(5);
  not_object.SetText("k", L"v");  // becomes an object, as operator[] makes it one
  EXPECT_EQ(not_object["k"].string(), L"v");
}

// Members added as new, with texts written in place, read, copy, move and compare as members
// set by name: inside the reserved room, past it, on a value that was not an object, and past
// the size where names are hashed.
TEST(ProtoValueTest, MembersAddedAsNewMatchMembersSetByName) {
  auto write = [](ProtoValue& v, std::string_view key, const std::wstring& text) {
    wchar_t* room = v.AddNewText(key, text.size());
    std::wmemcpy(room, text.data(), text.size());
  };
  const std::wstring long_text(40, L'y');
  ProtoValue added(ProtoValue::objectValue), set(ProtoValue::objectValue);
  added.reserve(3, 2, 2 + long_text.size());
  write(added, "a", L"ab");
  write(added, "b", long_text);
  write(added, "c", L"past the room");
  write(added, "e", L"");
  added.AddNewMember("n") = 7;
  set.SetText("a", L"ab");
  set.SetText("b", long_text);
  set.SetText("c", L"past the room");
  set.SetText("e", L"");
  set["n"] = 7;
  EXPECT_EQ(added, set);
  EXPECT_EQ(Keys(added), (std::vector<std::string>{"a", "b", "c", "e", "n"}));
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(added["e"])), L"");
  ProtoValue moved;
  {
    ProtoValue copy(added);
    EXPECT_EQ(copy, set);
    moved = std::move(copy["b"]);
  }
  EXPECT_EQ(moved.string(), long_text);

  ProtoValue not_object(5);
  write(not_object, "k", L"v");
  EXPECT_EQ(not_object["k"].string(), L"v");
  ProtoValue many;
  for (int i = 0; i < 40; ++i) many.AddNewMember("k" + std::to_string(i)) = i;
  EXPECT_EQ(many["k39"].integer(), 39);
  EXPECT_EQ(many["k0"].integer(), 0);
}

// Empty objects take no room of their own until written; writing one must never show in another.
TEST(ProtoValueTest, EmptyObjectsStayIndependentWhenWritten) {
  // An object that had a member and lost it may be stored differently from one never written, yet
  // both must act as the same empty object.
  ProtoValue emptied(ProtoValue::objectValue);
  emptied["gone"] = 1;
  emptied.removeMember("gone");
  const ProtoValue made(ProtoValue::objectValue);
  // Covers a copy and a copy of a copy from the never-written object, then the same from the
  // emptied one.
  ProtoValue sources[] = {made, ProtoValue(made), emptied, ProtoValue(emptied)};
  for (ProtoValue& v : sources) {
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v.size(), 0u);
    EXPECT_FALSE(v.has_member("x"));
    EXPECT_FALSE(v.removeMember("x"));
    // Positions past the end read as null, here even the first one.
    EXPECT_TRUE(v.at(0).isNull());
  }
  sources[0]["a"] = 1;
  sources[1].reserve(40);  // past the size where names are hashed
  for (int i = 0; i < 40; ++i) sources[1]["k" + std::to_string(i)] = i;
  // sources[2] is deliberately left unwritten: it must still be empty after its neighbours, made
  // from the same origins, have been filled.
  sources[3]["b"] = L"text";
  EXPECT_EQ(made.size(), 0u);
  EXPECT_EQ(emptied.size(), 0u);
  EXPECT_EQ(sources[2].size(), 0u);
  EXPECT_EQ(sources[0].size(), 1u);
  EXPECT_EQ(sources[3]["b"].string(), L"text");
  ASSERT_EQ(sources[1].size(), 40u);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(sources[1]["k" + std::to_string(i)].integer(), i) << i;
  EXPECT_EQ(ProtoValue(made), ProtoValue(ProtoValue::objectValue));
  EXPECT_EQ(ProtoValue(emptied), made);
}

TEST(ProtoValueTest, MissingKeysThroughConstAndNonConstAccess) {
  ProtoValue v;
  // The const reference names the same value but selects the const operator[], which looks up
  // without creating.
  const ProtoValue& cv = v;
  EXPECT_TRUE(cv["missing"].isNull());
  EXPECT_TRUE(v.isNull()) << "const access must not create anything";
  // A failed const lookup returns the shared null object itself, so the reference stays valid
  // after the expression.
  EXPECT_EQ(&cv["missing"], &ProtoValue::null);
  EXPECT_FALSE(v.has_member("missing"));

  v["missing"];  // non-const access creates the member and turns the null into an object
  EXPECT_TRUE(v.isObject());
  EXPECT_TRUE(v.has_member("missing"));
  EXPECT_TRUE(v["missing"].isNull());
  EXPECT_EQ(v.size(), 1u);

  const ProtoValue text(L"text");
  EXPECT_TRUE(text["k"].isNull());
  EXPECT_TRUE(text[0].isNull());
  EXPECT_TRUE(text.isString());

  ProtoValue arr;
  arr.append(1);
  const ProtoValue& carr = arr;
  EXPECT_TRUE(carr[5].isNull());
  // A negative index is treated like one past the end and reads as null.
  EXPECT_TRUE(carr[-1].isNull());
  EXPECT_EQ(arr.size(), 1u);
  EXPECT_TRUE(carr["key"].isNull());

  // ProtoValue::null stays null whatever is asked of it.
  EXPECT_TRUE(ProtoValue::null["x"].isNull());
  EXPECT_TRUE(ProtoValue::null.isNull());
}

TEST(ProtoValueTest, ConversionsOfNullAndOtherKinds) {
  const ProtoValue n;
  EXPECT_EQ(static_cast<int>(n), 0);
  EXPECT_EQ(static_cast<unsigned int>(n), 0u);
  EXPECT_EQ(static_cast<unsigned char>(n), 0);
  EXPECT_FALSE(static_cast<bool>(n));
  EXPECT_EQ(static_cast<unsigned __int64>(n), 0u);
  EXPECT_EQ(n.integer(), 0);
  EXPECT_EQ(n.string(), L"");
  EXPECT_EQ(n.bin(), "");
  // Null converts to a pointer to empty text, not to a null pointer, so callers may pass it on as
  // a string.
  const wchar_t* w = n;
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w, L"");
  EXPECT_EQ(n.size(), 0u);
  EXPECT_FALSE(n.isArray());
  EXPECT_TRUE(n.begin() == n.end());

  ProtoValue obj = Record();
  EXPECT_EQ(obj.integer(), 0);
  EXPECT_EQ(obj.string(), L"");
  // The list has two elements and still converts to false: containers have no number or truth
  // value of their own.
  EXPECT_FALSE(static_cast<bool>(obj["list"]));

  // Parsing skips leading spaces, takes the sign and stops at the first character that is not a
  // digit, giving -12.
  EXPECT_EQ(ProtoValue(L"  -12abc").integer(), -12);
  EXPECT_EQ(static_cast<int>(ProtoValue(std::string("77"))), 77);
  EXPECT_EQ(ProtoValue(123).string(), L"123");
  EXPECT_EQ(ProtoValue(-5).bin(), "-5");
  // Narrow text is read as UTF-8 when widened and written as UTF-8 when narrowed: three bytes
  // become one character and back.
  EXPECT_EQ(ProtoValue(std::string("\xe4\xb8\xad")).string(), L"\u4e2d");
  EXPECT_EQ(ProtoValue(L"\u4e2d").bin(), "\xe4\xb8\xad");
  EXPECT_STREQ(static_cast<const wchar_t*>(ProtoValue(L"abc")), L"abc");
  const wchar_t* null_text = nullptr;
  // A null pointer still yields a value of text kind, not a null value.
  EXPECT_TRUE(ProtoValue(null_text).isString());
}

TEST(ProtoValueTest, EveryIntegerSourceIsKindOneAndConvertsBack) {
  // One source value with the result expected from each integer conversion of it.
  struct Row {
    const char* name;
    ProtoValue value;
    int64_t integer;
    int as_int;
    unsigned int as_uint;
    unsigned long long as_u64;
  };
  // Narrow conversions keep the low 32 bits: 0x123456789 becomes 0x23456789, and the smallest
  // 64-bit value becomes 0. Signedness counts when storing: int -1 fills all 64 bits, while
  // unsigned 0xFFFFFFFF stays 4294967295 and turns into -1 only when read as int.
  const Row rows[] = {
      {"int -1", ProtoValue(-1), -1, -1, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
      {"int max", ProtoValue(INT_MAX), INT_MAX, INT_MAX, 0x7FFFFFFFu, 0x7FFFFFFFull},
      {"unsigned max", ProtoValue(0xFFFFFFFFu), 0xFFFFFFFFll, -1, 0xFFFFFFFFu, 0xFFFFFFFFull},
      {"__int64 big", ProtoValue(static_cast<__int64>(0x123456789ll)), 0x123456789ll, 0x23456789, 0x23456789u,
       0x123456789ull},
      {"__int64 min", ProtoValue(static_cast<__int64>(INT64_MIN)), INT64_MIN, 0, 0u, 0x8000000000000000ull},
      {"unsigned __int64 max", ProtoValue(static_cast<unsigned __int64>(UINT64_MAX)), -1, -1, 0xFFFFFFFFu,
       UINT64_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The kind number is the same for every width and sign, so it cannot tell which integer type
    // was stored.
    EXPECT_EQ(r.value.ValueType, 1u);
    EXPECT_EQ(r.value.integer(), r.integer);
    EXPECT_EQ(static_cast<int>(r.value), r.as_int);
    EXPECT_EQ(static_cast<unsigned int>(r.value), r.as_uint);
    EXPECT_EQ(static_cast<unsigned __int64>(r.value), r.as_u64);
  }
  // The kind numbers are fixed values here, so renumbering the kinds breaks this test: 0 null, 1
  // integer, 3 narrow text, 4 wide text, 5 array.
  EXPECT_EQ(ProtoValue(std::string("x")).ValueType, 3u);
  EXPECT_EQ(ProtoValue(L"x").ValueType, 4u);
  EXPECT_EQ(ProtoValue(std::wstring(L"x")).ValueType, 4u);
  ProtoValue arr;
  arr.append(0);
  EXPECT_EQ(arr.ValueType, 5u);
  EXPECT_EQ(ProtoValue(ProtoValue::nullValue).ValueType, 0u);
  // Keeps the low eight bits: 0x1FF becomes 0xFF.
  EXPECT_EQ(static_cast<unsigned char>(ProtoValue(0x1FF)), 0xFF);
  EXPECT_TRUE(static_cast<bool>(ProtoValue(2)));
}

TEST(ProtoValueTest, MembersIterateInInsertionOrderAndElementsInIndexOrder) {
  ProtoValue v;
  // Neither sorted nor unique without regard to case, so sorting the members or folding "alpha"
  // with "Alpha" would be noticed.
  const char* names[] = {"zeta", "alpha", "mid", "Alpha", "beta"};
  for (const char* n : names) v[n] = n;
  v["alpha"] = 99;  // assigning again keeps the member where it was
  EXPECT_EQ(Keys(v), (std::vector<std::string>{"zeta", "alpha", "mid", "Alpha", "beta"}));
  int index = 0;
  for (ProtoIterator it = v.begin(); it != v.end(); ++it, ++index) {
    // Index 1 is "alpha", overwritten with 99 above; the others still hold their own name as text.
    if (index == 1) EXPECT_EQ(it->integer(), 99);
    else EXPECT_EQ((*it).bin(), names[index]);
  }
  EXPECT_TRUE(v.removeMember("mid"));
  EXPECT_FALSE(v.removeMember("mid"));
  EXPECT_EQ(Keys(v), (std::vector<std::string>{"zeta", "alpha", "Alpha", "beta"}));
  ProtoValue copy = v;
  EXPECT_EQ(Keys(copy), Keys(v));

  ProtoValue arr;
  for (int i = 0; i < 5; ++i) arr.append(i * 10);
  std::vector<std::string> idx;
  int expect = 0;
  for (ProtoIterator it = arr.begin(); it != arr.end(); ++it, expect += 10) {
    // Array elements have keys too: the index written as decimal text.
    idx.push_back(it.key());
    EXPECT_EQ(static_cast<int>(*it), expect);
  }
  EXPECT_EQ(idx, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(ProtoValueTest, ComparisonIsDeepAndKindSensitive) {
  struct Row {
    const char* name;
    ProtoValue a, b;
    bool equal;
  };
  // Equal members inserted in opposite order. They compare as different below, because member
  // order is part of the value.
  ProtoValue order_ab, order_ba;
  order_ab["a"] = 1;
  order_ab["b"] = 2;
  order_ba["b"] = 2;
  order_ba["a"] = 1;
  ProtoValue nested_a = Record(), nested_b = Record();
  // Same shape and length as the other record; one byte two levels down is the whole difference.
  nested_b["inner"]["deep"] = std::string("bytez");
  ProtoValue empty_obj(ProtoValue::objectValue), empty_arr(ProtoValue::arrayValue);
  const Row rows[] = {
      {"null null", ProtoValue(), ProtoValue(), true},
      {"int int", ProtoValue(5), ProtoValue(5u), true},
      {"int differs", ProtoValue(5), ProtoValue(6), false},
      {"int vs text", ProtoValue(5), ProtoValue(L"5"), false},
      {"wide vs narrow", ProtoValue(L"a"), ProtoValue(std::string("a")), false},
      {"null vs zero", ProtoValue(), ProtoValue(0), false},
      {"null vs empty object", ProtoValue(), empty_obj, false},
      {"empty object vs empty array", empty_obj, empty_arr, false},
      {"same record", Record(), Record(), true},
      {"deep difference", nested_a, nested_b, false},
      {"member order", order_ab, order_ba, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.a == r.b, r.equal);
    // Both operators and both directions are tested, so they cannot drift apart.
    EXPECT_EQ(r.a != r.b, !r.equal);
    EXPECT_EQ(r.b != r.a, !r.equal);
  }
}

TEST(ProtoValueTest, ClearAppendAndIndexTurnOtherKindsIntoContainers) {
  ProtoValue v = Record();
  v.clear();
  EXPECT_TRUE(v.isNull());
  EXPECT_EQ(v.size(), 0u);

  ProtoValue t(L"text");
  // Appending to a text drops it instead of keeping it as the first element, hence a size of 1.
  t.append(1);
  EXPECT_TRUE(t.isArray());
  EXPECT_EQ(t.size(), 1u);

  ProtoValue g;
  g[3] = 7;  // the non-const index grows the array with nulls
  EXPECT_EQ(g.size(), 4u);
  EXPECT_TRUE(g[0].isNull());
  EXPECT_EQ(static_cast<int>(g[3]), 7);

  ProtoValue o(3);
  // Indexing by name likewise discards the integer 3 and starts a new object.
  o["k"] = 1;
  EXPECT_TRUE(o.isObject());
  EXPECT_EQ(o.size(), 1u);
}

TEST(ProtoValueTest, RefCountStartsAtZeroAndLastReleaseDestroys) {
  struct Probe : ProtoValueCount {
    explicit Probe(bool* gone) : gone_(gone) {}
    ~Probe() override { *gone_ = true; }
    bool* gone_;
  };
  bool gone = false;
  Probe* raw = new Probe(&gone);
  // A new object belongs to nobody until a CRefPtr takes it; that first one raises the count to 1
  // and the last one to let go deletes it.
  EXPECT_EQ(raw->RefCount(), 0);
  {
    CRefPtr<ProtoValueCount> a(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    CRefPtr<ProtoValueCount> b = a;
    EXPECT_EQ(raw->RefCount(), 2);
    // Moving hands over b's reference, so the count stays 2, held by a and c.
    CRefPtr<ProtoValueCount> c = std::move(b);
    EXPECT_EQ(raw->RefCount(), 2);
    // Assigning an empty pointer drops a's reference. c is now the last owner, and its end at the
    // closing brace destroys the probe.
    a = CRefPtr<ProtoValueCount>();
    EXPECT_FALSE(gone);
    c->value["k"] = 1;
  }
  EXPECT_TRUE(gone);
}

}  // namespace
