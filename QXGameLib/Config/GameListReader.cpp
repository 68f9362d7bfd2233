#include "Config/GameListReader.h"

#include <algorithm>
#include <memory>
#include <atomic>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <utility>

#include "BaseCore/CodeConversion.h"
#include "Config/AppConfig.h"
#include "Config/GameListKeys.h"
#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/IniParser.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/IniDocument.h"
#include "winport/Profile.h"
#include "winport/TextCodec.h"

namespace {

const wchar_t kUnit[] = L"Config\\GameListReader";
const wchar_t kMoreGame[] = L"MoreGame";
const wchar_t kDebug[] = L"Debug";

// The profile procedure's buffers: section names, and one value (a longer value is cut).
constexpr DWORD kSectionNamesChars = 20480;
constexpr DWORD kValueChars = 2048;
// A section list that does not fit is listed again in a larger buffer, up to this bound, so that
// a long list loses no game (about 4,000 short names fill the first buffer).
constexpr DWORD kMaxSectionNamesChars = 64u << 20;

// Values of a document that already holds the list. A view lives until the document changes.
class ParserSource {
 public:
  explicit ParserSource(const winport::ini::Document& doc) : doc_(doc) {}
  std::vector<std::wstring> SectionNames() const { return doc_.SectionNames(); }
  void OwnText() {}  // the document owns its text
  std::wstring_view View(const std::wstring& section, const wchar_t* key, const wchar_t* def) {
    std::optional<std::wstring_view> value = doc_.Find(section, key);
    return value ? *value : std::wstring_view(def);
  }

 private:
  const winport::ini::Document& doc_;
};

// Values of a list text held as UTF-8, read a section at a time: the text is split at its header
// lines, and the section asked for is decoded alone into a document of its own, so that neither
// the decoded text of the whole list nor a line table of it is ever held. A section reads as it
// does in the document of the whole decoded text: lines end at CR and LF, which no other byte
// decodes to; the decoder starts afresh at every ASCII byte, so a section decodes alone as it
// does within the text; a section runs from its header line to the next header line; a name is
// read in its first section. A view lives until the next call.
class Utf8Source {
 public:
  // |at_text_start| is false for a piece of a text that starts at one of its header lines.
  explicit Utf8Source(std::string_view text, bool at_text_start = true) : text_(text) {
    const size_t n = text.size();
    size_t i = 0;
    // The marks and NULs that the reading drops from the start of the text.
    while (at_text_start && i < n) {
      if (text[i] == '\0') {
        ++i;
      } else if (text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
        i += 3;
      } else {
        break;
      }
    }
    while (i < n) {
      size_t j = i;
      while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
      if (IsHeaderLine(text.substr(i, j - i))) AddSection(i, j);
      if (j < n) j += (text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ? 2 : 1;
      i = j;
    }
    if (!sections_.empty()) sections_.back().end = n;
  }

  bool HasSections() const { return !sections_.empty(); }

  // Section names in text order, each once, without empty names.
  std::vector<std::wstring> SectionNames() const {
    std::vector<std::wstring> names;
    names.reserve(first_.size());
    for (size_t k = 0; k < sections_.size(); ++k) {
      if (sections_[k].first && !sections_[k].name.empty()) names.push_back(sections_[k].name);
    }
    return names;
  }

  // Calls |each|(name, bytes) for every section, in text order, the first of its name or not.
  template <typename Each>
  void ForEachSection(Each each) const {
    for (const Section& s : sections_) each(s.name, text_.substr(s.begin, s.end - s.begin));
  }

  // Whether |line| is a header line (which starts a section): once its NULs are dropped, its
  // first character other than a blank is "[" (every other byte decodes to a character that is
  // neither).
  static bool IsHeaderLine(std::string_view line) {
    for (char c : line) {
      if (c == '\0' || winport::ini::IsBlank(static_cast<unsigned char>(c))) continue;
      return c == '[';
    }
    return false;
  }

  std::wstring_view View(const std::wstring& section, const wchar_t* key, const wchar_t* def) {
    if (!asked_ || section != asked_name_) Load(section);
    if (!loaded_) return std::wstring_view(def);
    std::optional<std::wstring_view> value = doc_.Find(section, key);
    return value ? *value : std::wstring_view(def);
  }

  // Makes the source hold its own copy of the text, which may change from here on.
  void OwnText() {
    if (text_.data() == own_.data()) return;
    own_.assign(text_);
    text_ = own_;
  }

 private:
  struct Section {
    std::wstring name;
    size_t begin;  // the header line's first byte
    size_t end;    // the next header line's first byte, or the end of the text
    bool first;    // the first section of its name
  };

  void AddSection(size_t begin, size_t line_end) {
    if (!sections_.empty()) sections_.back().end = begin;
    // The header's name as the document reads it.
    const std::wstring line = winport::text::Utf8ToWide(text_.substr(begin, line_end - begin));
    const std::vector<std::wstring> names = winport::ini::Document::ViewOfText(line).SectionNames();
    Section s{names.empty() ? std::wstring() : names[0], begin, text_.size(), false};
    s.first = first_.emplace(winport::ini::FoldCase(s.name), sections_.size()).second;
    sections_.push_back(std::move(s));
  }

  void Load(const std::wstring& section) {
    asked_ = true;
    asked_name_ = section;
    loaded_ = false;
    doc_ = winport::ini::Document();
    auto it = first_.find(winport::ini::FoldCase(winport::ini::Trim(section)));
    if (it == first_.end()) return;
    const Section& s = sections_[it->second];
    decoded_ = winport::text::Utf8ToWide(text_.substr(s.begin, s.end - s.begin));
    doc_ = winport::ini::Document::ViewOfText(decoded_);
    loaded_ = true;
  }

  std::string_view text_;
  std::string own_;
  std::vector<Section> sections_;                    // every header line, in text order
  std::unordered_map<std::wstring, size_t> first_;  // folded name -> its first section
  bool asked_ = false;
  std::wstring asked_name_;  // the section of the last call
  bool loaded_ = false;      // whether that section is in doc_
  std::wstring decoded_;
  winport::ini::Document doc_;  // reads decoded_ in place
};

// Values of the file through the profile functions. A view lives until the next call.
class ProfileSource {
 public:
  // One buffer serves all the calls, which is why a view ends with the next one. The file name is
  // held by reference and must outlive the source.
  explicit ProfileSource(const std::wstring& file) : file_(file), buf_(kValueChars, L'\0') {}
  std::wstring_view View(const std::wstring& section, const wchar_t* key, const wchar_t* def) {
    DWORD n = GetPrivateProfileStringW(section.c_str(), key, def, buf_.data(), kValueChars, file_.c_str());
    if (n >= kValueChars) n = kValueChars - 1;
    return std::wstring_view(buf_.data(), n);
  }

 private:
  const std::wstring& file_;
  std::vector<wchar_t> buf_;
};

// The integer conversion of the C runtime (CodeConversion::t2i), with a shortcut for the plain
// short numbers that make up nearly every value.
template <typename Int>
Int ToInteger(std::wstring_view v) {
  // The shortcut takes an optional minus and one to nine digits; nine digits reach at most
  // 999999999, so a 32-bit Int cannot overflow. "-12" is answered here. An empty text, "-", "12a",
  // " 7" and longer numbers go on to the library conversion.
  size_t i = (!v.empty() && v[0] == L'-') ? 1 : 0;
  if (v.size() > i && v.size() - i <= 9) {
    Int n = 0;
    size_t j = i;
    for (; j < v.size() && v[j] >= L'0' && v[j] <= L'9'; ++j) n = static_cast<Int>(n * 10 + (v[j] - L'0'));
    if (j == v.size()) return i ? static_cast<Int>(-n) : n;
  }
  const std::wstring text(v);
  // Chosen by the width of Int, so that Int64 keys keep values beyond 32 bits.
  if constexpr (sizeof(Int) > sizeof(int)) {
    return static_cast<Int>(CodeConversion::t2i64(text));
  } else {
    return static_cast<Int>(CodeConversion::t2i(text));
  }
}

void SplitText(const std::wstring& value, bool skip_empty, RecordTextList& out) {
  std::vector<std::wstring> pieces;
  CodeConversion::Split(value, L";", pieces, skip_empty);
  out = RecordTextList(pieces);
}

// Order and duplicates are kept, and a piece without a number becomes 0.
void SplitInts(const std::wstring& value, std::vector<int>& out) {
  std::vector<std::wstring> pieces;
  CodeConversion::Split(value, L";", pieces, true);
  out.clear();
  out.reserve(pieces.size());
  for (const auto& p : pieces) out.push_back(CodeConversion::t2i(p));
}

// Duplicates collapse and the order of the text is lost. "0;3;3" gives {0, 3} with |keep_zero| and
// {3} without it; without it, pieces that are not numbers vanish too, since they convert to 0.
void SplitIntSet(const std::wstring& value, bool keep_zero, std::set<int>& out) {
  std::vector<std::wstring> pieces;
  CodeConversion::Split(value, L";", pieces, true);
  out.clear();
  for (const auto& p : pieces) {
    int v = CodeConversion::t2i(p);
    if (v != 0 || keep_zero) out.insert(v);
  }
}

// The JSON conversion's result is ignored: bad text leaves whatever the convertor produced.
void ReadJson(const std::wstring& value, ProtoValue& out) {
  // An empty text leaves |out| untouched, so a caller that wants no leftovers must clear it first.
  if (!value.empty()) ProtoValueJsonConvertor::JsonStr2ProtoValue(value, out);
}

template <typename Source>
class KeyReader {
 public:
  KeyReader(Source& source, const std::wstring& section) : source_(source), section_(section) {}

  std::wstring Text(const wchar_t* key, const wchar_t* def = L"") {
    return std::wstring(source_.View(section_, key, def));
  }
  // Encoded straight from the source's view: no wide copy of the value is made.
  RecordText Record(const wchar_t* key, const wchar_t* def = L"") { return RecordText(source_.View(section_, key, def)); }
  int Int(const wchar_t* key, const wchar_t* def = L"") { return ToInteger<int>(source_.View(section_, key, def)); }
  bool Flag(const wchar_t* key, const wchar_t* def = L"") { return Int(key, def) != 0; }
  long long Int64(const wchar_t* key, const wchar_t* def = L"") {
    return ToInteger<long long>(source_.View(section_, key, def));
  }

 private:
  Source& source_;
  const std::wstring& section_;
};

// Suffixes of key names: "CTC" leads to the keys "IpCTC", "VersionIpListCTC" and "PackIpListCTC".
const wchar_t* const kNetworkCodes[] = {L"CTC", L"CNC", L"CMO", L"EDU", L"DEF"};

template <typename Source>
void ReadPublicInfo(Source& source, CGameListPublicInfo& info, bool ex) {
  // Named strings are needed because KeyReader keeps a reference; a literal passed to it directly
  // would become a temporary that is gone by the first lookup.
  const std::wstring more_game = kMoreGame;
  const std::wstring debug = kDebug;
  KeyReader<Source> more(source, more_game);
  KeyReader<Source> dbg(source, debug);

  ReadJson(more.Text(L"CommonHostToIp"), info.CommonHostToIp);
  // These two are filled only while empty, so a value already present survives later readings,
  // whereas DNSHost and DNSIp below are replaced each time.
  if (info.game_pack_ip_list.empty()) info.game_pack_ip_list = more.Text(L"PackIpList");
  if (info.game_version_ip_list_.empty()) info.game_version_ip_list_ = more.Text(L"VersionIpList");
  info.DNSHost = more.Text(L"DNSHost");
  info.DNSIp = more.Text(L"DNSIp");
  // Intranet is tested last and wins when both are set. With neither set, net_type keeps its
  // earlier value.
  if (dbg.Int(L"MiddleNet") != 0) info.net_type = 1;
  if (dbg.Int(L"Intranet") != 0) info.net_type = 2;

  for (const wchar_t* code : kNetworkCodes) {
    const std::wstring ip = more.Text((L"Ip" + std::wstring(code)).c_str());
    const std::wstring version = more.Text((L"VersionIpList" + std::wstring(code)).c_str());
    const std::wstring pack = more.Text((L"PackIpList" + std::wstring(code)).c_str());
    // The address is the map key, so without it the two lists have nowhere to go. Entries from
    // earlier readings stay, as the maps are not cleared here.
    if (ip.empty()) continue;
    if (!version.empty()) info.version_ip_list_by_ip[ip] = version;
    if (!pack.empty()) info.pack_ip_list_by_ip[ip] = pack;
  }

  // Read from a document only; the profile path leaves the member as it was.
  if (ex) SplitInts(more.Text(L"EnableSmallAccountGames", L"1;2;3;4;5;10;12;13;900"), info.EnableSmallAccountGames);
  SplitInts(more.Text(L"ForceCommendGame", L"1008"), info.ForceCommendGame);
  SplitInts(more.Text(L"GameShowedOnOtherGames"), info.GameShowedOnOtherGames);
  info.Version = more.Text(L"Version");
  SplitIntSet(more.Text(L"CanShowGameList"), /*keep_zero=*/true, info.CanShowGameList);
  // Cleared first because ReadJson does nothing on an empty text, and the configuration of an
  // earlier reading would remain. CommonHostToIp above is not cleared and does keep its earlier
  // content in that case.
  info.QXServiceConfig.clear();
  ReadJson(more.Text(L"QXServiceConfig"), info.QXServiceConfig);
}

// Reads one key of the table into |r|.
template <typename Source>
void ReadKey(KeyReader<Source>& k, const GameListKey& key, CGameListItemInfo& r, bool ex) {
  using Kind = GameListKey::Kind;
  switch (key.kind) {
    case Kind::kText:
      r.*std::get<RecordText CGameListItemInfo::*>(key.field) = k.Record(key.key, key.def);
      break;
    case Kind::kInt:
      r.*std::get<int CGameListItemInfo::*>(key.field) = k.Int(key.key, key.def);
      break;
    case Kind::kUInt:
      r.*std::get<unsigned int CGameListItemInfo::*>(key.field) = static_cast<unsigned int>(k.Int(key.key, key.def));
      break;
    case Kind::kFlag:
      r.*std::get<bool CGameListItemInfo::*>(key.field) = k.Flag(key.key, key.def);
      break;
    case Kind::kInt64:
      r.*std::get<long long CGameListItemInfo::*>(key.field) = k.Int64(key.key, key.def);
      break;
    case Kind::kInt32Widened:
      r.*std::get<long long CGameListItemInfo::*>(key.field) = static_cast<long long>(k.Int(key.key, key.def));
      break;
    case Kind::kTextList:
    case Kind::kTextListWithEmpty:
      SplitText(k.Text(key.key, key.def), key.kind == Kind::kTextList,
                r.*std::get<RecordTextList CGameListItemInfo::*>(key.field));
      break;
    case Kind::kIntList:
      SplitInts(k.Text(key.key, key.def), r.*std::get<std::vector<int> CGameListItemInfo::*>(key.field));
      break;
    case Kind::kIntSet: {
      std::set<int> values;
      SplitIntSet(k.Text(key.key, key.def), /*keep_zero=*/false, values);
      r.*std::get<RecordIntSet CGameListItemInfo::*>(key.field) = RecordIntSet(values);
      break;
    }
    case Kind::kJson:
      ReadJson(k.Text(key.key, key.def), r.*std::get<ProtoValue CGameListItemInfo::*>(key.field));
      break;
    case Kind::kGate:
      r.*std::get<RecordText CGameListItemInfo::*>(key.field) = k.Record(key.key, ex ? L"" : L"0");
      break;
    case Kind::kInstallUrl: {
      RecordText& url = r.*std::get<RecordText CGameListItemInfo::*>(key.field);
      url = k.Record(key.key, key.def);
      if (url.empty()) url = k.Record(L"InstallUrl");
      break;
    }
    case Kind::kNewsUrls: {
      std::vector<std::wstring> urls{k.Text(L"NewsUrl2", L"about:blank")};
      CodeConversion::Split(k.Text(key.key, key.def), L";", urls, true);
      r.*std::get<RecordTextList CGameListItemInfo::*>(key.field) = RecordTextList(urls);
      break;
    }
    case Kind::kLowestPc: {
      // The first piece's row reads the key once for all three members.
      if (key.piece != 0) break;
      std::vector<std::wstring> pieces;
      CodeConversion::Split(k.Text(key.key, key.def), L";", pieces, false);
      if (pieces.size() >= 2) {
        r.lowest_pc_value = CodeConversion::t2i(pieces[0]);
        r.lowest_pc_text = pieces[1];
      }
      if (pieces.size() >= 3) r.lowest_pc_flag = CodeConversion::t2i(pieces[2]) != 0;
      break;
    }
    case Kind::kGameStarterName: {
      RecordText& name = r.*std::get<RecordText CGameListItemInfo::*>(key.field);
      name = k.Record(key.key, key.def);
      if (r.Id == 1008) name = L"gx3.exe";
      break;
    }
    case Kind::kVersion: {
      const std::wstring version = k.Text(key.key, key.def);
      r.*std::get<RecordText CGameListItemInfo::*>(key.field) =
          version.empty() || CommonUtils::verstr2i64(version) == 0 ? RecordText() : RecordText(version);
      break;
    }
  }
}

// Reads one game section into |r|, key by key of the table. |ex| marks ReadGameListEx, which
// reads a few keys more. A section with an empty name keeps the defaults past "Name".
template <typename Source>
void ReadRecord(KeyReader<Source>& k, CGameListItemInfo& r, bool ex) {
  size_t count = 0;
  const GameListKey* keys = GameListKeys(&count);
  for (size_t i = 0; i < count; ++i) {
    const GameListKey& key = keys[i];
    if (key.ex_only && !ex) continue;
    ReadKey(k, key, r, ex);
    if (key.field == GameListKey::Field(&CGameListItemInfo::Name) && r.Name.empty()) return;
  }
}

// Steps shared by both procedures: one record per section with a nonzero "Id".
template <typename Source>
void ReadSectionRecord(Source& source, const std::wstring& section, bool ex, std::vector<CGameListItemInfo*>& out) {
  KeyReader<Source> k(source, section);
  if (k.Int(L"Id") == 0) return;
  auto record = std::make_unique<CGameListItemInfo>();
  ReadRecord(k, *record, ex);
  out.push_back(record.release());
}

template <typename Source>
void ReadRecords(Source& source, const std::vector<std::wstring>& sections, bool ex,
                 std::vector<CGameListItemInfo*>& out) {
  out.reserve(sections.size());
  for (const std::wstring& section : sections) ReadSectionRecord(source, section, ex, out);
}

// Splits a NUL-separated list ending with an empty name.
std::vector<std::wstring> SplitNulList(const std::vector<wchar_t>& buf, DWORD chars) {
  std::vector<std::wstring> names;
  const wchar_t* p = buf.data();
  // The end is limited by the reported count as well as by the buffer, so a last name without its
  // NUL still stops in time.
  const wchar_t* end = p + std::min<size_t>(chars, buf.size());
  // For "A", NUL, "BC", NUL and a count of 5, the names start at 0 and 2, and |p| then reaches the
  // end at 5.
  while (p < end && *p) {
    const wchar_t* q = p;
    while (q < end && *q) ++q;
    names.emplace_back(p, q);
    p = q + 1;
  }
  return names;
}

}  // namespace

// The list-wide sections of the text (the first of each name), which the reading that takes the
// records reads through Utf8Source as it would the whole text.
struct CPreparedGameList::Source {
  std::string list_wide;
  std::optional<Utf8Source> utf8;
  bool has_sections = false;
};

namespace {

std::atomic<size_t> g_piece_for_testing{0};

}  // namespace

void CPreparedGameList::SetPieceForTesting(size_t bytes) { g_piece_for_testing = bytes; }

// The text is inflated a piece at a time and cut at header lines into runs of whole sections;
// each run is read by a Utf8Source of its own, which reads a section as the source of the whole
// text would (a section is the bytes from its header line to the next). A section is read only
// if no earlier one has its name, as the whole reading reads a name in its first section.
CPreparedGameList::CPreparedGameList(const CPackedText::Snapshot& text, uint64_t version) : version_(version) {
  if (text.size() == 0) return;
  auto source = std::make_unique<Source>();
  const std::wstring more_game = winport::ini::FoldCase(kMoreGame);
  const std::wstring debug = winport::ini::FoldCase(kDebug);
  std::unordered_set<std::wstring> seen;  // folded names of the sections met
  bool at_text_start = true;
  auto read_run = [&](std::string_view run) {
    Utf8Source part(run, at_text_start);
    at_text_start = false;
    if (!part.HasSections()) return;
    source->has_sections = true;
    part.ForEachSection([&](const std::wstring& name, std::string_view bytes) {
      std::wstring folded = winport::ini::FoldCase(name);
      if (folded == more_game || folded == debug) {
        if (seen.count(folded) == 0) source->list_wide.append(bytes);
      }
      if (!seen.insert(std::move(folded)).second || name.empty()) return;
      ReadSectionRecord(part, name, /*ex=*/true, records_);
    });
  };

  std::string pending;   // whole lines and the start of the next, not read yet
  size_t line = 0;       // where the line not yet looked at starts in |pending|
  size_t looked = 0;     // how far |pending| has been searched for that line's end
  size_t last_header = 0;  // the start of the last header line found in |pending|, 0 if none past it
  const bool whole = text.ForEachPiece(
      [&](std::string_view piece) {
        pending.append(piece);
        while (true) {
          const size_t end = pending.find_first_of("\r\n", std::max(line, looked));
          if (end == std::string::npos) break;
          if (line > 0 && Utf8Source::IsHeaderLine(std::string_view(pending).substr(line, end - line))) {
            last_header = line;
          }
          line = end + 1;
        }
        looked = pending.size();
        if (last_header > 0) {
          read_run(std::string_view(pending).substr(0, last_header));
          pending.erase(0, last_header);
          line -= last_header;
          looked -= last_header;
          last_header = 0;
        }
        return true;
      },
      g_piece_for_testing.load());
  if (!whole) {  // damaged, which a packing of our own never gives: no records rather than some
    for (CGameListItemInfo* r : records_) delete r;
    records_.clear();
    return;
  }
  read_run(pending);
  records_.shrink_to_fit();
  source->utf8.emplace(source->list_wide, /*at_text_start=*/false);
  source_ = std::move(source);
}

bool CPreparedGameList::HasSections() const { return source_ && source_->has_sections; }

CPreparedGameList::~CPreparedGameList() {
  for (CGameListItemInfo* r : records_) delete r;
}

CGameListReader::~CGameListReader() { ClearRecords(); }

void CGameListReader::ClearRecords() {
  first_by_id_.Clear();
  first_by_game_id_.Clear();
  for (CGameListItemInfo* r : game_list_) delete r;
  game_list_.clear();
}

void CGameListReader::FinishReading(std::vector<unsigned int>* ids) {
  std::stable_sort(game_list_.begin(), game_list_.end(),
                   [](const CGameListItemInfo* a, const CGameListItemInfo* b) { return a->Index < b->Index; });
  first_by_id_.Clear();
  first_by_game_id_.Clear();
  first_by_id_.Reserve(game_list_.size());
  first_by_game_id_.Reserve(game_list_.size());
  for (size_t i = 0; i < game_list_.size(); ++i) {
    // A later record of an id is not indexed: the first one wins.
    first_by_id_.Insert(game_list_[i]->Id, i);
    first_by_game_id_.Insert(game_list_[i]->GameId, i);
  }
  if (ids) {
    ids->clear();
    ids->reserve(game_list_.size());
    for (const CGameListItemInfo* r : game_list_) ids->push_back(r->Id);
  }
}

void CGameListReader::ReadGameList(const std::wstring& path, std::vector<unsigned int>* ids,
                                   CGameListReader* reader, GameLocalInfoMgr* catalogue) {
  QXLOG(kLogInfo, kUnit, L"CGameListReader::ReadGameList");
  if (!reader) return;
  // Records read ahead from the text the catalogue holds now are taken rather than read again.
  std::unique_ptr<CPreparedGameList> prepared = catalogue ? catalogue->TakePreparedGameList() : nullptr;
  // Otherwise the held text is read now, the same way: a piece at a time, never decoded whole
  // (which would take four times its size). The same reading as CIniParser::ParseContent gives.
  if (!prepared && catalogue) prepared = std::make_unique<CPreparedGameList>(catalogue->GameListView(), 0);
  if (prepared && prepared->HasSections()) {
    QXLOG(kLogError, kUnit, L"ParseContent Succ! path:%s", path);
    ReadFromSource(*prepared->source_->utf8, ids, reader, prepared.get());
    return;
  }
  // A text without sections: the file is read.
  {
    CIniParser parser;
    if (parser.Open(path)) {
      ReadGameListEx(parser, ids, reader);
      return;
    }
  }
  ReadGameListOlder(path, ids, reader);
}

void CGameListReader::ReadGameListOlder(const std::wstring& path, std::vector<unsigned int>* ids,
                                        CGameListReader* reader) {
  std::vector<wchar_t> names_buf;
  DWORD chars = 0;
  for (DWORD size = kSectionNamesChars;; size *= 2) {
    names_buf.assign(size, L'\0');
    chars = GetPrivateProfileSectionNamesW(names_buf.data(), size, path.c_str());
    // size-2 is the answer of a list that was cut.
    if (chars + 2 < size || size >= kMaxSectionNamesChars) break;
  }
  const std::vector<std::wstring> sections = SplitNulList(names_buf, chars);

  ProfileSource source(path);
  ReadPublicInfo(source, reader->public_info_, /*ex=*/false);
  reader->ClearRecords();
  ReadRecords(source, sections, /*ex=*/false, reader->game_list_);
  reader->FinishReading(ids);
  QXLOG(kLogInfo, kUnit, L"ReadGameList End");
}

void CGameListReader::ReadGameListEx(CIniParser& parser, std::vector<unsigned int>* ids, CGameListReader* reader) {
  ParserSource source(parser.document());
  ReadFromSource(source, ids, reader);
}

template <typename Source>
void CGameListReader::ReadFromSource(Source& source, std::vector<unsigned int>* ids, CGameListReader* reader,
                                     CPreparedGameList* prepared) {
  QXLOG(kLogInfo, kUnit, L"ReadGameListEx Begin");
  if (!reader) return;
  ReadPublicInfo(source, reader->public_info_, /*ex=*/true);

  {
    const std::wstring more_game = kMoreGame;
    KeyReader<Source> more(source, more_game);
    const std::wstring test_url = more.Text(L"TestGameListInfo");
    if (!test_url.empty()) {
      const std::wstring url = more.Text(L"GameListInfo");
      // The configuration and the event's handlers may change the text read in place.
      source.OwnText();
      CAppConfig& config = CSingleton<CAppConfig>::Instance();
      config.SetGameInfoUrl(true, test_url);
      if (url != config.GetGameInfoUrl(false)) {
        config.SetGameInfoUrl(false, url);
        FireGameEvent(EVT_GAME_INFO_URL_CHANGED, 0, 0, ProtoValue::null);
      }
    }
  }

  reader->ClearRecords();
  if (prepared) {
    reader->game_list_.swap(prepared->records_);
  } else {
    const std::vector<std::wstring> sections = source.SectionNames();
    ReadRecords(source, sections, /*ex=*/true, reader->game_list_);
  }
  reader->FinishReading(ids);
  QXLOG(kLogInfo, kUnit, L"ReadGameListEx End");
}
