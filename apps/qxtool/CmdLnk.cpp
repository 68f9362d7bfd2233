// "qxtool lnk": read a shortcut's target, write a shortcut.
//
//   qxtool lnk read [--json] FILE
//   qxtool lnk create [--json] DIR NAME TARGET
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "JsonWriter.h"
#include "QXCommonLib/CommonUtils.h"
#include "winport/Path.h"
#include "winport/ShellLink.h"
#include "winport/TextCodec.h"

namespace {

// Reads a shortcut's target through the shell link object and writes shortcuts through
// CommonUtils::CreateShortCut. RunLnk checks the operand count and passes control to Read or
// Create. Each tests its file or folder before the shortcut code touches it, so that common
// mistakes get their own message and exit code. The one resulting path goes to Print, which writes
// it as a plain line or as a JSON object with one member.
void HelpLnk(FILE* out) {
  std::fprintf(out,
               "usage: qxtool lnk read [--json] FILE\n"
               "       qxtool lnk create [--json] DIR NAME TARGET\n"
               "\n"
               "read    prints the target of the shortcut FILE as the shell link object reports it\n"
               "create  writes DIR\\NAME.lnk pointing at TARGET and prints the shortcut's path; DIR must\n"
               "        exist (it is never created) and NAME is a plain file name\n\n");
  qxtool::PrintExitCodes(out, {0, 1, 2, 3, 4, 5});
  std::fprintf(out, "(3: FILE is not a shortcut; 4: DIR does not exist; 5: the shortcut could not be written)\n");
}

void Print(bool json, const char* name, const std::wstring& value) {
  if (json) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member(name, value);
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    std::printf("%s\n", winport::text::WideToUtf8(value).c_str());
  }
}

// The target through the shell link object, as the shortcut search reads it.
bool ReadTarget(const std::wstring& file, std::wstring* target) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      !link) {
    return false;
  }
  bool ok = false;
  IPersistFile* persist = nullptr;
  // Both pointers are interfaces of the same object: what Load reads through IPersistFile is what
  // GetPath then reports through IShellLinkW.
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) && persist) {
    if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
      // Zero-filled, so the copy into *target is a proper string even if GetPath writes nothing.
      wchar_t buffer[MAX_PATH] = {};
      // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE also counts as success
      // there although no path was obtained.
      ok = link->GetPath(buffer, MAX_PATH, nullptr, 0) == S_OK;
      *target = buffer;
    }
    // QueryInterface added a reference of its own, so this pointer is released separately from
    // link, and only when it was obtained.
    persist->Release();
  }
  link->Release();
  return ok;
}

int Read(const std::string& file, bool json) {
  // Checked first: a FIFO, a device, a folder or an oversized file is refused without waiting.
  qxtool::InputFile input;
  if (!input.Open(file)) return qxtool::kExitUnreadable;
  std::wstring target;
  // The object is loaded from input.path(), while messages use input.name().
  if (!ReadTarget(winport::text::Utf8ToWide(input.path()), &target)) {
    return qxtool::Fail(qxtool::kExitInvalid, input.name() + ": not a shortcut, or its target cannot be read");
  }
  Print(json, "target", target);
  return qxtool::kExitOk;
}

int Create(const std::string& dir, const std::string& name, const std::string& target, bool json) {
  // NAME becomes part of a path below DIR, so a separator would lead into another folder:
  // "sub/Star" is refused.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos) {
    return qxtool::UsageError("lnk", "NAME must be a plain file name, not \"" + name + "\"");
  }
  if (target.empty()) return qxtool::UsageError("lnk", "TARGET is empty");
  const std::string native_dir = winport::path::ToNative(dir);
  struct stat st {};
  // Tested before stat, which would report an empty path as a missing file and hide the real
  // cause, the unmapped drive.
  if (native_dir.empty()) return qxtool::Fail(qxtool::kExitNotFound, dir + ": its drive is not mapped");
  if (stat(native_dir.c_str(), &st) != 0) {
    return qxtool::Fail(qxtool::kExitNotFound,
                        dir + ": " + std::strerror(errno) + " (lnk create does not create folders)");
  }
  // Here stat succeeded, so errno holds no cause and the message is fixed.
  if (!S_ISDIR(st.st_mode)) return qxtool::Fail(qxtool::kExitNotFound, dir + ": not a folder");
  // Cleared so that a value found after a failure was set during this call and is not left over
  // from an earlier one. If it is still 0, the message says "unknown cause".
  errno = 0;
  const std::wstring path = CommonUtils::CreateShortCut(winport::text::Utf8ToWide(dir),
                                                        winport::text::Utf8ToWide(name),
                                                        winport::text::Utf8ToWide(target));
  if (path.empty()) {
    // Saved first, since building the message may change errno.
    const int cause = errno;
    std::string shown = dir;
    while (!shown.empty() && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
    // Trailing separators were removed above, so exactly one is added: DIR "C:\Games\" with NAME
    // "Star" shows "C:\Games\Star.lnk", and DIR "/" shows "/Star.lnk".
    shown += (dir.find('\\') != std::string::npos ? "\\" : "/") + name + ".lnk";
    return qxtool::Fail(qxtool::kExitWriteFailed,
                        shown + ": cannot write the shortcut: " + (cause ? std::strerror(cause) : "unknown cause"));
  }
  // The shortcut's path in the form DIR was given in: a folder of this system gives a path of this
  // system ("/games/Star Saga.lnk"), a Windows form ("C:\\Games") the Windows form.
  const std::string native_path = winport::path::ToNative(path);
  // Without a native form the path is printed as CreateShortCut returned it, even if DIR was
  // native.
  if (dir.find('\\') == std::string::npos && !native_path.empty()) {
    Print(json, "path", winport::text::Utf8ToWide(native_path));
  } else {
    Print(json, "path", path);
  }
  return qxtool::kExitOk;
}

int RunLnk(const std::vector<std::string>& words) {
  qxtool::Args args;
  std::string error;
  if (!args.Parse(words, {}, &error)) return qxtool::UsageError("lnk", error);
  const std::vector<std::string>& op = args.Operands();
  if (op.empty()) return qxtool::UsageError("lnk", "missing subcommand (read or create)");
  if (op[0] == "read") {
    // The count includes the subcommand: two words for read, four for create.
    if (op.size() != 2) return qxtool::UsageError("lnk", "read takes one FILE");
    return Read(op[1], args.Json());
  }
  if (op[0] == "create") {
    if (op.size() != 4) return qxtool::UsageError("lnk", "create takes DIR NAME TARGET");
    return Create(op[1], op[2], op[3], args.Json());
  }
  return qxtool::UsageError("lnk", "unknown subcommand " + op[0]);
}

}  // namespace

QX_COMMAND(lnk, "read or write a shortcut", RunLnk, HelpLnk);
