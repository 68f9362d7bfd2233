/*
 * Converts text between wide strings, which hold one code point per wchar_t, and bytes in UTF-8,
 * UTF-16LE or a numbered code page. The code page functions turn the number into a charset name,
 * pass UTF-8 and 1200 to the built-in converters and use iconv for the rest, falling back to UTF-8
 * when no descriptor can be opened. Descriptors are cached per thread and carry state between
 * calls, so they are reset before use. Malformed input does not stop a conversion: it becomes
 * U+FFFD, or '?' when iconv encodes.
 */
#include "winport/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "winport/Environment.h"

namespace winport {
namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogates (D800 to DFFF) are excluded because they only have meaning as halves of a UTF-16
// pair.
bool IsScalar(uint32_t cp) { return cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF); }

// Decodes one UTF-8 sequence at |s[i]|; advances |i| by the bytes it used (at least one).
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  uint32_t cp;
  // The smallest code point that needs this length, used to reject overlong forms: C0 80 decodes
  // to 0, below 0x80.
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte or an impossible lead byte; consuming it keeps the callers' loops
    // moving.
    ++i;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      i = j;  // a truncated sequence is one replacement; the next byte starts afresh
      return kReplacement;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  // The whole sequence is already consumed here, so ED A0 80 (the surrogate D800) yields one
  // replacement, not three.
  if (cp < min || !IsScalar(cp)) return kReplacement;
  return cp;
}


bool IsUtf8Name(const std::string& name) {
  std::string n;
  for (char c : name) {
    if (c != '-' && c != '_') n.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  }
  return n == "utf8";
}

// Page 0 takes its name from the environment and may turn out to be UTF-8, so callers test the
// returned name, not the number. Other pages are built from the number: 1252 gives "CP1252".
std::string IconvName(unsigned code_page) {
  switch (code_page) {
    case 0: return env::AnsiCodePage();
    case 65001: return "UTF-8";
    case 936: return "GBK";
    case 1200: return "UTF-16LE";
    default: return "CP" + std::to_string(code_page);
  }
}

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

iconv_t OpenIconv(const std::string& charset, bool to_wide) {
  // //TRANSLIT asks iconv to approximate characters the charset lacks; the plain name is tried
  // next in case the suffix is refused. Naming the byte order keeps a byte order mark out of the
  // UTF-32 side.
  iconv_t cd = to_wide ? iconv_open("UTF-32LE", charset.c_str()) : iconv_open((charset + "//TRANSLIT").c_str(), "UTF-32LE");
  if (cd == kNoIconv && !to_wide) cd = iconv_open(charset.c_str(), "UTF-32LE");
  return cd;
}

// Set when the thread's cache is destroyed; a plain flag, so it stays readable during exit.
thread_local bool t_iconv_gone = false;

// iconv descriptors are not thread-safe; each thread keeps its own, opened once per direction.
struct IconvCache {
  // Keyed by charset and direction (true means to wide). Failed opens are stored as kNoIconv too,
  // so an unknown charset is not looked up again on each call.
  std::map<std::pair<std::string, bool>, iconv_t> open;
  ~IconvCache() {
    for (auto& [key, cd] : open) {
      if (cd != kNoIconv) iconv_close(cd);
    }
    t_iconv_gone = true;
  }
  iconv_t Get(const std::string& charset, bool to_wide) {
    auto key = std::make_pair(charset, to_wide);
    auto it = open.find(key);
    if (it != open.end()) return it->second;
    iconv_t cd = OpenIconv(charset, to_wide);
    open.emplace(key, cd);
    return cd;
  }
};
thread_local IconvCache t_iconv;

// The descriptor for one conversion: the thread's cached one, or, once the thread's objects are
// destroyed (objects converting text while the process exits), one of its own.
class Iconv {
 public:
  Iconv(const std::string& charset, bool to_wide)
      : owned_(t_iconv_gone), cd_(owned_ ? OpenIconv(charset, to_wide) : t_iconv.Get(charset, to_wide)) {}
  ~Iconv() {
    if (owned_ && cd_ != kNoIconv) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  iconv_t get() const { return cd_; }

 private:
  // Must stay declared before cd_: members are initialised in declaration order, and cd_'s
  // initialiser reads it.
  bool owned_;
  iconv_t cd_;
};

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(DecodeUtf8(utf8, i)));
  }
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    uint32_t cp = static_cast<uint32_t>(w);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out;
}

std::wstring Utf16LeToWide(std::string_view bytes) {
  std::wstring out;
  // An odd trailing byte is ignored.
  size_t units = bytes.size() / 2;
  out.reserve(units);
  auto unit = [&](size_t k) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  for (size_t k = 0; k < units; ++k) {
    uint16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      uint16_t low = unit(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        ++k;
        continue;
      }
    }
    // A surrogate without its partner. After an unpaired high one, the following unit is examined
    // on its own in the next round.
    out.push_back(static_cast<wchar_t>((u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u));
  }
  return out;
}

std::string WideToUtf16Le(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  auto put = [&](uint16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (wchar_t w : wide) {
    uint32_t cp = static_cast<uint32_t>(w);
    if (!IsScalar(cp)) cp = kReplacement;
    if (cp >= 0x10000) {
      // The reverse split: 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200
      // give D83D DE00.
      cp -= 0x10000;
      put(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      put(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<uint16_t>(cp));
    }
  }
  return out;
}

std::wstring CodePageToWide(std::string_view bytes, unsigned code_page) {
  std::string name = IconvName(code_page);
  if (IsUtf8Name(name)) return Utf8ToWide(bytes);
  if (code_page == 1200) return Utf16LeToWide(bytes);
  Iconv conv(name, true);
  iconv_t cd = conv.get();
  if (cd == kNoIconv) return Utf8ToWide(bytes);
  // The cached descriptor may still hold state from an earlier conversion.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::wstring out;
  out.reserve(bytes.size());
  std::vector<char> buf(4096);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = buf.data();
    size_t o_left = buf.size();
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    size_t produced = (buf.size() - o_left) / 4;
    for (size_t k = 0; k < produced; ++k) {
      uint32_t cp;
      std::memcpy(&cp, buf.data() + 4 * k, 4);
      out.push_back(static_cast<wchar_t>(cp));
    }
    if (r == static_cast<size_t>(-1)) {
      // The buffer is full after 1024 code points; iconv has already advanced in and in_left, so
      // the loop resumes where it stopped.
      if (errno == E2BIG) continue;
      // An invalid or truncated sequence: one replacement, then go on with the next byte.
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string WideToCodePage(std::wstring_view wide, unsigned code_page) {
  std::string name = IconvName(code_page);
  if (IsUtf8Name(name)) return WideToUtf8(wide);
  if (code_page == 1200) return WideToUtf16Le(wide);
  Iconv conv(name, false);
  iconv_t cd = conv.get();
  if (cd == kNoIconv) return WideToUtf8(wide);
  std::string out;
  out.reserve(wide.size() * 2);
  char buf[4096];
  // Converting one character at a time confines a failure to a single '?' and lets the rest of the
  // text go on.
  for (wchar_t w : wide) {
    uint32_t cp = static_cast<uint32_t>(w);
    if (!IsScalar(cp)) cp = '?';
    char* in = reinterpret_cast<char*>(&cp);
    size_t in_left = 4;
    char* o = buf;
    size_t o_left = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    if (r == static_cast<size_t>(-1) || in_left != 0) {
      // Whatever iconv wrote to buf for this character is dropped, since only the success path
      // appends it.
      out.push_back('?');
      continue;
    }
    // Flush any shift state.
    iconv(cd, nullptr, nullptr, &o, &o_left);
    out.append(buf, sizeof buf - o_left);
  }
  return out;
}

// For example, U+20AC splits into 2, 0x02 and 0x2C, written as E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (!IsScalar(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t start = i;
    uint32_t cp = DecodeUtf8(bytes, i);
    // DecodeUtf8 returns U+FFFD both for errors and for the real character, so the bytes consumed
    // tell them apart. Three bytes led by EF can only be the literal: a truncated sequence
    // consumes fewer, and a surrogate such as ED A0 80 has another lead byte.
    if (cp == kReplacement) {
      // A literal U+FFFD (EF BF BD) is valid.
      if (!(i - start == 3 && static_cast<unsigned char>(bytes[start]) == 0xEF)) return false;
    }
  }
  return true;
}

}  // namespace text
}  // namespace winport
