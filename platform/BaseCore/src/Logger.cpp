#include "BaseCore/Logger.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "BaseCore/CodeConversion.h"
#include "winport/Clock.h"
#include "winport/Environment.h"
#include "winport/TextCodec.h"
#include "winport/Sync.h"

namespace {

void MakeDirs(const std::string& dir) {
  std::string cur;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      cur = dir.substr(0, i);
      mkdir(cur.c_str(), 0700);
    }
  }
}

std::string ReadProcessName() {
  char buf[256];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "qx";
  buf[n] = 0;
  const char* slash = std::strrchr(buf, '/');
  return slash ? slash + 1 : buf;
}

// The executable's name never changes while the process runs (exec starts a new image).
const std::string& ProcessName() {
  static const std::string name = ReadProcessName();
  return name;
}

// The head of a line: local time to the millisecond, process id, thread id and level. The date
// part is formatted once a second per thread and the thread id asked for once per thread, since
// a busy logger writes many lines a second. A forked child asks again: its thread id is new.
void AppendHead(std::string& out, int level) {
  thread_local pid_t tid_pid = -1;
  thread_local long tid = 0;
  const pid_t pid = getpid();
  if (pid != tid_pid) {
    tid = static_cast<long>(syscall(SYS_gettid));
    tid_pid = pid;
  }
  thread_local time_t cached_second = -1;
  thread_local char date[32];
  thread_local size_t date_len = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != cached_second) {
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    int n = std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    date_len = n > 0 ? static_cast<size_t>(n) : 0;
    cached_second = ts.tv_sec;
  }
  out.append(date, date_len);
  char tail[64];
  int n = std::snprintf(tail, sizeof tail, "%03ld %d %ld %s ", ts.tv_nsec / 1000000, static_cast<int>(pid),
                        tid, level >= 2 ? "ERROR" : "INFO");
  if (n > 0) out.append(tail, static_cast<size_t>(n));
}

// The secrets masked in every line; g_has_secrets lets lines skip the lock while there are none.
winport::Mutex g_secrets_mu;
std::deque<std::wstring>& Secrets() {
  static auto* secrets = new std::deque<std::wstring>();  // never destroyed: lines may come late
  return *secrets;
}
std::atomic<bool> g_has_secrets{false};

void MaskSecrets(std::wstring& text) {
  if (!g_has_secrets.load(std::memory_order_acquire)) return;
  winport::MutexLock lock(g_secrets_mu);
  for (const std::wstring& secret : Secrets()) {
    for (size_t at = text.find(secret); at != std::wstring::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), L"***");
    }
  }
}

}  // namespace

void AddLogSecret(const std::wstring& secret) {
  if (secret.size() < 4) return;
  winport::MutexLock lock(g_secrets_mu);
  auto& secrets = Secrets();
  if (std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) return;
  if (secrets.size() >= kMaxLogSecrets) secrets.pop_front();
  secrets.push_back(secret);
  g_has_secrets.store(true, std::memory_order_release);
}

void RemoveLogSecret(const std::wstring& secret) {
  winport::MutexLock lock(g_secrets_mu);
  auto& secrets = Secrets();
  secrets.erase(std::remove(secrets.begin(), secrets.end(), secret), secrets.end());
  g_has_secrets.store(!secrets.empty(), std::memory_order_release);
}

LoggerBase::LoggerBase(const char* suffix, bool enabled, bool console)
    : suffix_(suffix), console_(console), copied_when_off_(!console && std::strcmp(suffix, ".log") == 0),
      enabled_(enabled) {}

LoggerBase::~LoggerBase() {
  // Static objects destroyed after the loggers at unload (the configuration databases flush
  // their queue there) may still log: switching off first makes such a line return at the flag
  // test without touching the members this destructor tears down.
  enabled_.store(false);
  observed_.store(false);
  winport::MutexLock lock(mu_);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void LoggerBase::SetObserver(Observer observer) {
  winport::MutexLock lock(mu_);
  observer_ = std::move(observer);
  observed_.store(static_cast<bool>(observer_));
}

std::string LoggerBase::FilePath() const {
  if (console_) return std::string();
  return winport::env::LogDir() + "/" + ProcessName() + suffix_;
}

void LoggerBase::Log(int level, int line, const wchar_t* unit, const wchar_t* format, const CQXOBJ& a1,
                     const CQXOBJ& a2, const CQXOBJ& a3, const CQXOBJ& a4, const CQXOBJ& a5, const CQXOBJ& a6,
                     const CQXOBJ& a7, const CQXOBJ& a8, const CQXOBJ& a9) {
  bool on = enabled_.load(std::memory_order_relaxed);
  bool observed = observed_.load(std::memory_order_relaxed);
  const bool to_stderr = !console_ && (on || copied_when_off_) && IsLogCopiedToStderr();
  if (!on && !observed && !to_stderr) return;
  std::wstring text = CodeConversion::QxStrFormat(format, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  MaskSecrets(text);
  std::wstring unit_text = unit ? unit : L"";
  if (observed) {
    Observer copy;
    {
      winport::MutexLock lock(mu_);
      copy = observer_;
    }
    if (copy) copy(level, unit_text, line, text);
  }
  if (to_stderr) CopyLogLineToStderr(level, !copied_when_off_, unit_text, line, text);
  if (!on) return;
  std::vector<Summary> due;
  const bool admitted = Admit(FoldKey(unit_text, line), level, text.size(), &due);
  for (const Summary& s : due) {
    const std::wstring& from = s.source.first;
    const int from_line = s.source.second;
    WriteLine(s.level, from, from_line,
              std::to_wstring(s.count) + L" similar lines from " + from + L":" + std::to_wstring(from_line) +
                  L" suppressed");
  }
  if (admitted) WriteLine(level, unit_text, line, text);
}

bool LoggerBase::Admit(const FoldKey& source, int level, size_t bytes, std::vector<Summary>* summaries) {
  const uint64_t now = winport::NowMs();
  // A second is over when a full second has passed, or when the clock went back (a test's clock).
  auto over = [now](uint64_t since) { return now < since || now - since >= 1000; };
  winport::MutexLock lock(fold_mu_);
  if (folded_ > 0 && (now >= next_summary_ms_ || now + 1000 < next_summary_ms_)) {
    next_summary_ms_ = UINT64_MAX;
    for (auto& [key, fold] : folds_) {
      if (fold.suppressed == 0) continue;
      if (over(fold.since_ms)) {
        summaries->push_back(Summary{key, fold.level, fold.suppressed});
        fold.suppressed = 0;
        --folded_;
      } else {
        next_summary_ms_ = std::min(next_summary_ms_, fold.since_ms + 1000);
      }
    }
  }
  auto it = folds_.find(source);
  if (it == folds_.end()) {
    if (folds_.size() >= kMaxFoldSources) {
      for (auto f = folds_.begin(); f != folds_.end();) {
        f = f->second.suppressed == 0 && over(f->second.since_ms) ? folds_.erase(f) : std::next(f);
      }
      // Still full: every source is busy this second; the line is written unfolded.
      if (folds_.size() >= kMaxFoldSources) return true;
    }
    it = folds_.emplace(source, Fold{}).first;
    it->second.since_ms = now;
  } else if (over(it->second.since_ms)) {
    it->second = Fold{};
    it->second.since_ms = now;
  }
  Fold& fold = it->second;
  // The first line of a second is written whatever its length.
  if (fold.lines == 0 || (fold.lines < kFoldLines && fold.bytes + bytes <= kFoldBytes)) {
    ++fold.lines;
    fold.bytes += bytes;
    return true;
  }
  if (fold.suppressed++ == 0) {
    fold.level = level;
    if (folded_++ == 0) next_summary_ms_ = UINT64_MAX;
    next_summary_ms_ = std::min(next_summary_ms_, fold.since_ms + 1000);
  }
  return false;
}

void LoggerBase::WriteLine(int level, const std::wstring& unit, int line, const std::wstring& text) {
  std::string out;
  out.reserve(64 + unit.size() + text.size() * 3);
  AppendHead(out, level);
  out += winport::text::WideToUtf8(unit);
  out += ":" + std::to_string(line) + " ";
  out += winport::text::WideToUtf8(text);
  out += "\n";
  Write(out);
}

void LoggerBase::Write(const std::string& line) {
  if (console_) {
    ssize_t n = write(2, line.data(), line.size());
    (void)n;
    return;
  }
  winport::MutexLock lock(mu_);
  std::string want = FilePath();
  if (fd_ >= 0 && want != path_) {  // the log directory setting changed
    close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) {
    path_ = want;
    MakeDirs(winport::env::LogDir());
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    struct stat st;
    written_ = fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  if (written_ + line.size() > max_bytes_.load() && written_ > 0) {
    close(fd_);
    std::string old = path_ + ".1";
    rename(path_.c_str(), old.c_str());
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0600);
    written_ = 0;
    if (fd_ < 0) return;
  }
  ssize_t n = write(fd_, line.data(), line.size());
  if (n > 0) written_ += static_cast<uint64_t>(n);
}
