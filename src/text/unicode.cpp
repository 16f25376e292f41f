/*
 * Converts text between UTF-8 (the wire), UTF-16 (the desktop) and UTF-32 code points with ICU,
 * repairs ill-formed UTF-8, compares texts by canonical decomposition, and counts or cuts extended
 * grapheme clusters. All cluster work shares one character break iterator per thread:
 * countClusters and piecePrefix each point it at their own text and point it back at an empty
 * string before returning. The conversions return an empty result when the input length does not
 * fit ICU's int32 lengths or ICU reports a failure. canonicallyEqual trims the identical prefix
 * and suffix at normalisation boundaries before it decomposes anything.
 */
#include "text/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace text {
namespace {

// Creating a character break iterator loads rule data; the worker asks for one per request, so
// each thread keeps its own.
icu::BreakIterator* characterBreaks() {
  // The initialiser runs once per thread. If creation fails, this thread keeps a null iterator for
  // good, and callers fall back: countClusters reports 0, and piecePrefix cuts between code
  // points.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) created.reset();
    return created;
  }();
  return iterator.get();
}

// The deleter for UTextHandle, so utext_close runs on every return path of countGraphemes and
// firstGraphemes.
struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
using UTextHandle = std::unique_ptr<UText, UTextCloser>;

// Counts boundaries after the start of `utext`, stopping at `limit`.
std::size_t countClusters(UText* utext, std::size_t limit, int64_t* endOfLast) {
  *endOfLast = 0;
  icu::BreakIterator* breaks = characterBreaks();
  if (breaks == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  breaks->setText(utext, status);
  if (U_FAILURE(status)) return 0;
  std::size_t count = 0;
  for (int32_t at = breaks->first(); count < limit; ++count) {
    at = breaks->next();
    if (at == icu::BreakIterator::DONE) break;
    *endOfLast = at;
  }
  // The iterator keeps a pointer to the text; leave it pointing at nothing that can dangle.
  breaks->setText(icu::UnicodeString());
  return count;
}

bool isWhitespaceOrNewline(UChar32 c) {
  // Tab through carriage return and NEL are control characters, not separators, so they are
  // matched by value; the rest of the set is the three Z categories.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const int8_t type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

namespace {

// The length of the well-formed prefix of `bytes`.
int64_t wellFormedPrefix(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int64_t length = static_cast<int64_t>(bytes.size());
  int64_t clean = 0;
  // clean takes the value of i only in the loop's increment, which a bad sequence skips by
  // breaking. For "ab\xFF", clean goes 1, 2 and stays 2 at the bad byte.
  for (int64_t i = 0; i < length; clean = i) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) break;
  }
  return clean;
}

}  // namespace

bool isWellFormedUtf8(std::string_view bytes) {
  return wellFormedPrefix(bytes) == static_cast<int64_t>(bytes.size());
}

std::string wellFormedUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int64_t length = static_cast<int64_t>(bytes.size());
  // Most lines are well-formed: find the first bad sequence before copying anything.
  const int64_t clean = wellFormedPrefix(bytes);
  if (clean == length) return std::string(bytes);
  std::string out(bytes.substr(0, static_cast<std::size_t>(clean)));
  // Each ill-formed sequence that U8_NEXT consumes becomes the three bytes of U+FFFD, so the
  // output can outgrow the input; well-formed sequences are copied byte for byte. For example
  // "a\xFFb" becomes "a\xEF\xBF\xBDb".
  out.reserve(bytes.size() + 16);
  for (int64_t i = clean; i < length;) {
    const int64_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return {};
  // No UTF-8 text needs more UTF-16 units than it has bytes, so a buffer of utf8.size() units
  // always suffices; the size is then trimmed to what was written.
  std::u16string out(utf8.size(), u'\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  if (utf16.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3)) return {};
  // One UTF-16 unit gives at most 3 UTF-8 bytes (a surrogate pair is 2 units and 4 bytes), so size
  // * 3 is enough; the bound of one third of int32 max keeps that product within int32.
  std::string out(utf16.size() * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, utf16.data(),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::size_t countGraphemes(std::string_view utf8, std::size_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  // The UText reads the bytes in place without copying; if it cannot be opened, the count is 0.
  UTextHandle utext(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return 0;
  int64_t end;
  return countClusters(utext.get(), limit, &end);
}

std::u16string_view firstGraphemes(std::u16string_view utf16, std::size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  UTextHandle utext(
      utext_openUChars(nullptr, utf16.data(), static_cast<int64_t>(utf16.size()), &status));
  if (U_FAILURE(status)) return utf16;
  int64_t end;
  // Fewer clusters than asked returns the whole text; for "ab" with count 5 the count is 2, so all
  // of "ab" comes back. A count of 0 gives an empty view.
  if (countClusters(utext.get(), count, &end) < count) return utf16;
  return utf16.substr(0, static_cast<std::size_t>(end));
}

namespace {

const icu::Normalizer2* nfdInstance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // A null instance makes decomposed return its input unchanged and canonicallyEqual answer false
  // for anything that is not identical.
  return U_SUCCESS(status) ? nfd : nullptr;
}

// Whether text before index `i` and text from it on decompose independently.
bool boundaryAt(const icu::Normalizer2& nfd, std::u16string_view s, std::size_t i) {
  if (i == 0 || i >= s.size()) return true;
  // A cut between a lead and a trail surrogate is never a boundary. Otherwise c is the code point
  // that starts at i, or a lone surrogate as it stands, and hasBoundaryBefore is false for
  // characters such as combining marks that normalise together with what precedes them.
  if (U16_IS_TRAIL(s[i]) && U16_IS_LEAD(s[i - 1])) return false;  // inside a surrogate pair
  UChar32 c = s[i];
  if (U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
    c = U16_GET_SUPPLEMENTARY(s[i], s[i + 1]);
  }
  return nfd.hasBoundaryBefore(c);
}

}  // namespace

std::u16string decomposed(std::u16string_view utf16) {
  const icu::Normalizer2* nfd = nfdInstance();
  if (nfd == nullptr) return std::u16string(utf16);
  UErrorCode status = U_ZERO_ERROR;
  // This constructor aliases the caller's buffer read-only instead of copying it; utf16 outlives
  // the call.
  const icu::UnicodeString source(false, utf16.data(), static_cast<int32_t>(utf16.size()));
  const icu::UnicodeString result = nfd->normalize(source, status);
  if (U_FAILURE(status)) return std::u16string(utf16);
  return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}

bool canonicallyEqual(std::u16string_view a, std::u16string_view b) {
  if (a == b) return true;
  const icu::Normalizer2* nfd = nfdInstance();
  if (nfd == nullptr) return false;
  // Only the part where the texts differ needs decomposing: a value of a million units with a
  // short edit costs as much as the edit. The identical prefix and suffix are cut at places
  // where normalisation cannot reach across.
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  while (prefix > 0 && !(boundaryAt(*nfd, a, prefix) && boundaryAt(*nfd, b, prefix))) --prefix;
  std::size_t suffix = 0;
  // The bound shorter - prefix keeps the suffix from overlapping the prefix in either text.
  // Together they leave two middles that differ, because a != b.
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 &&
         !(boundaryAt(*nfd, a, a.size() - suffix) && boundaryAt(*nfd, b, b.size() - suffix))) {
    --suffix;
  }
  const std::u16string_view left = a.substr(prefix, a.size() - suffix - prefix);
  const std::u16string_view right = b.substr(prefix, b.size() - suffix - prefix);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString leftText(false, left.data(), static_cast<int32_t>(left.size()));
  const icu::UnicodeString rightText(false, right.data(), static_cast<int32_t>(right.size()));
  // Two middles that are already in NFD are their own decompositions, and they differ, so the
  // texts are not equivalent and nothing needs normalising.
  if (nfd->isNormalized(leftText, status) && nfd->isNormalized(rightText, status) &&
      U_SUCCESS(status)) {
    return false;  // both already decomposed, and not identical
  }
  // ICU calls do nothing when given a status that already holds a failure, so a failure left by
  // isNormalized would otherwise make normalize fail too.
  status = U_ZERO_ERROR;
  const icu::UnicodeString leftNfd = nfd->normalize(leftText, status);
  const icu::UnicodeString rightNfd = nfd->normalize(rightText, status);
  return U_SUCCESS(status) && leftNfd == rightNfd;
}

bool canonicallyEqual(std::string_view utf8a, std::string_view utf8b) {
  if (utf8a == utf8b) return true;
  // ASCII text is its own decomposition; operation names and tokens are ASCII.
  const auto ascii = [](std::string_view s) {
    for (const char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  // Two ASCII texts that differ by byte differ canonically. Otherwise both go through toUtf16,
  // where ill-formed bytes become U+FFFD on either side.
  if (ascii(utf8a) && ascii(utf8b)) return false;
  return canonicallyEqual(toUtf16(utf8a), toUtf16(utf8b));
}

bool isBlank(std::u16string_view utf16) {
  const int64_t length = static_cast<int64_t>(utf16.size());
  for (int64_t i = 0; i < length;) {
    UChar32 c;
    // U16_NEXT yields a lone surrogate as its own value, of category Cs, so such a text is not
    // blank.
    U16_NEXT(utf16.data(), i, length, c);
    if (!isWhitespaceOrNewline(c)) return false;
  }
  return true;
}

std::size_t utf16OffsetOfCodePoint(std::u16string_view utf16, int64_t codePoints) {
  if (codePoints <= 0) return 0;
  const int64_t length = static_cast<int64_t>(utf16.size());
  int64_t offset = 0;
  // No text has more code points than units, so n is clamped to length, and U16_FWD_N also stops
  // at the end. For u"a\U0001F600b" and codePoints 2, the offset is 3.
  const auto n = static_cast<int32_t>(std::min<int64_t>(codePoints, length));
  U16_FWD_N(utf16.data(), offset, length, n);
  return static_cast<std::size_t>(offset);
}

std::size_t countCodePoints(std::u16string_view utf16) {
  if (utf16.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return 0;
  // u_countChar32 counts a surrogate pair as one and a lone surrogate as one; a text too long for
  // int32 gives 0.
  return static_cast<std::size_t>(u_countChar32(utf16.data(), static_cast<int32_t>(utf16.size())));
}

std::u32string toCodePoints(std::u16string_view utf16) {
  if (utf16.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return {};
  std::u32string out(utf16.size(), U'\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Code points never outnumber units, so utf16.size() is room enough; a lone surrogate becomes
  // U+FFFD.
  u_strToUTF32WithSub(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()),
                      &written, utf16.data(), static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr,
                      &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::u16string fromCodePoints(std::u32string_view codePoints) {
  std::u16string out;
  out.reserve(codePoints.size());
  for (const char32_t c : codePoints) {
    UChar units[U16_MAX_LENGTH];
    int32_t length = 0;
    // U16_APPEND_UNSAFE does no checking, so it is given only scalar values; a surrogate or
    // anything above U+10FFFF becomes U+FFFD. reserve is a lower bound, since a supplementary code
    // point takes two units.
    const bool scalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    U16_APPEND_UNSAFE(units, length, scalar ? static_cast<UChar32>(c) : 0xFFFD);
    out.append(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length));
  }
  return out;
}

std::size_t piecePrefix(std::u32string_view codePoints, std::size_t maxUtf8Bytes) {
  const auto utf8Length = [](char32_t c) -> std::size_t {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  };
  // The code points that fit, whatever the clusters.
  std::size_t fitting = 0;
  // fitting counts the code points whose UTF-8 lengths add up to at most maxUtf8Bytes; on overflow
  // it stops at the first one that does not fit.
  for (std::size_t bytes = 0; fitting < codePoints.size(); ++fitting) {
    bytes += utf8Length(codePoints[fitting]);
    if (bytes > maxUtf8Bytes) break;
  }
  if (fitting == codePoints.size()) return fitting;
  // The last cluster boundary within them, counted in code points.
  const std::u16string utf16 = fromCodePoints(codePoints.substr(0, fitting + 1));
  icu::BreakIterator* breaks = characterBreaks();
  if (breaks == nullptr) return fitting;
  const icu::UnicodeString unicode(false, utf16.data(), static_cast<int32_t>(utf16.size()));
  breaks->setText(unicode);
  const auto fittingUnits = static_cast<int32_t>(utf16OffsetOfCodePoint(utf16, fitting));
  const int32_t boundary = breaks->preceding(fittingUnits + 1);
  // As in countClusters, this leaves no pointer to the local utf16 in the iterator.
  breaks->setText(icu::UnicodeString());
  if (boundary <= 0 || boundary == icu::BreakIterator::DONE) return fitting;
  return countCodePoints(std::u16string_view(utf16).substr(0, static_cast<std::size_t>(boundary)));
}

}  // namespace text
