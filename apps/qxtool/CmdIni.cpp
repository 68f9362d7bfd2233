// "qxtool ini": read and change one INI file through the private-profile functions, as the
// library reads and writes "GameSettings.ini", "GameTmpData.ini" and the other settings files.
//
//   qxtool ini get [--json] FILE SECTION [KEY]
//   qxtool ini set [--json] FILE SECTION KEY VALUE
//   qxtool ini delete [--json] FILE SECTION [KEY]
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Command.h"
#include "JsonWriter.h"
#include "winport/IniDocument.h"
#include "winport/Path.h"
#include "winport/Profile.h"
#include "winport/TextCodec.h"

namespace {

// Looks up, changes or removes one name of an INI file, with the first operand choosing the
// subcommand. Text comes in as UTF-8, is widened for the profile calls and narrowed again for
// printing. Reads pass through GetValue, whose section and key lists SplitList cuts into names.
// Get and Delete ask HasSection first, so a missing name ends in NotFound and not in an empty
// answer. Set and Delete test the file, then share Write, where a null value or a null key stands
// for removal.
std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

void HelpIni(FILE* out) {
  std::fprintf(out,
               "usage: qxtool ini get [--json] FILE SECTION [KEY]\n"
               "       qxtool ini set [--json] FILE SECTION KEY VALUE\n"
               "       qxtool ini delete [--json] FILE SECTION [KEY]\n"
               "\n"
               "FILE is a Windows-form or native path (\"-\" for standard input with get), read and\n"
               "written by the private-profile rules: names match without regard to case, the first\n"
               "section and key of a name win, a write keeps every other line and the file's encoding.\n"
               "get     prints the value of KEY (with --json {\"value\": ...}), or without KEY the key\n"
               "        names of SECTION, one a line (with --json {\"keys\": [...]})\n"
               "set     sets KEY to VALUE, adding the key, the section or the file when missing\n"
               "delete  removes KEY, or without KEY the whole SECTION\n\n");
  qxtool::PrintExitCodes(out, {0, 1, 2, 4, 5});
  std::fprintf(out, "(1: FILE cannot be read; 4: no such SECTION or KEY; 5: FILE could not be written)\n");
}

// The cause of a failed profile call, from its last error.
std::string Cause(DWORD error) {
  // The texts are worded for a profile write: 8 and 87, for instance, have wider meanings in the
  // system than the ones given here. Do not reuse them for other calls. A code without a case
  // still reaches the user as its number.
  switch (error) {
    case 2: return "the file does not exist";
    case 3: return "the folder does not exist or its drive is not mapped: make the folder, or map the drive (QX_DRIVES_DIR)";
    case 5:
      return "access denied: this user may not write the file, or its folder (a write replaces the file, which needs "
             "the folder's write right), or it is not a file";
    case 8: return "the file is larger than 64 MiB";
    case 32: return "the file is in use";
    case 87: return "a name or value holds a line break";
    case 112: return "the disk is full";
    case 206: return "the name is too long";
  }
  return "error " + std::to_string(error);
}

// The value of |key| (a null key: the key names, a null section: the section names), and
// whether it is there: two reads with different defaults tell a missing key from a value.
bool GetValue(const std::wstring& file, const wchar_t* section, const wchar_t* key, std::wstring* value) {
  // The two defaults differ in their last letter. A stored value comes back the same from both
  // reads, so it can equal one default at most; only a missing key returns each default in turn.
  const wchar_t* const defaults[] = {L"\x01qxtool-missing-a", L"\x01qxtool-missing-b"};
  std::wstring got[2];
  for (int i = 0; i < 2; ++i) {
    // The first pass accepts up to 4093 characters; 4094 or more (n + 2 >= 4096) may have been
    // cut, so the size doubles to 8192, and so on. At 67108864 characters the result is taken as
    // it is, which bounds the loop.
    for (DWORD size = 4096;; size *= 2) {
      std::vector<wchar_t> buffer(size, L'\0');
      const DWORD n = GetPrivateProfileStringW(section, key, defaults[i], buffer.data(), size, file.c_str());
      // A value cut to size-1 (size-2 for a list) may be longer: read again in a larger buffer.
      if (n + 2 < size || size >= (64u << 20)) {
        // The length is given explicitly because a list holds NUL characters between its names;
        // assigning from the bare pointer would keep the first name only.
        got[i].assign(buffer.data(), n);
        break;
      }
    }
    if (key == nullptr) break;  // lists ignore the default
  }
  // A list request never fails here: an empty list also returns true, and the caller has to judge
  // it. When a key is missing, *value is left untouched.
  if (key != nullptr && got[0] == defaults[0] && got[1] == defaults[1]) return false;
  *value = got[0];
  return true;
}

// Cuts a list in which a NUL ends each name; an empty name ends the list. For "a", NUL, "bc", NUL
// the start moves from 0 to 2 to 5, which is the size, and gives "a" and "bc". A last name without
// its NUL is still taken.
std::vector<std::wstring> SplitList(const std::wstring& list) {
  std::vector<std::wstring> names;
  size_t start = 0;
  while (start < list.size() && list[start] != L'\0') {
    const size_t end = list.find(L'\0', start);
    names.push_back(list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return names;
}

bool HasSection(const std::wstring& file, const std::wstring& section) {
  std::wstring list;
  // Null section and null key ask for the section names. The result needs no test, since a list
  // read returns true even when it found nothing, and the loop then has no names to match.
  GetValue(file, nullptr, nullptr, &list);
  for (const std::wstring& name : SplitList(list)) {
    // Both sides are folded so that this check agrees with the profile calls, which ignore case:
    // "[Setting]" is found when the user asks for "setting".
    if (winport::ini::FoldCase(name) == winport::ini::FoldCase(section)) return true;
  }
  return false;
}

// A null key selects the message about the section. Callers return the result directly as their
// exit code.
int NotFound(const std::string& file, const std::string& section, const std::string* key) {
  if (key) return qxtool::Fail(qxtool::kExitNotFound, file + ": no key \"" + *key + "\" in [" + section + "]");
  return qxtool::Fail(qxtool::kExitNotFound, file + ": no section [" + section + "]");
}

int Get(const std::vector<std::string>& op, bool json) {
  // op[0] is the subcommand itself, so three words mean a key listing and four mean one value.
  if (op.size() < 3 || op.size() > 4) return qxtool::UsageError("ini", "get takes FILE SECTION [KEY]");
  qxtool::InputFile input;
  if (!input.Open(op[1])) return qxtool::kExitUnreadable;
  const std::wstring file = W(input.path()), section = W(op[2]);
  // Tested before any key is read, because a missing section and a section without keys would both
  // give an empty key list.
  if (!HasSection(file, section)) return NotFound(input.name(), op[2], nullptr);
  // Filled in both modes but printed only with --json, at the end. The early return below happens
  // before any output, so a failed lookup leaves no partial object.
  qxtool::JsonWriter w;
  w.BeginObject();
  if (op.size() == 4) {
    std::wstring value;
    if (!GetValue(file, section.c_str(), W(op[3]).c_str(), &value)) return NotFound(input.name(), op[2], &op[3]);
    w.Member("value", value);
    if (!json) std::printf("%s\n", winport::text::WideToUtf8(value).c_str());
  } else {
    std::wstring list;
    GetValue(file, section.c_str(), nullptr, &list);
    const std::vector<std::wstring> keys = SplitList(list);
    w.Member("keys", keys);
    if (!json) {
      for (const std::wstring& k : keys) std::printf("%s\n", winport::text::WideToUtf8(k).c_str());
    }
  }
  w.EndObject();
  if (json) std::printf("%s\n", w.str().c_str());
  return qxtool::kExitOk;
}

// An existing FILE must be a readable regular file within the size limit; a missing one is
// created by the write.
bool CheckWritable(const std::string& path) {
  struct stat st {};
  const std::string native = winport::path::ToNative(path);
  // Every stat failure passes, not just a missing file, because the error code of the write names
  // the cause more closely.
  if (native.empty() || stat(native.c_str(), &st) != 0) return true;  // the write reports it
  std::string bytes;
  // The content is read only to learn whether it can be; the bytes are dropped.
  return qxtool::ReadInput(path, &bytes);
}

int Write(const std::string& path, const wchar_t* section, const wchar_t* key, const wchar_t* value, bool json,
          const char* done) {
  if (!WritePrivateProfileStringW(section, key, value, W(path).c_str())) {
    // The last error must be fetched before another system call can replace it.
    return qxtool::Fail(qxtool::kExitWriteFailed, path + ": cannot write: " + Cause(GetLastError()));
  }
  if (json) {
    // The word goes into the JSON text without escaping, so callers must pass plain words such as
    // "set" or "deleted".
    std::printf("{\"done\":\"%s\"}\n", done);
  }
  return qxtool::kExitOk;
}

int Set(const std::vector<std::string>& op, bool json) {
  if (op.size() != 5) return qxtool::UsageError("ini", "set takes FILE SECTION KEY VALUE");
  if (op[1] == "-") return qxtool::UsageError("ini", "set writes a file, not standard input");
  if (!CheckWritable(op[1])) return qxtool::kExitUnreadable;
  // The temporary wide strings live until the call returns, so their pointers stay valid inside
  // Write. An empty VALUE arrives as an empty string and not as null, so it does not ask for the
  // key's removal.
  return Write(op[1], W(op[2]).c_str(), W(op[3]).c_str(), W(op[4]).c_str(), json, "set");
}

int Delete(const std::vector<std::string>& op, bool json) {
  if (op.size() < 3 || op.size() > 4) return qxtool::UsageError("ini", "delete takes FILE SECTION [KEY]");
  if (op[1] == "-") return qxtool::UsageError("ini", "delete writes a file, not standard input");
  std::string bytes;
  // There is no exception for a missing file as in Set: with no file there is nothing to delete.
  if (!qxtool::ReadInput(op[1], &bytes)) return qxtool::kExitUnreadable;
  const std::wstring file = W(op[1]), section = W(op[2]);
  // Write can only report success or a failed write, so missing names have to be found out before
  // it is called.
  if (!HasSection(file, section)) return NotFound(op[1], op[2], nullptr);
  // A null key together with a null value removes the section with all its keys.
  if (op.size() == 3) return Write(op[1], section.c_str(), nullptr, nullptr, json, "deleted");
  std::wstring value;
  const std::wstring key = W(op[3]);
  // Only the presence of the key matters here; the value is not used.
  if (!GetValue(file, section.c_str(), key.c_str(), &value)) return NotFound(op[1], op[2], &op[3]);
  return Write(op[1], section.c_str(), key.c_str(), nullptr, json, "deleted");
}

int RunIni(const std::vector<std::string>& words) {
  qxtool::Args args;
  std::string error;
  if (!args.Parse(words, {}, &error)) return qxtool::UsageError("ini", error);
  const std::vector<std::string>& op = args.Operands();
  if (op.empty()) return qxtool::UsageError("ini", "missing subcommand (get, set or delete)");
  if (op[0] == "get") return Get(op, args.Json());
  if (op[0] == "set") return Set(op, args.Json());
  if (op[0] == "delete") return Delete(op, args.Json());
  return qxtool::UsageError("ini", "unknown subcommand " + op[0]);
}

}  // namespace

QX_COMMAND(ini, "read, set or delete a key of an INI file", RunIni, HelpIni);
