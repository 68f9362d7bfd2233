// "qxtool lnk": read a shortcut's target, write a shortcut.
//
//   qxtool lnk read [--json] FILE
//   qxtool lnk create [--json] DIR NAME TARGET
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "JsonWriter.h"
#include "QXCommonLib/CommonUtils.h"
#include "winport/ShellLink.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kExitFailed = 3;

void HelpLnk(FILE* out) {
  std::fprintf(out,
               "usage: qxtool lnk read [--json] FILE\n"
               "       qxtool lnk create [--json] DIR NAME TARGET\n"
               "\n"
               "read    prints the target of the shortcut FILE as the shell link object reports it\n"
               "create  writes DIR\\NAME.lnk pointing at TARGET and prints the shortcut's path\n"
               "\n"
               "exit codes: 0 success, 3 the shortcut could not be read or written, 2 bad arguments\n");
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
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) && persist) {
    if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
      wchar_t buffer[MAX_PATH] = {};
      ok = link->GetPath(buffer, MAX_PATH, nullptr, 0) == S_OK;
      *target = buffer;
    }
    persist->Release();
  }
  link->Release();
  return ok;
}

int RunLnk(const std::vector<std::string>& given) {
  bool json = false;
  std::vector<std::string> args;
  for (const std::string& a : given) {
    if (a == "--json") {
      json = true;
    } else {
      args.push_back(a);
    }
  }
  if (args.size() == 2 && args[0] == "read") {
    std::wstring target;
    if (!ReadTarget(winport::text::Utf8ToWide(args[1]), &target)) {
      std::fprintf(stderr, "qxtool lnk: cannot read a shortcut target from %s\n", args[1].c_str());
      return kExitFailed;
    }
    Print(json, "target", target);
    return qxtool::kExitOk;
  }
  if (args.size() == 4 && args[0] == "create") {
    const std::wstring path = CommonUtils::CreateShortCut(
        winport::text::Utf8ToWide(args[1]), winport::text::Utf8ToWide(args[2]), winport::text::Utf8ToWide(args[3]));
    if (path.empty()) {
      std::fprintf(stderr, "qxtool lnk: cannot write the shortcut\n");
      return kExitFailed;
    }
    Print(json, "path", path);
    return qxtool::kExitOk;
  }
  HelpLnk(stderr);
  return qxtool::kExitUsage;
}

}  // namespace

QXTOOL_COMMAND(lnk, "read or write a shortcut", RunLnk, HelpLnk);
