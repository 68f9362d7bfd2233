#include "Config/GameSettings.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"
#include "winport/MessageLoop.h"
#include "winport/Profile.h"
#include "winport/Sync.h"

namespace {

constexpr DWORD kValueChars = 256;
constexpr DWORD kSectionListChars = 20480;
constexpr size_t kTmpDataPathChars = 256;
const wchar_t kTmpSection[] = L"Save";

// The section of a game. Both ways use the unsigned decimal text, so that a section written
// through one way is found through the other also for ids of 2^31 and more.
std::wstring SectionOf(unsigned int clientId) { return CodeConversion::u2t(clientId); }

// Returns at most |chars| - 1 characters. |chars| must not be 0, or the clamp below would wrap to
// the largest DWORD. A missing file, section or key gives |def|.
std::wstring ReadProfile(const wchar_t* section, const wchar_t* key, const wchar_t* def, const std::wstring& file,
                         DWORD chars) {
  std::vector<wchar_t> buf(chars, L'\0');
  DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), chars, file.c_str());
  if (n >= chars) n = chars - 1;
  return std::wstring(buf.data(), n);
}

}  // namespace

// A thread that writes the INI changes handed to it: each time it wakes, all it holds, in one
// write of each file, each file's changes in the order they were handed; then it tells the
// batches that asked for it.
class IniWriter {
 public:
  // |unicode|: a missing file is made an empty UTF-16 file first. |written|, when set, is told on
  // the writer's thread of each file written (or not) with how many changes.
  explicit IniWriter(bool unicode, std::function<void(const std::wstring&, size_t, bool)> written = nullptr)
      : unicode_(unicode), written_(std::move(written)), thread_([this] { Run(); }) {}
  ~IniWriter() {
    {
      winport::MutexLock lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  IniWriter(const IniWriter&) = delete;
  IniWriter& operator=(const IniWriter&) = delete;

  // |done| (may be null) runs through |poster| once |changes| and all handed before are written.
  void Hand(const std::wstring& file, std::vector<winport::profile::Change> changes,
            std::shared_ptr<winport::LoopPoster> poster, std::function<void(bool)> done) {
    unwritten_.fetch_add(1);
    {
      winport::MutexLock lock(mu_);
      queue_.push_back(Batch{file, std::move(changes), std::move(poster), std::move(done)});
    }
    cv_.notify_one();
  }
  // Whether handed changes are not yet in their file. Cleared only after they are written.
  bool Busy() const { return unwritten_.load() > 0; }

 private:
  struct Batch {
    std::wstring file;
    std::vector<winport::profile::Change> changes;
    std::shared_ptr<winport::LoopPoster> poster;
    std::function<void(bool)> done;
  };

  void Run() {
    std::vector<Batch> batches;
    while (true) {
      {
        winport::MutexLock lock(mu_);
        while (queue_.empty() && !stop_) cv_.wait(lock);
        if (queue_.empty()) return;  // stopping, and everything is written
        batches.swap(queue_);
      }
      std::vector<std::pair<std::wstring, std::vector<winport::profile::Change>>> files;
      std::unordered_map<std::wstring, size_t> at;
      for (Batch& b : batches) {
        if (b.changes.empty()) continue;
        auto slot = at.emplace(b.file, files.size());
        if (slot.second) files.emplace_back(b.file, std::vector<winport::profile::Change>());
        auto& changes = files[slot.first->second].second;
        for (auto& c : b.changes) changes.push_back(std::move(c));
      }
      bool ok = true;
      for (auto& [file, changes] : files) {
        if (unicode_) FileUtils::CreateUnicodeFile(file);
        const bool file_ok = winport::profile::WriteChanges(file, changes);
        if (!file_ok) {
          QXLOG(kLogError, L"GameSettings", L"%u changes could not be written to %s, error %u",
                static_cast<unsigned>(changes.size()), file, static_cast<unsigned>(GetLastError()));
        }
        if (written_) written_(file, changes.size(), file_ok);
        ok = ok && file_ok;
      }
      unwritten_.fetch_sub(static_cast<int>(batches.size()));
      for (Batch& b : batches) {
        if (b.done && b.poster) b.poster->Post([done = std::move(b.done), ok] { done(ok); });
      }
      batches.clear();
    }
  }

  const bool unicode_;
  const std::function<void(const std::wstring&, size_t, bool)> written_;
  winport::Mutex mu_;
  winport::ConditionVariable cv_;
  std::vector<Batch> queue_ QX_GUARDED_BY(mu_);
  bool stop_ QX_GUARDED_BY(mu_) = false;
  std::atomic<int> unwritten_{0};
  std::thread thread_;  // last: it starts once the members above are made
};

// The file lies in the parent of the main path: "C:\QX\Main" leads to "C:\QX\GameSettings.ini".
// When the parser cannot open it, this object stays with the profile functions for its whole life,
// even after Create.
CGameSettings::CGameSettings()
    : file_path_(CommonUtils::GetQXMainPath() + L"\\..\\GameSettings.ini"), parser_open_(false) {
  parser_open_ = parser_.Open(file_path_);
}

CGameSettings::~CGameSettings() {
  FlushWrites();
  writer_.reset();
}

void CGameSettings::Create() { FileUtils::CreateUnicodeFile(file_path_); }

bool CGameSettings::WritingBehind() const { return deferring_ || (writer_ && writer_->Busy()); }

void CGameSettings::DeferWrites() {
  if (!parser_open_ && !profile_copy_) {
    // The profile way reads the file; while changes are on their way, a copy of it answers.
    profile_copy_ = std::make_unique<CIniParser>();
    profile_copy_->Open(file_path_);
  }
  if (parser_open_) parser_.SetWriteThrough(false);
  if (profile_copy_) profile_copy_->SetWriteThrough(false);
  deferring_ = true;
}

void CGameSettings::FlushWrites() {
  if (queued_.empty()) return;
  if (!writer_) writer_ = std::make_unique<IniWriter>(true);
  writer_->Hand(file_path_, std::move(queued_), nullptr, nullptr);
  queued_.clear();
}

void CGameSettings::EndDeferredWrites(std::function<void(bool ok)> written) {
  deferring_ = false;
  if (parser_open_) {
    parser_.SetWriteThrough(true);
    parser_.ShrinkToFit();  // a start's many writes grew it by doubling; it is kept for reading
  }
  if (!written) return FlushWrites();
  if (!writer_) writer_ = std::make_unique<IniWriter>(true);
  writer_->Hand(file_path_, std::move(queued_), winport::MessageLoop::ForCurrentThread().Poster(), std::move(written));
  queued_.clear();
}

CIniParser* CGameSettings::ReadCopy() {
  if (parser_open_) return &parser_;
  if (profile_copy_ && !WritingBehind()) profile_copy_.reset();  // the file holds every change now
  return profile_copy_.get();
}

bool CGameSettings::Defer(winport::profile::Change change) {
  // The copy refuses what the writers refuse (a line break in a name or value); the sections are
  // numbers.
  CIniParser* copy = parser_open_ ? &parser_ : profile_copy_.get();
  if (!copy) return false;
  // The file gets the change from the writer only, after those handed before.
  copy->SetWriteThrough(false);
  bool ok = true;
  if (change.key) {
    ok = copy->SetValue(change.section, *change.key, change.value ? *change.value : std::wstring());
  } else {
    copy->DeleteSection(change.section);
  }
  copy->SetWriteThrough(parser_open_ && !deferring_);
  if (!ok) return false;
  queued_.push_back(std::move(change));
  // Changes after the mode ended go on at once, behind those still on their way.
  if (!deferring_) FlushWrites();
  return true;
}

bool CGameSettings::WriteValue(unsigned int clientId, const wchar_t* key, const std::wstring& value) {
  const std::wstring section = SectionOf(clientId);
  if (WritingBehind()) {
    return Defer(winport::profile::Change{section, std::wstring(key), value});
  }
  FileUtils::CreateUnicodeFile(file_path_);
  if (parser_open_) return parser_.SetValue(section, key, value);
  return CommonUtils::WritePrivateProfileStringW(section.c_str(), key, value.c_str(), file_path_.c_str()) != 0;
}

std::wstring CGameSettings::ReadValue(unsigned int clientId, const wchar_t* key) {
  const std::wstring section = SectionOf(clientId);
  if (CIniParser* copy = ReadCopy()) return copy->GetValue(section, key, L"");
  return ReadProfile(section.c_str(), key, L"", file_path_, kValueChars);
}

bool CGameSettings::SaveGameInstallPath(unsigned int clientId, const std::wstring& path) {
  return WriteValue(clientId, L"InstallPath", path);
}

bool CGameSettings::SaveGameLastRunTime(unsigned int clientId, int time) {
  return WriteValue(clientId, L"LastRunTime", CodeConversion::i2t(time));
}

std::wstring CGameSettings::GetGameInstallPath(unsigned int clientId) { return ReadValue(clientId, L"InstallPath"); }

int CGameSettings::GetGameLastRunTime(unsigned int clientId) {
  return CodeConversion::t2i(ReadValue(clientId, L"LastRunTime"));
}

bool CGameSettings::DeleteGameSection(unsigned int clientId) {
  const std::wstring section = SectionOf(clientId);
  if (WritingBehind()) return Defer(winport::profile::Change{section, std::nullopt, std::nullopt});
  if (parser_open_) return parser_.DeleteSection(section);
  return CommonUtils::WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, file_path_.c_str()) != 0;
}

void CGameSettings::GetGameClientIdList(std::list<unsigned int>& ids) {
  ids.clear();
  std::vector<std::wstring> sections;
  if (CIniParser* copy = ReadCopy()) {
    copy->GetAllSection(sections);
  } else {
    std::vector<wchar_t> buf(kSectionListChars, L'\0');
    DWORD n = GetPrivateProfileSectionNamesW(buf.data(), kSectionListChars, file_path_.c_str());
    if (n >= kSectionListChars) n = kSectionListChars - 1;
    // NUL-ended names, one after the other.
    for (DWORD i = 0; i < n;) {
      std::wstring name(buf.data() + i);
      if (name.empty()) break;
      i += static_cast<DWORD>(name.size()) + 1;
      sections.push_back(std::move(name));
    }
  }
  for (const std::wstring& name : sections) {
    // Read in 64 bits so that a name of 2^31 or more gives its own id, not the 32-bit maximum.
    const unsigned int id = static_cast<unsigned int>(CodeConversion::t2i64(name));
    if (id != 0) ids.push_back(id);
  }
}

// ---- "GameTmpData.ini" ----

std::wstring TmpDataFilePath(const std::wstring& gameDir) {
  std::wstring path = CodeConversion::QxStrFormat(L"%s\\%s", gameDir, L"GameTmpData.ini");
  if (path.size() > kTmpDataPathChars) path.resize(kTmpDataPathChars);
  return path;
}

namespace {

// The temporary data changes made behind, by file, until their writer has written them; the
// getters answer from them first.
struct TmpDataBehind {
  using Changes = std::vector<std::pair<std::wstring, std::optional<std::wstring>>>;  // key, value
  std::atomic<bool> on{false};
  winport::Mutex mu;
  std::unordered_map<std::wstring, Changes> unwritten QX_GUARDED_BY(mu);
  std::atomic<size_t> files{0};  // unwritten.size(), readable without the lock
};

TmpDataBehind& Behind() {
  static TmpDataBehind behind;
  return behind;
}

// The writers of the temporary data files: a few, so that the syncs of many game folders overlap;
// a file always goes to the same one, which keeps its changes in order.
constexpr size_t kTmpDataWriters = 4;

IniWriter& TmpDataWriterAt(size_t index) {
  static TmpDataBehind& behind = Behind();  // made first, so it outlives the writers
  static std::unique_ptr<IniWriter> writers[kTmpDataWriters];
  static std::once_flag made;
  std::call_once(made, [] {
    for (auto& w : writers) {
      w = std::make_unique<IniWriter>(false, [](const std::wstring& written, size_t count, bool) {
        winport::MutexLock lock(behind.mu);
        auto it = behind.unwritten.find(written);
        if (it == behind.unwritten.end()) return;
        it->second.erase(it->second.begin(), it->second.begin() + std::min(count, it->second.size()));
        if (it->second.empty()) behind.unwritten.erase(it);
        behind.files.store(behind.unwritten.size());
      });
    }
  });
  return *writers[index % kTmpDataWriters];
}

IniWriter& TmpDataWriter(const std::wstring& file) { return TmpDataWriterAt(std::hash<std::wstring>()(file)); }

void WriteTmp(const std::wstring& gameDir, const wchar_t* key, const wchar_t* value) {
  const std::wstring file = TmpDataFilePath(gameDir);
  TmpDataBehind& behind = Behind();
  if (behind.on.load() || behind.files.load() > 0) {
    winport::MutexLock lock(behind.mu);
    // Behind while on, and after changes of the same file still on their way (kept in order).
    auto it = behind.unwritten.find(file);
    if (behind.on.load() || it != behind.unwritten.end()) {
      if (it == behind.unwritten.end()) it = behind.unwritten.emplace(file, TmpDataBehind::Changes()).first;
      std::optional<std::wstring> v = value ? std::optional<std::wstring>(value) : std::nullopt;
      it->second.emplace_back(key, v);
      behind.files.store(behind.unwritten.size());
      TmpDataWriter(file).Hand(file, {winport::profile::Change{kTmpSection, std::wstring(key), v}}, nullptr, nullptr);
      return;
    }
  }
  CommonUtils::WritePrivateProfileStringW(kTmpSection, key, value, file.c_str());
}

// The newest change of |key| still on its way to |file|, which the getters answer with; nullopt
// when there is none (a change that removes the key holds nullopt).
std::optional<std::optional<std::wstring>> PendingTmp(const std::wstring& file, std::wstring_view key) {
  TmpDataBehind& behind = Behind();
  if (behind.files.load() == 0) return std::nullopt;
  winport::MutexLock lock(behind.mu);
  auto it = behind.unwritten.find(file);
  if (it == behind.unwritten.end()) return std::nullopt;
  for (auto change = it->second.rbegin(); change != it->second.rend(); ++change) {
    if (change->first == key) return change->second;
  }
  return std::nullopt;
}

std::wstring ReadTmp(const std::wstring& gameDir, const wchar_t* key, const wchar_t* def) {
  const std::wstring file = TmpDataFilePath(gameDir);
  if (auto pending = PendingTmp(file, key)) return pending->value_or(def);
  return ReadProfile(kTmpSection, key, def, file, kValueChars);
}

// An absent key reads as "0" and so as false; text that converts to a nonzero number counts as
// true.
bool ReadTmpFlag(const std::wstring& gameDir, const wchar_t* key) {
  return CodeConversion::t2i(ReadTmp(gameDir, key, L"0")) != 0;
}

// Sizes are read in 64 bits, since a size such as 5368709120 bytes (5 GB) exceeds the 32-bit
// range.
long long ReadTmpInt64(const std::wstring& gameDir, const wchar_t* key) {
  return CodeConversion::t2i64(ReadTmp(gameDir, key, L""));
}

}  // namespace

void SetTmpDataWriteBehind(bool on) { Behind().on.store(on); }

void WhenTmpDataWritten(std::function<void()> done) {
  // Each writer answers once what it was handed before is written; the last answer runs |done|.
  auto left = std::make_shared<size_t>(kTmpDataWriters);
  auto poster = winport::MessageLoop::ForCurrentThread().Poster();
  for (size_t i = 0; i < kTmpDataWriters; ++i) {
    TmpDataWriterAt(i).Hand(std::wstring(), {}, poster, [left, done](bool) {
      if (--*left == 0 && done) done();
    });
  }
}

bool SetTmpDataResourceDone(const std::wstring& gameDir) {
  WriteTmp(gameDir, L"ResourceDone", L"1");
  return true;
}

bool SetTmpDataUpdatePaused(const std::wstring& gameDir, bool paused) {
  WriteTmp(gameDir, L"UpdatePaused", paused ? L"1" : L"0");
  return true;
}

// Writes "0" instead of removing the key; GetTmpDataResourcePaused answers false in either case.
bool SetTmpDataResourcePaused(const std::wstring& gameDir, bool paused) {
  WriteTmp(gameDir, L"ResourcePaused", paused ? L"1" : L"0");
  return true;
}

bool SetTmpDataResSize1(const std::wstring& gameDir, long long size) {
  WriteTmp(gameDir, L"ResSize1", CodeConversion::i642t(size).c_str());
  return true;
}

bool SetTmpDataResSize2(const std::wstring& gameDir, long long size) {
  WriteTmp(gameDir, L"ResSize2", CodeConversion::i642t(size).c_str());
  return true;
}

void DeleteTmpDataAutoUpdate(const std::wstring& gameDir) { WriteTmp(gameDir, L"AutoUpdate", nullptr); }

bool GetTmpDataResourceDone(const std::wstring& gameDir) { return ReadTmpFlag(gameDir, L"ResourceDone"); }
bool GetTmpDataResourcePaused(const std::wstring& gameDir) { return ReadTmpFlag(gameDir, L"ResourcePaused"); }
bool GetTmpDataPreDownload(const std::wstring& gameDir) { return ReadTmpFlag(gameDir, L"PreDownload"); }
std::wstring GetTmpDataCurrentPatch(const std::wstring& gameDir) { return ReadTmp(gameDir, L"CurrentPatch", L""); }
long long GetTmpDataPatchSize(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"PatchSize"); }
long long GetTmpDataResSize1(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"ResSize1"); }
long long GetTmpDataResSize2(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"ResSize2"); }
long long GetTmpDataComplete1(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"Complete1"); }
long long GetTmpDataComplete2(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"Complete2"); }
std::wstring GetTmpDataVersion(const std::wstring& gameDir) { return ReadTmp(gameDir, L"Version", L""); }
std::wstring GetTmpDataSilentPatchInstallVersion(const std::wstring& gameDir) {
  return ReadTmp(gameDir, L"SilentPatchInstallVersion", L"");
}

TmpDataResource GetTmpDataResource(const std::wstring& gameDir) {
  static const std::vector<std::wstring_view> kKeys = {L"ResourceDone", L"ResourcePaused", L"ResSize1", L"Complete1",
                                                       L"ResSize2",     L"Complete2",      L"PatchSize"};
  const std::wstring file = TmpDataFilePath(gameDir);
  std::vector<std::optional<std::wstring>> values = winport::profile::ReadValues(file, kTmpSection, kKeys, kValueChars);
  // The changes still on their way win, as in ReadTmp.
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (auto pending = PendingTmp(file, kKeys[i])) values[i] = std::move(*pending);
  }
  const auto flag = [&](size_t i) { return values[i] && CodeConversion::t2i(*values[i]) != 0; };
  const auto number = [&](size_t i) { return values[i] ? CodeConversion::t2i64(*values[i]) : 0; };
  TmpDataResource data;
  data.resource_done = flag(0);
  data.resource_paused = flag(1);
  data.res_size1 = number(2);
  data.complete1 = number(3);
  data.res_size2 = number(4);
  data.complete2 = number(5);
  data.patch_size = number(6);
  return data;
}
