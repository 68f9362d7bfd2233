// "qxtool updateini show DIR" and "qxtool version check|compare": a game directory's update
// configuration as the game center reads it, the three-part version rule and the version order.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "GameCenter/GameCenter.h"
#include "UpdateConfig/GameUpdateConfig.h"
#include "frame/Singleton.h"
#include "JsonWriter.h"
#include "QXCommonLib/CommonUtils.h"
#include "winport/Path.h"
#include "winport/TextCodec.h"

namespace {

// Serves two commands: one prints six settings from a game directory's update.ini, the other tests
// a version text or orders two versions. The library's own classes do the reading and parsing, so
// the answers match what the library would decide. The code around them checks the folder and file
// beforehand and explains refusals afterwards. The two version rules differ: Check wants three
// parts up to 65534, while Compare takes three or four parts up to 65535, so a text may pass one
// and fail the other.
std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

void PrintLine(const char* name, const std::wstring& value) {
  std::printf("%s: %s\n", name, winport::text::WideToUtf8(value).c_str());
}

void HelpUpdateIni(FILE* out) {
  std::fprintf(out,
               "usage: qxtool updateini show [--json] DIR\n"
               "\n"
               "Reads DIR's \"update.ini\" (DIR a Windows-form or native game directory) as the game center\n"
               "does and prints Version (\"\" when missing or invalid), ScriptVersion (\"0.0.0\" when missing or\n"
               "invalid), UpdateURL, HashURL2, DLServerUrl and DLServerCDNUrls (as stored, cut to their\n"
               "buffers). With --json one object with those members.\n\n");
  qxtool::PrintExitCodes(out, {0, 1, 2, 4});
  std::fprintf(out, "(4: DIR does not exist or holds no update.ini)\n");
}

int RunUpdateIni(const std::vector<std::string>& words) {
  qxtool::Args args;
  std::string error;
  if (!args.Parse(words, {}, &error)) return qxtool::UsageError("updateini", error);
  const std::vector<std::string>& op = args.Operands();
  // A missing subcommand and an unknown one get the same message, as "show" is the only choice.
  if (op.empty() || op[0] != "show") return qxtool::UsageError("updateini", "missing subcommand show");
  if (op.size() != 2) return qxtool::UsageError("updateini", "show takes one DIR");
  const std::wstring dir = W(op[1]);
  const std::string native_dir = winport::path::ToNative(dir);
  struct stat st {};
  // The order matters: an empty native path is never passed to stat, and st is looked at only
  // after stat has filled it.
  if (native_dir.empty() || stat(native_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return qxtool::Fail(qxtool::kExitNotFound, op[1] + ": no such folder");
  }
  const std::string file = op[1] + (op[1].find('\\') != std::string::npos ? "\\" : "/") + "update.ini";
  // Tested apart from the read below, so that an absent update.ini ends with the "not found" exit
  // code and an unreadable one with its own.
  if (stat(winport::path::ToNative(file).c_str(), &st) != 0) {
    return qxtool::Fail(qxtool::kExitNotFound, op[1] + ": holds no update.ini");
  }
  // Checked first, so that a FIFO or an oversized file is refused at once.
  std::string bytes;
  // The bytes are not used afterwards; the game center is given the directory and reads the
  // settings itself.
  if (!qxtool::ReadInput(file, &bytes)) return qxtool::kExitUnreadable;
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  // One table feeds both output forms, so names and order cannot drift apart. The names are the
  // labels to print and do not always resemble the getter: "DLServerUrl" comes from
  // GetResourceUrl. All six values are fetched before anything is printed.
  const struct {
    const char* name;
    std::wstring value;
  } fields[] = {
      {"Version", center.GetCurrentVersion(dir)},
      {"ScriptVersion", center.GetCurrentScriptVersion(dir)},
      {"UpdateURL", center.GetUpdateUrl(dir)},
      {"HashURL2", center.GetHashUrl(dir)},
      {"DLServerUrl", center.GetResourceUrl(dir)},
      {"DLServerCDNUrls", center.GetCDNResourceUrl(dir)},
  };
  if (args.Json()) {
    qxtool::JsonWriter w;
    w.BeginObject();
    for (const auto& f : fields) w.Member(f.name, f.value);
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    for (const auto& f : fields) PrintLine(f.name, f.value);
  }
  return qxtool::kExitOk;
}

void HelpVersion(FILE* out) {
  std::fprintf(out,
               "usage: qxtool version check [--json] TEXT\n"
               "       qxtool version compare [--json] A B\n"
               "\n"
               "check    whether TEXT is a valid three-part version: optional white space, three decimal\n"
               "         numbers from 0 to 65534 separated by single dots (a sign before a number and white\n"
               "         space after a dot are allowed), optional white space. With --json\n"
               "         {\"valid\": ..., \"numbers\": [...]}.\n"
               "compare  orders two dotted versions \"a.b.c[.d]\" (each part 0 to 65535) as the library's\n"
               "         directory checks and patch lists do, and prints -1 (A before B), 0 or 1. With\n"
               "         --json {\"order\": N, \"a\": \"0x...\", \"b\": \"0x...\"} (the 64-bit keys).\n"
               "Write \"--\" before a TEXT that starts with \"-\".\n\n");
  qxtool::PrintExitCodes(out, {0, 2, 3});
  std::fprintf(out, "(3: TEXT, A or B is not a valid version)\n");
}

// Whether |text| is a version that verstr2i64 turns into 0: only zeros, in three or four parts.
bool IsZeroVersion(const std::string& text) {
  // Lets through only zeros and dots; the loop below then has to check just the shape.
  if (text.empty() || text.find_first_not_of("0.") != std::string::npos) return false;
  int parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    // The part ends at the next dot or at the end of the text, and an end equal to its start means
    // an empty part. In "0..0" the second part starts at 2 and its dot is at 2, so the text is
    // refused; "0.0." fails in the same way at its end.
    if ((dot == std::string::npos ? text.size() : dot) == start) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 3 || parts == 4;
}

int Compare(const std::vector<std::string>& op, bool json) {
  if (op.size() != 3) return qxtool::UsageError("version", "compare takes two versions A B");
  const uint64_t a = CommonUtils::verstr2i64(op[1]);
  const uint64_t b = CommonUtils::verstr2i64(op[2]);
  for (int i = 1; i <= 2; ++i) {
    // A key of 0 is ambiguous: it is the key of a zero version and also the sign of a text that
    // could not be parsed. Only a text that IsZeroVersion accepts may keep it, so "0.0.0" is
    // compared and "abc" is refused. The index i is also the operand's place in op, where op[0] is
    // the subcommand.
    if ((i == 1 ? a : b) == 0 && !IsZeroVersion(op[i])) {
      return qxtool::Fail(qxtool::kExitInvalid, "\"" + op[i] + "\" is not a version \"a.b.c[.d]\" (parts 0 to 65535)");
    }
  }
  // The keys are compared and not subtracted: an unsigned 64-bit difference would wrap and not fit
  // an int.
  const int order = a < b ? -1 : (a > b ? 1 : 0);
  if (json) {
    // Each text needs 19 bytes: "0x", 16 digits and the closing NUL. The keys are written as JSON
    // strings because many readers hold numbers as doubles, which lose exactness above 2^53.
    char hex[2][24];
    std::snprintf(hex[0], sizeof hex[0], "0x%016llx", static_cast<unsigned long long>(a));
    std::snprintf(hex[1], sizeof hex[1], "0x%016llx", static_cast<unsigned long long>(b));
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("order", order);
    w.Member("a", W(hex[0]));
    w.Member("b", W(hex[1]));
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    std::printf("%d\n", order);
  }
  return qxtool::kExitOk;
}

// Why |text| is not a three-part version, in words.
std::string WhyNotAVersion(const std::string& text) {
  // Starts with one empty part, so that a text without dots counts as one part and "1.2." as
  // three, the last one empty.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '.') {
      parts.emplace_back();
    } else if (c != ' ' && c != '\t') {
      parts.back() += c;
    }
  }
  const std::string form = "a version is three numbers 0 to 65534 separated by dots, like 1.2.0";
  // The count is judged first, since the messages below speak of single parts: "1.2" gives "it has
  // 2 parts".
  if (parts.size() != 3) return "it has " + std::to_string(parts.size()) + (parts.size() == 1 ? " part" : " parts") + "; " + form;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    const std::string which = "part " + std::to_string(i + 1) + " (\"" + p + "\")";
    if (p.empty() || p.find_first_not_of("+0123456789") != std::string::npos) return which + " is not a number; " + form;
    if (p.size() > 5 || std::stol(p) > 65534) return which + " is above 65534; " + form;
  }
  // Reached when each part looked right once spaces and tabs were dropped. "1 2.0.0", for example,
  // is seen here as 12, 0 and 0, so the cause must lie in what was dropped or in a sign.
  return "it holds white space or a sign where the rule allows none; " + form;
}

int Check(const std::vector<std::string>& op, bool json) {
  if (op.size() != 2) return qxtool::UsageError("version", "check takes one TEXT");
  int major = 0, minor = 0, patch = 0;
  // This call alone decides validity; WhyNotAVersion is asked only after a refusal and just words
  // it. The three numbers are used only when it returned true.
  const bool valid = CGameUpdateConfig::ParseVersionText(W(op[1]), &major, &minor, &patch);
  if (json) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("valid", valid);
    // The array is written in both cases and stays empty for an invalid text, so a reader always
    // finds the member; "reason" is added only on refusal.
    w.Key("numbers");
    w.BeginArray();
    if (valid) {
      w.Int(major);
      w.Int(minor);
      w.Int(patch);
    }
    w.EndArray();
    if (!valid) w.Member("reason", winport::text::Utf8ToWide(WhyNotAVersion(op[1])));
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else if (valid) {
    std::printf("valid: %d.%d.%d\n", major, minor, patch);
  } else {
    std::printf("invalid: %s\n", WhyNotAVersion(op[1]).c_str());
  }
  // An invalid text is an answer and not a failed run: it was printed to standard output like a
  // valid one, and the exit code carries the verdict in both output modes.
  return valid ? qxtool::kExitOk : qxtool::kExitInvalid;
}

int RunVersion(const std::vector<std::string>& words) {
  qxtool::Args args;
  std::string error;
  if (!args.Parse(words, {}, &error)) return qxtool::UsageError("version", error);
  const std::vector<std::string>& op = args.Operands();
  if (op.empty()) return qxtool::UsageError("version", "missing subcommand (check or compare)");
  // Both handlers receive op with the subcommand still in front, so their counts are one higher
  // than the number of texts.
  if (op[0] == "check") return Check(op, args.Json());
  if (op[0] == "compare") return Compare(op, args.Json());
  return qxtool::UsageError("version", "unknown subcommand " + op[0]);
}

}  // namespace

QX_COMMAND(updateini, "show a game directory's update configuration", RunUpdateIni, HelpUpdateIni);
QX_COMMAND(version, "check a three-part version text, order two versions", RunVersion, HelpVersion);
