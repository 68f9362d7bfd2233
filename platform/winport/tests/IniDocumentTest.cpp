// The INI text model: a document reading its text in place answers exactly as one holding a
// copy, stays valid once it changes or is copied, and keeps its text right through many changes
// (which add lines at the end of its text and pack it again), answering after each change as a
// document read afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winport/IniDocument.h"

namespace {

using winport::ini::Document;

// Everything a reader can ask of a document, as one text.
std::wstring Answers(const Document& doc, const std::vector<std::wstring>& probes) {
  std::wstring out = doc.ToText() + L"|" + (doc.HasSections() ? L"S" : L"-") + L"|";
  for (const std::wstring& section : doc.SectionNames()) {
    out += L"[" + section + L"]";
    for (const std::wstring& key : doc.KeyNames(section)) out += key + L",";
  }
  for (const std::wstring& section : probes) {
    for (const std::wstring& key : probes) {
      auto value = doc.Find(section, key);
      out += L"|" + (value ? std::wstring(*value) : std::wstring(L"<none>"));
    }
  }
  return out;
}

struct ReadingCase {
  const char* name;
  std::wstring text;
};

// Texts that take every reading rule, and the names to look them up by.
std::vector<ReadingCase> ReadingCases() {
  const std::wstring nul(1, L'\0');
  return {
      {"plain list", L"[A]\nk=1\nK=2\n[b]\nx = \"q\" \n;c\n\n[a]\nk=3\n"},
      {"line ends of every kind", L"\r\n[A]\r\nk=1\rk2=2\n\nother\r\n[B]"},
      {"marks and NULs at the start", L"\uFEFF" + nul + L"\uFEFF[A]\nk=v"},
      {"NUL inside a line", L"[A]\nk=v" + nul + L"w\n[B" + nul + L"]\n"},
      {"no sections", L"k=v\nplain\n"},
      {"keys before the first header", L"k=0\n[A]\nx=1\n[B]\nk=2"},
      {"empty", L""},
      {"names folded", L"[ÄÖ]\nСлово=1\nслово=2\n[äö]\nx=y"},
      {"header without close, empty names", L"[A\n=v\n[]\n k =\n"},
  };
}
const std::vector<std::wstring> kProbes = {L"A", L"a", L"B", L"b", L"k", L"K", L"k2", L"x", L"", L"äö", L"слово", L" a "};

TEST(IniDocument, ReadInPlaceAnswersAsACopy) {
  const std::vector<std::wstring>& probes = kProbes;
  for (const auto& row : ReadingCases()) {
    SCOPED_TRACE(row.name);
    const Document copied = Document::FromText(row.text);
    const Document viewed = Document::ViewOfText(row.text);
    EXPECT_EQ(Answers(copied, probes), Answers(viewed, probes));
    const Document copy_of_viewed = viewed;
    EXPECT_EQ(Answers(copied, probes), Answers(copy_of_viewed, probes));
  }
}

// A short document is looked up line by line until its index is built; a document let go of its
// spare room answers as before.
TEST(IniDocument, LooksUpAlikeWithAndWithoutItsIndex) {
  auto finds = [](const Document& doc) {
    std::wstring out;
    for (const std::wstring& section : kProbes) {
      for (const std::wstring& key : kProbes) {
        auto value = doc.Find(section, key);
        out += L"|" + (value ? std::wstring(*value) : std::wstring(L"<none>"));
      }
    }
    return out;
  };
  for (const auto& row : ReadingCases()) {
    SCOPED_TRACE(row.name);
    const Document scanned = Document::FromText(row.text);
    const std::wstring answers = finds(scanned);
    Document indexed = Document::FromText(row.text);
    indexed.HasSections();  // builds the index
    EXPECT_EQ(answers, finds(indexed));
    Document changed = Document::FromText(row.text);
    changed.Set(L"Z", L"z", L"1");
    changed.DeleteSection(L"Z");
    const std::string bytes = changed.ToBytes();
    changed.ShrinkToFit();
    EXPECT_EQ(answers, finds(changed));
    EXPECT_EQ(bytes, changed.ToBytes());
  }
}

TEST(IniDocument, ViewedDocumentOwnsItsTextOnceChangedOrCopied) {
  auto text = std::make_unique<std::wstring>(L"[A]\nk=1\n[B]\nj=2\n");
  Document changed = Document::ViewOfText(*text);
  Document copied = Document::ViewOfText(*text);
  Document owned = Document::ViewOfText(*text);
  const Document copy = copied;
  owned.OwnText();
  EXPECT_TRUE(changed.Set(L"A", L"k", L"3"));
  EXPECT_EQ(L"[A]\nk=1\n[B]\nj=2\n", *text);  // the source is never written
  // Destroyed (and its memory scribbled over) after the documents stopped reading it.
  std::fill(text->begin(), text->end(), L'#');
  text.reset();
  EXPECT_EQ(L"[A]\nk=3\n[B]\nj=2\n", changed.ToText());
  EXPECT_EQ(L"[A]\nk=1\n[B]\nj=2\n", copy.ToText());
  EXPECT_EQ(L"2", std::wstring(*owned.Find(L"b", L"J")));
}

TEST(IniDocument, ManyChangesKeepTheText) {
  Document doc = Document::FromText(L"; head\n[S]\nkeep=1\nk=init\n[T]\nt=1\n\n");
  std::wstring value;
  for (int i = 0; i < 3000; ++i) {
    value = std::to_wstring(i) + std::wstring(static_cast<size_t>(i % 50), L'v');
    ASSERT_TRUE(doc.Set(L"S", L"k", value));
    if (i % 7 == 0) {
      // A value taken from the document itself, written back while the document grows.
      ASSERT_TRUE(doc.Set(L"T", L"copy" + std::to_wstring(i % 3), *doc.Find(L"S", L"k")));
    }
    if (i % 500 == 0) {
      ASSERT_TRUE(doc.Set(L"New" + std::to_wstring(i), L"n", L"x"));
      ASSERT_TRUE(doc.DeleteKey(L"T", L"copy0"));
    }
  }
  ASSERT_TRUE(doc.DeleteSection(L"New0"));
  // The last copies: of 2989 (copy1) and 2996 (copy2), and of 2982 (copy0, deleted at 2500 and
  // added again after the others).
  auto v = [](int i) { return std::to_wstring(i) + std::wstring(static_cast<size_t>(i % 50), L'v'); };
  std::wstring expected = L"; head\n[S]\nkeep=1\nk=" + value + L"\n[T]\nt=1\ncopy1=" + v(2989) + L"\ncopy2=" +
                          v(2996) + L"\ncopy0=" + v(2982) + L"\n\n";
  for (int i = 500; i < 3000; i += 500) expected += L"[New" + std::to_wstring(i) + L"]\nn=x\n";
  EXPECT_EQ(expected, doc.ToText());
  EXPECT_EQ(value, std::wstring(*doc.Find(L"s", L"K")));
}

// Each change is followed by look-ups (which the index answers, kept up through the change or
// built again), compared with a document read afresh from the same text.
TEST(IniDocument, ChangedDocumentAnswersAsOneReadAfresh) {
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } edits[] = {
      {L"A", L"k", L"2"},      {L"a", L"K", L"3"},       {L"B", L"x", L"1"},    {L"b", L"x", L"1"},
      {L"New", L"k", L"v"},    {L"NEW", L"k", L"w"},     {L"B", L"[y", L"]"},   {L"B", L"[y", L"z"},
      {L"C]D", L"k", L"1"},    {L"c", L"k", L"2"},       {L"E", L"[F]", L""},   {L"F", L"k", L"f"},
      {L"A", L"j", L"new"},    {L"", L"k", L"empty"},    {L"G", L"k", L"1"},    {L"G", L"k", L"22"},
  };
  const std::vector<std::wstring> probes = {L"A", L"a", L"B", L"new", L"C", L"C]D", L"E", L"F", L"G",
                                            L"",  L"k", L"x", L"[y", L"j", L"[F]"};
  for (const wchar_t* text : {L"[A]\nk=1\n[a]\nk=0\n", L"plain\n", L""}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    Document doc = Document::FromText(text);
    for (int round = 0; round < 40; ++round) {
      for (const auto& edit : edits) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(edit.section) + L"/" + edit.key));
        doc.Set(edit.section, edit.key, std::wstring(edit.value) + std::to_wstring(round % 3));
        ASSERT_EQ(Answers(Document::FromText(doc.ToText()), probes), Answers(doc, probes));
      }
    }
  }
}

TEST(IniDocument, MovedDocumentsKeepAnswering) {
  for (const wchar_t* text : {L"[a]", L"[a]\nk=v", L"[section]\nkey=a longer value\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    const std::wstring name = std::wstring(text).substr(1, std::wstring(text).find(L']') - 1);
    Document doc = Document::FromText(text);
    ASSERT_TRUE(doc.HasSection(name));  // builds the index
    Document moved = std::move(doc);
    EXPECT_TRUE(moved.HasSection(name));
    EXPECT_EQ(std::vector<std::wstring>{name}, moved.SectionNames());
    Document assigned;
    assigned = std::move(moved);
    EXPECT_EQ(std::wstring(text), assigned.ToText());
  }
}

}  // namespace
