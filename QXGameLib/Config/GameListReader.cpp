/*
 * Turns an ini-style game list into records owned by the reader, plus settings shared by the whole
 * list. ReadGameList tries the catalogue's text in memory, then the parsed file, then the Windows
 * profile functions. The first two meet in ReadDocument and the last is ReadGameListOlder; both
 * drive the same templates, which see their input through a source's View method. Each path drops
 * the old records, reads one per section with a nonzero Id, and ends in FinishReading, which sorts
 * them and builds the lookup maps. Record pointers handed out earlier end with the next reading.
 */
#include "Config/GameListReader.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "BaseCore/CodeConversion.h"
#include "Config/AppConfig.h"
#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/IniParser.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/IniDocument.h"
#include "winport/Profile.h"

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
  // Keeps a reference, so the document must outlive the source.
  explicit ParserSource(const winport::ini::Document& doc) : doc_(doc) {}
  std::wstring_view View(const std::wstring& section, const wchar_t* key, const wchar_t* def) {
    // The default replaces a missing key only; a key found with an empty value gives an empty
    // view. The returned view may point at |def| itself, so |def| has to outlive it as well.
    std::optional<std::wstring_view> value = doc_.Find(section, key);
    return value ? *value : std::wstring_view(def);
  }

 private:
  const winport::ini::Document& doc_;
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

void SplitText(const std::wstring& value, bool skip_empty, std::vector<std::wstring>& out) {
  out.clear();
  CodeConversion::Split(value, L";", out, skip_empty);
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

// Binds a source to one section so that callers name only the key. It holds references to both, so
// the source and the section string must outlive it.
template <typename Source>
class KeyReader {
 public:
  KeyReader(Source& source, const std::wstring& section) : source_(source), section_(section) {}

  std::wstring Text(const wchar_t* key, const wchar_t* def = L"") {
    // Copied at once, because with ProfileSource the next lookup overwrites the characters behind
    // the view.
    return std::wstring(source_.View(section_, key, def));
  }
  int Int(const wchar_t* key, const wchar_t* def = L"") { return ToInteger<int>(source_.View(section_, key, def)); }
  // An empty default converts to 0, so a flag without an explicit default is false when its key is
  // missing.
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

// Reads one game section into |r|. |ex| marks ReadGameListEx, which reads a few keys more.
template <typename Source>
void ReadRecord(KeyReader<Source>& k, CGameListItemInfo& r, bool ex) {
  r.Id = static_cast<unsigned int>(k.Int(L"Id"));
  r.GameId = static_cast<unsigned int>(k.Int(L"GameId"));
  r.Name = k.Text(L"Name");
  // A section without a name stops here, but ReadRecords still adds its record: Id and GameId are
  // set and the other members keep their construction values.
  if (r.Name.empty()) return;

  // The default depends on the path: empty when read from a document, "0" through the profile
  // functions.
  r.Gate = k.Text(L"Gate", ex ? L"" : L"0");
  r.WorkDir = k.Text(L"WorkDir");
  r.Process = k.Text(L"Process");
  r.BinDir = k.Text(L"BinDir");
  r.RealProcess = k.Text(L"RealProcess");
  r.OldUpdater = k.Text(L"OldUpdater");
  r.UpdaterProcess = k.Text(L"UpdaterProcess");
  r.RepairProcess = k.Text(L"RepairProcess");
  r.WndNameKey = k.Text(L"WndNameKey");
  // On unless the list turns it off, because a missing key counts as "1". UseVarneSeed,
  // SupportDownGameFile and HttpGray work the same way.
  r.CheckRepairProgress = k.Flag(L"CheckRepairProgress", L"1");
  r.InstallUrl2 = k.Text(L"InstallUrl2");
  // The older key is used both when InstallUrl2 is missing and when it is present but empty.
  if (r.InstallUrl2.empty()) r.InstallUrl2 = k.Text(L"InstallUrl");
  r.OfficialUrl = k.Text(L"OfficialUrl");
  r.NewsUrlList.clear();
  // NewsUrl2, or "about:blank" when that key is missing, goes in before the pieces of NewsUrlList
  // are split into the same vector.
  r.NewsUrlList.push_back(k.Text(L"NewsUrl2", L"about:blank"));
  CodeConversion::Split(k.Text(L"NewsUrlList"), L";", r.NewsUrlList, true);
  SplitText(k.Text(L"NotInstalledNewsUrl"), true, r.NotInstalledNewsUrl);
  SplitText(k.Text(L"NewsUrl3"), true, r.NewsUrl3);
  r.Private = k.Flag(L"Private");
  r.PreviewText = k.Text(L"PreviewText");
  r.Period = k.Int(L"Period", L"0");
  r.ToTest = k.Flag(L"ToTest");
  // Read in 64 bits, as a value above 2147483647 does not fit the Int reader.
  r.ToTestTime = k.Int64(L"ToTestTime");
  r.BootRealProcess = k.Flag(L"BootRealProcess");
  r.I18nSupport = k.Flag(L"I18nSupport");
  r.ChsTipPeriod = k.Int(L"ChsTipPeriod", L"1");
  r.CanReinstall = k.Flag(L"CanReinstall");
  r.AutoUpdate = k.Flag(L"AutoUpdate");
  r.SkinUrl2 = k.Text(L"SkinUrl2");
  r.SkinHash2 = k.Text(L"SkinHash2");
  r.GameSettingPathName = k.Text(L"GameSettingPathName");
  r.UploadLogProcedurePath = k.Text(L"UploadLogProcedurePath");
  r.NotOpenDownloadMsgTip = k.Text(L"NotOpenDownloadMsgTip");
  r.NotOpenEnterGameMsgTip = k.Text(L"NotOpenEnterGameMsgTip");
  r.MinScriptVerCanAutoLogin = k.Text(L"MinScriptVerCanAutoLogin");
  r.CheckDump = k.Flag(L"CheckDump");
  r.MobileGame = k.Flag(L"MobileGame");
  r.SingleRun = k.Flag(L"SingleRun");
  r.MinAfterLaunch = k.Flag(L"MinAfterLaunch");
  r.WriteUserInfo = k.Flag(L"WriteUserInfo");
  r.NeedCommand = k.Int(L"NeedCommand", L"0");
  r.AutoLogin = k.Int(L"AutoLogin", L"1");
  r.RunAfterInstall = k.Int(L"RunAfterInstall", L"1");
  r.VerifyStart = k.Flag(L"VerifyStart");
  r.UseMedia = k.Flag(L"UseMedia");
  r.UseP2P = k.Flag(L"UseP2P");
  r.UseVarneSeed = k.Flag(L"UseVarneSeed", L"1");
  r.AlwaysAutoLogin = k.Flag(L"AlwaysAutoLogin");
  r.VideoConVertor = k.Flag(L"VideoConVertor");
  r.NeedAuthentication = k.Flag(L"NeedAuthentication");
  r.NeedQXRunning = k.Flag(L"NeedQXRunning");
  r.SupportCloudSync = k.Flag(L"SupportCloudSync");
  r.AutoUploadPicture = k.Flag(L"AutoUploadPicture");
  r.GuideClientId = k.Int(L"GuideClientId");
  r.InstallFromUpdateGame = k.Int(L"InstallFromUpdateGame");
  r.MinVersionInstallFromUpdateGame = k.Text(L"MinVersionInstallFromUpdateGame");
  r.MinVersionForNoCheckSpecial = k.Text(L"MinVersionForNoCheckSpecial");
  r.MaxVersionForNoCheckSpecial = k.Text(L"MaxVersionForNoCheckSpecial");
  r.IncludeUpdateUrlForSpecialCheck = k.Text(L"IncludeUpdateUrlForSpecialCheck");
  r.ExcludeUpdateUrlForSpecialCheck = k.Text(L"ExcludeUpdateUrlForSpecialCheck");
  r.RunNeedResDone = k.Flag(L"RunNeedResDone");
  r.NeedGameDaemon = k.Flag(L"NeedGameDaemon");
  {
    std::vector<std::wstring> pieces;
    // The pieces count by position: number, text, flag. Empty pieces are therefore kept, so in
    // "5;;1" the flag is still the third. With fewer than two pieces none of the three members
    // changes.
    CodeConversion::Split(k.Text(L"LowestPcConfig"), L";", pieces, false);
    if (pieces.size() >= 2) {
      r.lowest_pc_value = CodeConversion::t2i(pieces[0]);
      r.lowest_pc_text = pieces[1];
    }
    if (pieces.size() >= 3) r.lowest_pc_flag = CodeConversion::t2i(pieces[2]) != 0;
  }
  r.RequestLogin = k.Flag(L"RequestLogin");
  r.RedistDir = k.Text(L"RedistDir");
  r.RedistCmdFiles = k.Text(L"RedistCmdFiles");
  r.RedistCmdFilesExcute = k.Text(L"RedistCmdFilesExcute");
  r.NeedPsw = k.Flag(L"NeedPsw");
  SplitText(k.Text(L"HistoryName"), false, r.HistoryName);
  // In the profile path these members keep their construction values.
  if (ex) {
    r.NewPlayerInstallTip = k.Text(L"NewPlayerInstallTip");
    r.HaveRelateGameInstallTip = k.Text(L"HaveRelateGameInstallTip");
    r.NotHaveRelateGameInstallTip = k.Text(L"NotHaveRelateGameInstallTip");
    r.RelateGameClientId = k.Int(L"RelateGameClientId");
  }
  r.GameBuy = k.Flag(L"GameBuy");
  r.GameFactionAlias = k.Int(L"GameFactionAlias");
  r.GameType = k.Int(L"GameType");
  SplitInts(k.Text(L"RecommendGame"), r.RecommendGame);
  SplitIntSet(k.Text(L"ForceRunAsAdminOSList"), /*keep_zero=*/false, r.ForceRunAsAdminOSList);
  if (ex) {
    r.ForceGameStarterName = k.Text(L"ForceGameStarterName");
    // Overrides whatever the list says for this Id.
    if (r.Id == 1008) r.ForceGameStarterName = L"gx3.exe";
  }
  r.CheckGameIncludeFiles = k.Text(L"CheckGameIncludeFiles");
  r.CheckGameExcludeFiles = k.Text(L"CheckGameExcludeFiles");
  r.IgnoreNoDeltaFiles = k.Text(L"IgnoreNoDeltaFiles");
  r.NeedNonRootDir = k.Flag(L"NeedNonRootDir", L"0");
  r.NeedCheckRunPath = k.Flag(L"NeedCheckRunPath");
  r.ScriptGray = k.Flag(L"ScriptGray");
  ReadJson(k.Text(L"ExtraRunParam"), r.ExtraRunParam);
  SplitText(k.Text(L"OtherRunningProcess"), true, r.OtherRunningProcess);
  r.SupportDownNoforce = k.Int(L"SupportDownNoforce");
  r.LimitDownNoforceSpeed = static_cast<long long>(k.Int(L"LimitDownNoforceSpeed"));
  r.SupportDownGameFile = k.Flag(L"SupportDownGameFile", L"1");
  r.HttpGray = k.Flag(L"HttpGray", L"1");
  r.BugReportProcess = k.Text(L"BugReportProcess");
  if (ex) {
    r.RequireQxMinVersion = k.Text(L"RequireQxMinVersion");
    // Text that converts to version 0 is dropped, so a value left here stands for a nonzero
    // version.
    if (!r.RequireQxMinVersion.empty() && CommonUtils::verstr2i64(r.RequireQxMinVersion) == 0) {
      r.RequireQxMinVersion.clear();
    }
  }
  // FinishReading sorts the records by this number.
  r.Index = k.Int(L"Index");
  r.Type = k.Int(L"Type");
  r.UseThirdCDN = k.Int(L"UseThirdCDN");
  r.GameSignType = k.Int(L"GameSignType");
}

// Steps shared by both procedures: one record per section with a nonzero "Id".
template <typename Source>
void ReadRecords(Source& source, const std::vector<std::wstring>& sections, bool ex,
                 std::vector<CGameListItemInfo*>& out) {
  // Both callers pass an empty vector, so this makes room for all possible records. The push_back
  // below then does not reallocate, and so cannot throw after release() has given up ownership.
  out.reserve(sections.size());
  for (const std::wstring& section : sections) {
    KeyReader<Source> k(source, section);
    // A missing Id, "0" and text without a number all give 0 and skip the section. This also keeps
    // "MoreGame" and "Debug" out of the records, as long as they carry no Id.
    if (k.Int(L"Id") == 0) continue;
    auto record = std::make_unique<CGameListItemInfo>();
    ReadRecord(k, *record, ex);
    out.push_back(record.release());
  }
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

CGameListReader::~CGameListReader() { ClearRecords(); }

// The maps hold plain pointers to the records that game_list_ owns, so they are emptied along with
// it. Pointers obtained from FirstWithId or FirstWithGameId are dangling afterwards.
void CGameListReader::ClearRecords() {
  first_by_id_.clear();
  first_by_game_id_.clear();
  for (CGameListItemInfo* r : game_list_) delete r;
  game_list_.clear();
}

// When an Id occurs more than once, this is the record that comes first after sorting, not
// necessarily the first in the text. Null when there is none.
CGameListItemInfo* CGameListReader::FirstWithId(unsigned int id) const {
  auto it = first_by_id_.find(id);
  return it == first_by_id_.end() ? nullptr : it->second;
}

CGameListItemInfo* CGameListReader::FirstWithGameId(unsigned int gameId) const {
  auto it = first_by_game_id_.find(gameId);
  return it == first_by_game_id_.end() ? nullptr : it->second;
}

// Expects the maps to be empty, as ClearRecords leaves them: emplace does not replace an entry, so
// an old one would hide the new record.
void CGameListReader::FinishReading(std::vector<unsigned int>* ids) {
  // Stable, so records with equal Index keep the order of their sections: A with 2, B with 1 and C
  // with 1 become B, C, A.
  std::stable_sort(game_list_.begin(), game_list_.end(),
                   [](const CGameListItemInfo* a, const CGameListItemInfo* b) { return a->Index < b->Index; });
  first_by_id_.reserve(game_list_.size());
  first_by_game_id_.reserve(game_list_.size());
  for (CGameListItemInfo* r : game_list_) {
    first_by_id_.emplace(r->Id, r);  // emplace keeps the first
    first_by_game_id_.emplace(r->GameId, r);
  }
  // |ids| is optional. It receives the sorted order, and an Id that occurs twice is listed twice.
  if (ids) {
    ids->clear();
    ids->reserve(game_list_.size());
    for (const CGameListItemInfo* r : game_list_) ids->push_back(r->Id);
  }
}

void CGameListReader::ReadGameList(const std::wstring& path, std::vector<unsigned int>* ids,
                                   CGameListReader* reader, GameLocalInfoMgr* catalogue) {
  QXLOG(0, kUnit, L"CGameListReader::ReadGameList");
  // Nothing is read and |ids| keeps its content.
  if (!reader) return;
  if (catalogue && !catalogue->GetGameListText().empty()) {
    // Read in place: a copy of the held text would be several times the size of the answer.
    // The same reading as CIniParser::ParseContent gives.
    winport::ini::Document doc = winport::ini::Document::ViewOfText(catalogue->GetGameListText());
    // Text without a single section does not count as a list, and reading goes on with the file.
    if (doc.HasSections()) {
      QXLOG(2, kUnit, L"ParseContent Succ! path:%s", path);
      // The document is passed twice: once to read from, and once as the object that must take its
      // own copy of the text before other code runs.
      ReadDocument(doc, &doc, ids, reader);
      return;
    }
  }
  {
    CIniParser parser;
    if (parser.Open(path)) {
      ReadGameListEx(parser, ids, reader);
      return;
    }
  }
  // The last resort when the parser cannot open the file. It reads fewer keys and leaves the
  // addresses in CAppConfig alone.
  ReadGameListOlder(path, ids, reader);
}

void CGameListReader::ReadGameListOlder(const std::wstring& path, std::vector<unsigned int>* ids,
                                        CGameListReader* reader) {
  std::vector<wchar_t> names_buf;
  DWORD chars = 0;
  // An answer of 20478 from the first buffer counts as cut, and 40960 characters are tried next.
  // The size is compared with the bound after the call, so the last attempt is the first size that
  // reaches it: 20480 doubled twelve times, 83886080.
  for (DWORD size = kSectionNamesChars;; size *= 2) {
    names_buf.assign(size, L'\0');
    chars = GetPrivateProfileSectionNamesW(names_buf.data(), size, path.c_str());
    // size-2 is the answer of a list that was cut.
    if (chars + 2 < size || size >= kMaxSectionNamesChars) break;
  }
  const std::vector<std::wstring> sections = SplitNulList(names_buf, chars);

  ProfileSource source(path);
  ReadPublicInfo(source, reader->public_info_, /*ex=*/false);
  // ReadRecords appends, so the old records have to go first.
  reader->ClearRecords();
  ReadRecords(source, sections, /*ex=*/false, reader->game_list_);
  reader->FinishReading(ids);
  QXLOG(0, kUnit, L"ReadGameList End");
}

void CGameListReader::ReadGameListEx(CIniParser& parser, std::vector<unsigned int>* ids, CGameListReader* reader) {
  // Null for |viewing|: this text is not the catalogue's, so no copy is needed before the event is
  // fired.
  ReadDocument(parser.document(), nullptr, ids, reader);
}

// |viewing| is either null or the same document as |doc|, given when its text belongs to someone
// else.
void CGameListReader::ReadDocument(const winport::ini::Document& doc, winport::ini::Document* viewing,
                                   std::vector<unsigned int>* ids, CGameListReader* reader) {
  QXLOG(0, kUnit, L"ReadGameListEx Begin");
  if (!reader) return;
  ParserSource source(doc);
  ReadPublicInfo(source, reader->public_info_, /*ex=*/true);

  {
    const std::wstring more_game = kMoreGame;
    KeyReader<ParserSource> more(source, more_game);
    const std::wstring test_url = more.Text(L"TestGameListInfo");
    // A list without a test address changes neither address, even if it carries GameListInfo.
    if (!test_url.empty()) {
      const std::wstring url = more.Text(L"GameListInfo");
      // The configuration and the event's handlers may change the text read in place.
      if (viewing) viewing->OwnText();
      CAppConfig& config = CSingleton<CAppConfig>::Instance();
      config.SetGameInfoUrl(true, test_url);
      // The event is fired only when the ordinary address differs; a new test address alone goes
      // in silently. The address is stored first, so a handler that asks for it gets the new one.
      // At that moment the reader has the new public information but still the previous records.
      if (url != config.GetGameInfoUrl(false)) {
        config.SetGameInfoUrl(false, url);
        FireGameEvent(EVT_GAME_INFO_URL_CHANGED, 0, 0, ProtoValue::null);
      }
    }
  }

  reader->ClearRecords();
  // Taken from |doc| after any OwnText above, so sections and values come from the same text.
  const std::vector<std::wstring> sections = doc.SectionNames();
  ReadRecords(source, sections, /*ex=*/true, reader->game_list_);
  reader->FinishReading(ids);
  QXLOG(0, kUnit, L"ReadGameListEx End");
}
