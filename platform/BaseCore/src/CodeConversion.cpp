/*
 * Turns a format and a list of CQXOBJ values into text, and parses, splits and converts text.
 * QxStrFormat and QxStrFormatA both end in FormatArgs, which walks the format once, gathers each
 * placeholder's options in a Placeholder and draws arguments in order as it meets them. Numbers
 * then pass through FormatNumber, which hands its digits to Pad, while texts and characters go to
 * Pad directly. The CQXOBJ accessors settle any mismatch between a placeholder and its argument's
 * kind, and ParseSigned is the number reader they share with t2i and t2i64. No state is kept
 * between calls.
 */
#include "BaseCore/CodeConversion.h"

#include <climits>
#include <cwctype>

#include "winport/TextCodec.h"

namespace {

// Needs terminated text and lo below zero. Reading stops at the first character that is not a
// digit, so "12abc" gives 12 and "abc" gives 0.
int64_t ParseSigned(const wchar_t* s, int64_t lo, int64_t hi) {
  while (*s == L' ' || (*s >= L'\t' && *s <= L'\r')) ++s;
  bool neg = false;
  if (*s == L'+' || *s == L'-') neg = (*s++ == L'-');
  // The magnitude is gathered unsigned because the negative side reaches one further than the
  // positive one. Adding 1 before negating keeps lo = INT64_MIN from overflowing: the limit comes
  // out as 2^63.
  uint64_t limit = neg ? static_cast<uint64_t>(-(lo + 1)) + 1 : static_cast<uint64_t>(hi);
  uint64_t v = 0;
  for (; *s >= L'0' && *s <= L'9'; ++s) {
    unsigned d = static_cast<unsigned>(*s - L'0');
    // Tests before multiplying, so v never passes the limit. For an int, "2147483648" arrives here
    // with v = 214748364 and d = 8; (2147483647 - 8) / 10 is 214748363, which is smaller, so the
    // maximum is returned. With a last digit of 7 the quotient is 214748364 and the digit is
    // accepted.
    if (v > (limit - d) / 10) return neg ? lo : hi;
    v = v * 10 + d;
  }
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// The parsed form of one placeholder. A width or precision of -1 means none was given, which
// differs from 0: precision 0 cuts a text to nothing and hides the digit of a zero.
struct Placeholder {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  enum Len { kNone, kShort, kLong, kLongLong } len = kNone;
  wchar_t conv = 0;
};

// Widens the body to the requested width and never shortens it. The left flag wins over zero, so
// zeros are never added on the right, where they would change the number.
std::wstring Pad(std::wstring body, const Placeholder& sp, bool numeric) {
  if (sp.width < 0 || static_cast<int>(body.size()) >= sp.width) return body;
  size_t fill = static_cast<size_t>(sp.width) - body.size();
  if (sp.left) return body + std::wstring(fill, L' ');
  if (sp.zero && numeric) {
    // Zeros go after the sign and any 0x prefix.
    size_t at = 0;
    // With width 5, "-5" becomes "-0005"; with width 6, "0xff" becomes "0x00ff".
    if (!body.empty() && (body[0] == L'-' || body[0] == L'+' || body[0] == L' ')) at = 1;
    if (body.size() >= at + 2 && body[at] == L'0' && (body[at + 1] == L'x' || body[at + 1] == L'X')) at += 2;
    return body.insert(at, fill, L'0');
  }
  return std::wstring(fill, L' ') + body;
}

std::wstring Digits(uint64_t v, unsigned base, bool upper) {
  const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  // Digits come out lowest first and are reversed below. The longest case is a 64-bit value in
  // base 8, 22 digits, so 32 places are enough.
  wchar_t buf[32];
  int n = 0;
  // The body runs once even for 0, which therefore gives "0" and not an empty text.
  do {
    buf[n++] = digits[v % base];
    v /= base;
  } while (v != 0);
  std::wstring out;
  out.reserve(static_cast<size_t>(n));
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

// Builds the number from the inside out: digits, then precision zeros, then sign or prefix, then
// padding. Changing that order would put zeros before the sign.
std::wstring FormatNumber(const CQXOBJ& arg, const Placeholder& sp) {
  bool is_signed = sp.conv == L'd' || sp.conv == L'i';
  std::wstring body;
  if (is_signed) {
    int64_t v = arg.AsSigned();
    // Narrowing makes a wide argument print as C would read it: 4294967295 under %d gives -1. The
    // l and ll lengths keep all 64 bits.
    if (sp.len == Placeholder::kShort) v = static_cast<int16_t>(v);
    else if (sp.len == Placeholder::kNone) v = static_cast<int32_t>(v);  // %d reads an int
    // Negating in unsigned arithmetic is defined for INT64_MIN too, whose magnitude 2^63 does not
    // fit int64_t.
    uint64_t mag = v < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // As in C, a precision of 0 prints no digits for the value 0.
    body = (sp.precision == 0 && mag == 0) ? std::wstring() : Digits(mag, 10, false);
    // Precision counts digits only, so the sign is added afterwards: %.3d of -5 gives "-005".
    if (sp.precision >= 0 && static_cast<int>(body.size()) < sp.precision)
      body.insert(0, static_cast<size_t>(sp.precision) - body.size(), L'0');
    if (v < 0) body.insert(0, 1, L'-');
    else if (sp.plus) body.insert(0, 1, L'+');
    else if (sp.space) body.insert(0, 1, L' ');
  } else {
    uint64_t v = arg.AsUnsigned();
    // The same narrowing for unsigned output: -1 under %u gives 4294967295, and 65537 under %hu
    // gives 1. Pointers keep their full width.
    if (sp.len == Placeholder::kShort) v = static_cast<uint16_t>(v);
    else if (sp.len == Placeholder::kNone && sp.conv != L'p') v = static_cast<uint32_t>(v);
    unsigned base = (sp.conv == L'x' || sp.conv == L'X' || sp.conv == L'p') ? 16 : (sp.conv == L'o' ? 8 : 10);
    body = (sp.precision == 0 && v == 0 && sp.conv != L'p') ? std::wstring() : Digits(v, base, sp.conv == L'X');
    if (sp.precision >= 0 && static_cast<int>(body.size()) < sp.precision)
      body.insert(0, static_cast<size_t>(sp.precision) - body.size(), L'0');
    // A zero gets no prefix under %#x, as in C, but %p carries one even for a null pointer.
    if ((sp.alt && base == 16 && v != 0) || sp.conv == L'p') body.insert(0, sp.conv == L'X' ? L"0X" : L"0x");
  }
  // A given precision switches the zero flag off, so %08.3d pads with blanks on the left of the
  // three digits.
  return Pad(std::move(body), sp, sp.precision < 0);
}

}  // namespace

int64_t CQXOBJ::AsSigned() const {
  switch (kind_) {
    case kSigned: return i_;
    case kUnsigned:
    // Values above INT64_MAX wrap to negative here; unsigned placeholders avoid this by calling
    // AsUnsigned.
    case kPointer: return static_cast<int64_t>(u_);
    case kWide: return ParseSigned(w_.c_str(), INT64_MIN, INT64_MAX);
    case kNarrow: return ParseSigned(winport::text::Utf8ToWide(n_).c_str(), INT64_MIN, INT64_MAX);
    default: return 0;
  }
}

uint64_t CQXOBJ::AsUnsigned() const {
  switch (kind_) {
    case kSigned: return static_cast<uint64_t>(i_);
    case kUnsigned:
    case kPointer: return u_;
    // Texts are read through AsSigned, so they saturate at INT64_MAX, and "-1" becomes the largest
    // unsigned value. An empty argument gives 0.
    default: return static_cast<uint64_t>(AsSigned());
  }
}

std::wstring CQXOBJ::AsWide() const {
  switch (kind_) {
    case kSigned: return std::to_wstring(i_);
    case kUnsigned: return std::to_wstring(u_);
    case kPointer: return L"0x" + Digits(u_, 16, false);
    case kWide: return w_;
    case kNarrow: return winport::text::Utf8ToWide(n_);
    default: return std::wstring();
  }
}

std::string CQXOBJ::AsNarrowUtf8() const {
  // A narrow text is returned byte for byte, without a trip through wide text.
  if (kind_ == kNarrow) return n_;
  return winport::text::WideToUtf8(AsWide());
}

namespace CodeConversion {

std::wstring FormatArgs(const wchar_t* fmt, const CQXOBJ* const* args, size_t count) {
  std::wstring out;
  if (!fmt) return out;
  if (count > 9) count = 9;
  size_t next = 0;
  // An empty argument (an unused slot of the nine) prints nothing for its placeholder.
  auto take = [&]() -> const CQXOBJ* {
    // The position advances even when the slot is empty, so later placeholders still meet their
    // own arguments.
    const CQXOBJ* a = next < count ? args[next++] : nullptr;
    return (a && !a->empty()) ? a : nullptr;
  };
  for (const wchar_t* p = fmt; *p;) {
    if (*p != L'%') {
      const wchar_t* start = p;
      while (*p && *p != L'%') ++p;
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    const wchar_t* spec_start = p++;
    if (*p == L'%') {
      out.push_back(L'%');
      ++p;
      continue;
    }
    Placeholder sp;
    // Flags may come in any order and may repeat. A leading 0 is taken here, so in "%05d" the
    // width is 5.
    for (;; ++p) {
      if (*p == L'-') sp.left = true;
      else if (*p == L'+') sp.plus = true;
      else if (*p == L' ') sp.space = true;
      else if (*p == L'#') sp.alt = true;
      else if (*p == L'0') sp.zero = true;
      else break;
    }
    // Widths and precisions are bounded so that no format can ask for a huge allocation.
    // A "*" reads an int argument; as in C, a negative width means "-" and that width, a negative
    // precision means none.
    auto number = [&](int* into, bool is_precision) {
      if (*p == L'*') {
        const CQXOBJ* a = take();
        // Held in 64 bits so that negating the smallest int below cannot overflow. A missing
        // argument counts as 0.
        int64_t v = a ? static_cast<int32_t>(a->AsSigned()) : 0;
        ++p;
        if (v < 0) {
          if (is_precision) {
            *into = -1;
            return;
          }
          sp.left = true;
          v = -v;
        }
        *into = static_cast<int>(v > 4096 ? 4096 : v);
        return;
      }
      if (*p < L'0' || *p > L'9') return;
      int v = 0;
      while (*p >= L'0' && *p <= L'9') {
        // Once v reaches 4096 further digits are skipped but still consumed, so v stays at or
        // below 40959 and cannot overflow, and no leftover digit is taken for the conversion.
        if (v < 4096) v = v * 10 + (*p - L'0');
        ++p;
      }
      *into = v > 4096 ? 4096 : v;
    };
    // Width must be read before precision: with "%*.*d" the first argument is the width, the
    // second the precision and the third the value.
    number(&sp.width, false);
    if (*p == L'.') {
      ++p;
      // A dot without digits means precision 0, so this is set before the optional number is read.
      sp.precision = 0;
      number(&sp.precision, true);
    }
    if (*p == L'h') {
      sp.len = Placeholder::kShort;
      ++p;
      if (*p == L'h') ++p;
    } else if (*p == L'l') {
      sp.len = Placeholder::kLong;
      ++p;
      if (*p == L'l') {
        sp.len = Placeholder::kLongLong;
        ++p;
      }
    } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
      // The tests on p[1] and p[2] run only after the earlier characters matched, so they never
      // read past the terminator.
      sp.len = Placeholder::kLongLong;
      p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
      sp.len = Placeholder::kNone;
      p += 3;
    } else if (*p == L'z' || *p == L'j' || *p == L't' || *p == L'L' || *p == L'q') {
      sp.len = Placeholder::kLongLong;
      ++p;
    }
    sp.conv = *p;
    if (!sp.conv) {
      out.append(spec_start);  // a lone "%" at the end stays as written
      break;
    }
    ++p;
    switch (sp.conv) {
      case L's':
      case L'S': {
        const CQXOBJ* a = take();
        if (!a) break;
        std::wstring s = a->AsWide();
        // Precision cuts the text before padding: "%5.2s" of "abc" gives three blanks and "ab".
        if (sp.precision >= 0 && s.size() > static_cast<size_t>(sp.precision)) s.resize(static_cast<size_t>(sp.precision));
        out += Pad(std::move(s), sp, false);
        break;
      }
      case L'c':
      case L'C': {
        const CQXOBJ* a = take();
        if (!a) break;
        std::wstring s;
        if (a->kind() == CQXOBJ::kWide || a->kind() == CQXOBJ::kNarrow) {
          s = a->AsWide().substr(0, 1);
        } else {
          uint64_t cp = a->AsUnsigned();
          // A negative number becomes a huge unsigned value and so prints "?".
          s.push_back(cp < 0x110000 ? static_cast<wchar_t>(cp) : L'?');
        }
        out += Pad(std::move(s), sp, false);
        break;
      }
      case L'd':
      case L'i':
      case L'u':
      case L'x':
      case L'X':
      case L'o':
      case L'p': {
        const CQXOBJ* a = take();
        if (!a) break;
        out += FormatNumber(*a, sp);
        break;
      }
      case L'n':
        break;  // never writes through an argument
      case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A': {
        // The argument is taken even though its kind does not fit, which keeps the following
        // placeholders in step.
        const CQXOBJ* a = take();  // no floating arguments exist: print the number as an integer
        if (!a) break;
        sp.conv = L'd';
        sp.len = Placeholder::kLongLong;
        out += FormatNumber(*a, sp);
        break;
      }
      default:
        break;  // unknown conversion: nothing printed, no argument taken
    }
  }
  return out;
}

std::wstring QxStrFormat(const wchar_t* fmt, const CQXOBJ& a1, const CQXOBJ& a2, const CQXOBJ& a3,
                         const CQXOBJ& a4, const CQXOBJ& a5, const CQXOBJ& a6, const CQXOBJ& a7,
                         const CQXOBJ& a8, const CQXOBJ& a9) {
  // Storing addresses is enough, because temporaries made for the arguments live until the
  // caller's full expression ends.
  const CQXOBJ* args[9] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9};
  return FormatArgs(fmt, args, 9);
}

std::string QxStrFormatA(const char* fmt, const CQXOBJ& a1, const CQXOBJ& a2, const CQXOBJ& a3,
                         const CQXOBJ& a4, const CQXOBJ& a5, const CQXOBJ& a6, const CQXOBJ& a7,
                         const CQXOBJ& a8, const CQXOBJ& a9) {
  std::wstring wfmt = winport::text::Utf8ToWide(fmt ? fmt : "");
  return winport::text::WideToUtf8(QxStrFormat(wfmt.c_str(), a1, a2, a3, a4, a5, a6, a7, a8, a9));
}

std::wstring s2t(const std::string& text, unsigned code_page) { return winport::text::CodePageToWide(text, code_page); }
std::wstring s2w(const std::string& text, unsigned code_page) { return winport::text::CodePageToWide(text, code_page); }
std::string t2s(const std::wstring& text, unsigned code_page) { return winport::text::WideToCodePage(text, code_page); }
std::wstring utf82t(const std::string& utf8) { return winport::text::Utf8ToWide(utf8); }
std::wstring utf82w(const std::string& utf8) { return winport::text::Utf8ToWide(utf8); }
std::string t2utf8(const std::wstring& text) { return winport::text::WideToUtf8(text); }

std::wstring i2t(int value) { return std::to_wstring(value); }
std::wstring u2t(unsigned int value) { return std::to_wstring(value); }
std::wstring i642t(__int64 value) { return std::to_wstring(value); }
// The int limits are applied while parsing, so the cast loses nothing.
int t2i(const std::wstring& text) { return static_cast<int>(ParseSigned(text.c_str(), INT_MIN, INT_MAX)); }
__int64 t2i64(const std::wstring& text) { return ParseSigned(text.c_str(), INT64_MIN, INT64_MAX); }

std::wstring _ttolower(const std::wstring& text) {
  std::wstring out = text;
  // Works one wchar_t at a time under the current C locale, so the length never changes.
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

std::wstring UrlAddParam(const std::wstring& url, const std::wstring& key, const std::wstring& value) {
  static const char* kHex = "0123456789ABCDEF";
  std::wstring encoded;
  // Bytes are taken as unsigned char so that c >> 4 stays within 0 to 15 for non-ASCII text. The
  // key, unlike the value, is appended as given.
  for (unsigned char c : winport::text::WideToUtf8(value)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      encoded.push_back(static_cast<wchar_t>(c));
    } else {
      encoded.push_back(L'%');
      encoded.push_back(static_cast<wchar_t>(kHex[c >> 4]));
      encoded.push_back(static_cast<wchar_t>(kHex[c & 15]));
    }
  }
  std::wstring base = url;
  std::wstring fragment;
  // The fragment is cut off before the search for "?", so a question mark inside it does not count
  // as a query. "p?a=1#f" with key "k" and value "x y" gives "p?a=1&k=x%20y#f".
  size_t hash = base.find(L'#');
  if (hash != std::wstring::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  wchar_t joiner = L'?';
  size_t q = base.find(L'?');
  // An address already ending in "?" or "&" needs no joiner; the zero character marks that case.
  if (q != std::wstring::npos) joiner = (q + 1 == base.size() || base.back() == L'&') ? L'\0' : L'&';
  if (joiner) base.push_back(joiner);
  base += key;
  base.push_back(L'=');
  base += encoded;
  return base + fragment;
}

namespace {
// One body serves both the vector and the list overload; it needs only push_back from the
// container.
template <typename Container>
void SplitInto(const std::wstring& text, const std::wstring& sep, Container& out, bool skip_empty) {
  if (text.empty()) return;
  if (sep.empty()) {
    out.push_back(text);
    return;
  }
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    std::wstring piece = text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start);
    if (!skip_empty || !piece.empty()) out.push_back(std::move(piece));
    if (at == std::wstring::npos) break;
    // After a trailing separator start equals the text's length, which find and substr both
    // accept. The last piece is then empty: "a;" gives "a" and "" when empty pieces are kept.
    start = at + sep.size();
  }
}
}  // namespace

void Split(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out,
           bool skip_empty) {
  SplitInto(text, separator, out, skip_empty);
}

void Split(const std::wstring& text, const std::wstring& separator, std::list<std::wstring>& out,
           bool skip_empty) {
  SplitInto(text, separator, out, skip_empty);
}

}  // namespace CodeConversion
