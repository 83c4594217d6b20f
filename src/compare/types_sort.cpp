// Compare routines and prefixes of the orders of the sort command in the C locale: DEC
// (its numeric order), GEN (general numeric), HUM (human numeric), MON (month names),
// the text order with the modifiers that drop bytes (D, I) or fold letters (F), and VER
// (version order) with the same modifiers. Each operand is used at its own length.
#include "compare/types_impl.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lang/lang.h"

namespace cmp {
namespace {
constexpr bool blank(std::uint8_t c) { return c == ' ' || c == '\t'; }
constexpr bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline int as_result(int r) { return r == 0 ? eq : (r > 0 ? gt : lt); }

// The same bytes are the same value in every order here: the usual tie of a sort is
// settled without reading the fields.
inline bool same_bytes(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen) {
    return alen == blen && (alen == 0 || std::memcmp(a, b, alen) == 0);
}

// --- DEC and HUM: blanks, an optional "-", digits, an optional "." and digits ---

// The number at the start of a field: its integer digits without leading zeros, its
// fraction digits without trailing zeros, its sign, and the offset after it (where the
// suffix of HUM stands). A text with no digits is 0; so is "-0".
struct decimal_text {
    const std::uint8_t* ip = nullptr;
    std::uint32_t in = 0;
    const std::uint8_t* fp = nullptr;
    std::uint32_t fn = 0;
    bool neg = false;
    std::uint32_t end = 0;
    bool zero() const { return in == 0 && fn == 0; }
    int sign_class() const { return zero() ? 1 : (neg ? 0 : 2); }
};

decimal_text read_decimal(const std::uint8_t* p, std::uint32_t n) {
    decimal_text d;
    std::uint32_t i = 0;
    while (i < n && blank(p[i])) ++i;
    if (i < n && p[i] == '-') d.neg = true, ++i;
    const std::uint32_t s = i;
    while (i < n && digit(p[i])) ++i;
    std::uint32_t a = s;
    while (a < i && p[a] == '0') ++a;
    d.ip = p + a;
    d.in = i - a;
    if (i < n && p[i] == '.') {
        const std::uint32_t f = ++i;
        while (i < n && digit(p[i])) ++i;
        std::uint32_t e = i;
        while (e > f && p[e - 1] == '0') --e;
        d.fp = p + f;
        d.fn = e - f;
    }
    d.end = i;
    return d;
}

// The first of n digits that differ, -1, 0 or +1 (numbers are short: no call).
inline int digits_order(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}

// The order of the magnitudes: more integer digits is larger, then digit by digit.
int magnitude_order(const decimal_text& x, const decimal_text& y) {
    if (x.in != y.in) return x.in > y.in ? 1 : -1;
    if (const int r = digits_order(x.ip, y.ip, x.in)) return r;
    const std::uint32_t m = x.fn < y.fn ? x.fn : y.fn;
    if (const int r = digits_order(x.fp, y.fp, m)) return r;
    return x.fn == y.fn ? 0 : (x.fn > y.fn ? 1 : -1);   // the longer ends in a digit that is not 0
}

// The magnitude of a number that is not 0 as a word of bits bits: a biased exponent of
// ebits bits (the count of integer digits, or minus the count of zeros after the point),
// then the first significant digits four bits each, then four bits that are 0 when the
// word holds all of them and 1 when digits were cut. Exponents beyond the field
// saturate with no digits (and the 1), so the word never orders two numbers against
// their order; a cut number is larger than the one of its first digits alone.
std::uint64_t magnitude_word(const decimal_text& d, unsigned bits, unsigned ebits) {
    std::int64_t e;
    const std::uint8_t* p;
    std::uint32_t n;
    const std::uint8_t* q = d.fp;
    std::uint32_t qn = d.fn;
    if (d.in) {
        e = d.in, p = d.ip, n = d.in;
    } else {
        std::uint32_t z = 0;
        while (z < d.fn && d.fp[z] == '0') ++z;
        e = -std::int64_t(z), p = d.fp + z, n = d.fn - z, q = nullptr, qn = 0;
    }
    const std::int64_t top = (std::int64_t(1) << ebits) - 1, bias = std::int64_t(1) << (ebits - 1);
    const unsigned dbits = bits - ebits;
    std::int64_t eb = e + bias;
    if (eb >= top) return std::uint64_t(top) << dbits | 1;
    if (eb <= 1) return std::uint64_t(1) << dbits | 1;
    std::uint64_t v = std::uint64_t(eb);
    for (unsigned k = 0; k + 1 < dbits / 4; ++k) {
        std::uint32_t c = 0;
        if (n) c = std::uint32_t(*p++ - '0'), --n;
        else if (qn) c = std::uint32_t(*q++ - '0'), --qn;
        v = v << 4 | c;
    }
    return v << 4 | (n || qn ? 1u : 0u);
}

// --- HUM: the suffix right after the number ---
constexpr int suffix_rank(std::uint8_t c) {
    switch (c) {
        case 'k':
        case 'K': return 1;
        case 'M': return 2;
        case 'G': return 3;
        case 'T': return 4;
        case 'P': return 5;
        case 'E': return 6;
        case 'Z': return 7;
        case 'Y': return 8;
        default: return 0;
    }
}
template <bool F>
int suffix_of(const std::uint8_t* p, std::uint32_t n, const decimal_text& d) {
    return d.end < n ? suffix_rank(F ? s_upper(p[d.end]) : p[d.end]) : 0;
}

// --- GEN: a prefix of the field as strtold reads it ---
// What the field starts with: no number (0), a NaN (1) or a number (2), and its value.
struct general_value {
    int kind;
    long double v;
};

general_value read_general(const std::uint8_t* p, std::uint32_t n) {
    char small[96];
    std::string large;
    char* s = small;
    if (n < sizeof small) {
        if (n) std::memcpy(small, p, n);
        small[n] = 0;
    } else {
        large.assign(reinterpret_cast<const char*>(p), n);
        s = large.data();
    }
    char* end = nullptr;
    const long double v = std::strtold(s, &end);
    if (end == s) return {0, 0};
    return {v != v ? 1 : 2, v};
}

// NaNs order by the bytes of their representation, the first first: the ten bytes of
// the extended format on x86 (the rest of the object is padding).
int nan_order(long double x, long double y) {
    constexpr std::size_t bytes = sizeof(long double) < 10 ? sizeof(long double) : 10;
    unsigned char a[sizeof(long double)], b[sizeof(long double)];
    std::memcpy(a, &x, sizeof a);
    std::memcpy(b, &y, sizeof b);
    return as_result(std::memcmp(a, b, bytes));
}

// --- MON: blanks, then the first three letters of a month name in any case ---
int month_of(const std::uint8_t* p, std::uint32_t n) {
    static constexpr char names[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    std::uint32_t i = 0;
    while (i < n && blank(p[i])) ++i;
    if (n - i < 3) return 0;
    const std::uint8_t a = s_upper(p[i]), b = s_upper(p[i + 1]), c = s_upper(p[i + 2]);
    for (int m = 0; m < 12; ++m)
        if (names[3 * m] == a && names[3 * m + 1] == b && names[3 * m + 2] == c) return m + 1;
    return 0;
}

// --- the modifiers of the text and version orders ---
// Which bytes count: all, those of D (blanks, letters, digits) or of I (printable).
enum class keep : std::uint8_t { all, dict, print };
constexpr bool kept(keep k, std::uint8_t c) {
    switch (k) {
        case keep::dict: return blank(c) || digit(c) || letter(c);
        case keep::print: return c >= 0x20 && c < 0x7F;
        default: return true;
    }
}

// The byte each byte counts as under the modifiers, 0 for a byte that does not count
// (D and I never keep the zero byte).
template <keep K, bool F>
constexpr auto kept_table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 1; c < 256; ++c)
        if (kept(K, std::uint8_t(c))) t[std::size_t(c)] = F ? s_upper(std::uint8_t(c)) : std::uint8_t(c);
    return t;
}();

template <keep K, bool F>
int filtered_text(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen) {
    static_assert(K != keep::all);
    if (same_bytes(a, alen, b, blen)) return eq;
    const auto& t = kept_table<K, F>;
    std::uint32_t i = 0, j = 0;
    for (;;) {
        std::uint8_t x = 0, y = 0;
        while (i < alen && (x = t[a[i]]) == 0) ++i;
        while (j < blen && (y = t[b[j]]) == 0) ++j;
        if (i == alen || j == blen) break;
        if (x != y) return x > y ? gt : lt;
        ++i, ++j;
    }
    const bool a_left = i < alen, b_left = j < blen;
    return a_left == b_left ? eq : (a_left ? gt : lt);
}

template <keep K, bool F>
std::uint64_t filtered_prefix(const std::uint8_t* p, std::uint32_t len) {
    const auto& t = kept_table<K, F>;
    std::uint64_t v = 0;
    unsigned taken = 0;
    for (std::uint32_t i = 0; i < len && taken < 8; ++i)
        if (const std::uint8_t x = t[p[i]]) v = v << 8 | x, ++taken;
    return taken ? v << (8 * (8 - taken)) : 0;   // kept bytes are never 0
}

// --- VER: the version order ---
// The weight of a byte in the non-digit parts: a digit (or the end) 0, a letter its
// code, a tilde before everything, any other byte after every letter.
constexpr int ver_weight(std::uint8_t c) {
    if (digit(c)) return 0;
    if (letter(c)) return c;
    if (c == '~') return -1;
    return int(c) + 256;
}

// The parts of two strings in turn: the non-digit parts byte by byte by weight, the
// digit parts by their values.
// Bytes the two strings share from their start are parts equal in both: the walk
// begins after them, at the start of the digit part they end in, if they end in one
// (where the walk would find the strings in step).
int version_parts(const std::uint8_t* a, std::uint32_t an, const std::uint8_t* b, std::uint32_t bn) {
    std::uint32_t k = 0;
    const std::uint32_t m = an < bn ? an : bn;
    while (k < m && a[k] == b[k]) ++k;
    while (k > 0 && digit(a[k - 1])) --k;
    std::uint32_t i = k, j = k;
    while (i < an || j < bn) {
        while ((i < an && !digit(a[i])) || (j < bn && !digit(b[j]))) {
            const int x = i < an ? ver_weight(a[i]) : 0, y = j < bn ? ver_weight(b[j]) : 0;
            if (x != y) return x - y;
            ++i, ++j;
        }
        while (i < an && a[i] == '0') ++i;
        while (j < bn && b[j] == '0') ++j;
        int first_diff = 0;
        while (i < an && j < bn && digit(a[i]) && digit(b[j])) {
            if (!first_diff) first_diff = int(a[i]) - int(b[j]);
            ++i, ++j;
        }
        if (i < an && digit(a[i])) return 1;
        if (j < bn && digit(b[j])) return -1;
        if (first_diff) return first_diff;
    }
    return 0;
}

// Where the string's suffix begins: the longest end of it that is made of "." followed
// by a letter or tilde and then letters, digits and tildes, any number of times (n: none).
// Found from the end: each piece of the suffix is a "." and a letter or tilde, then
// letters, digits and tildes up to the next piece or the end.
std::uint32_t suffix_start(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t start = n;
    for (std::uint32_t at = n;;) {
        std::uint32_t j = at;
        while (j > 0 && (letter(p[j - 1]) || digit(p[j - 1]) || p[j - 1] == '~')) --j;
        // p[j - 1] begins a piece when it is a "." before a letter or tilde
        if (j == 0 || p[j - 1] != '.' || j == at || !(letter(p[j]) || p[j] == '~')) return start;
        start = at = j - 1;
    }
}

// The empty string first, then ".", then "..", then strings beginning with ".", then the
// others.
int version_class(const std::uint8_t* p, std::uint32_t n) {
    if (n == 0) return 0;
    if (p[0] != '.') return 4;
    if (n == 1) return 1;
    if (n == 2 && p[1] == '.') return 2;
    return 3;
}

int version_order(const std::uint8_t* a, std::uint32_t an, const std::uint8_t* b, std::uint32_t bn) {
    if (same_bytes(a, an, b, bn)) return eq;
    const int ca = version_class(a, an), cb = version_class(b, bn);
    if (ca != cb) return ca < cb ? lt : gt;
    if (ca <= 2) return eq;
    // Without their suffixes first; when those agree, the whole strings.
    if (const int r = version_parts(a, suffix_start(a, an), b, suffix_start(b, bn))) return as_result(r);
    return as_result(version_parts(a, an, b, bn));
}

// The bits of a word from its most significant on; what does not fit is cut, and the
// rest of the word is 0.
struct bit_writer {
    std::uint64_t v = 0;
    unsigned left;
    bool put(std::uint64_t x, unsigned n) {
        if (n <= left) {
            v = v << n | x;
            left -= n;
            return true;
        }
        v = v << left | (x >> (n - left));
        left = 0;
        return false;
    }
    std::uint64_t word() const { return left >= 64 ? 0 : v << left; }
};

// A byte of a non-digit part (or its end, weight 0) in the version word, in a code
// whose words order as the weights do and of which none begins another: "~" 000, the
// end 001, a letter 01 and six bits, a byte below "." 10 and eight bits, "." 110, a
// byte above it 111 and eight bits. The usual bytes of versions take three bits.
bool put_weight(bit_writer& w, std::uint8_t c, bool end) {
    if (end) return w.put(1, 3);
    if (c == '~') return w.put(0, 3);
    if (letter(c)) return w.put(1u << 6 | std::uint32_t(c >= 'a' ? 26 + (c - 'a') : c - 'A'), 8);
    if (c == '.') return w.put(6, 3);
    return c < '.' ? w.put(2u << 8 | c, 10) : w.put(7u << 8 | c, 11);
}

// The version word: the class (3 bits), then for the strings that are neither empty nor
// "." nor "..", the parts of the string without its suffix as the comparison walks
// them: each byte of a non-digit part and the end of the part in the code above (a
// digit and the end of the string weigh as the end), then the digit part as its count
// of digits without leading zeros (5 bits, 31 and more cut the word) and those digits
// (4 bits each); after the string's end, empty parts. Two strings whose suffix-less
// parts differ within the word order as their words do, and strings the comparison
// finds equal have equal words.
std::uint64_t version_word(const std::uint8_t* p, std::uint32_t n) {
    const int c = version_class(p, n);
    const std::uint64_t v = std::uint64_t(c) << 61;
    if (c < 3) return v;
    n = suffix_start(p, n);
    bit_writer w{0, 61};
    for (std::uint32_t i = 0;;) {
        for (; i < n && !digit(p[i]); ++i)
            if (!put_weight(w, p[i], false)) return v | w.word();
        if (!put_weight(w, 0, true)) return v | w.word();
        while (i < n && p[i] == '0') ++i;
        std::uint32_t k = i;
        while (k < n && digit(p[k])) ++k;
        if (k - i >= 31) {
            w.put(31, 5);
            return v | w.word();
        }
        if (!w.put(k - i, 5)) return v | w.word();
        for (; i < k; ++i)
            if (!w.put(std::uint64_t(p[i] - '0'), 4)) return v | w.word();
    }
}

// The bytes of a field that the modifiers keep, folded under F, for the version order.
template <keep K, bool F>
struct kept_text {
    char small[128];
    std::string large;
    const std::uint8_t* p;
    std::uint32_t n = 0;
    kept_text(const std::uint8_t* s, std::uint32_t len) {
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(small);
        if (len > sizeof small) {
            large.resize(len);
            out = reinterpret_cast<std::uint8_t*>(large.data());
        }
        for (std::uint32_t i = 0; i < len; ++i)
            if (kept(K, s[i])) out[n++] = F ? s_upper(s[i]) : s[i];
        p = out;
    }
};

template <keep K, bool F>
int version_kept(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    const kept_text<K, F> x(a, alen), y(b, blen);
    return version_order(x.p, x.n, y.p, y.n);
}

template <keep K, bool F>
std::uint64_t version_kept_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    const kept_text<K, F> x(p, len);
    return version_word(x.p, x.n);
}

template <keep K, bool F>
int text_kept(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    return filtered_text<K, F>(a, alen, b, blen);
}

template <keep K, bool F>
std::uint64_t text_kept_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    return filtered_prefix<K, F>(p, len);
}
}  // namespace

// A negative number before 0 before a positive one; then the magnitudes, the larger
// first among negatives.
int sort_numeric(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    if (same_bytes(a, alen, b, blen)) return eq;
    const decimal_text x = read_decimal(a, alen), y = read_decimal(b, blen);
    const int cx = x.sign_class(), cy = y.sign_class();
    if (cx != cy) return cx < cy ? lt : gt;
    if (cx == 1) return eq;
    const int m = magnitude_order(x, y);
    return as_result(cx == 0 ? -m : m);
}

namespace {
// The sign class, then the suffix, then the magnitude; among negatives the larger
// suffix and magnitude first. F reads the suffix letter in either case.
template <bool F>
int human_order(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen) {
    if (same_bytes(a, alen, b, blen)) return eq;
    const decimal_text x = read_decimal(a, alen), y = read_decimal(b, blen);
    const int cx = x.sign_class(), cy = y.sign_class();
    if (cx != cy) return cx < cy ? lt : gt;
    if (cx == 1) return eq;
    const int sx = suffix_of<F>(a, alen, x), sy = suffix_of<F>(b, blen, y);
    const int m = sx != sy ? (sx > sy ? 1 : -1) : magnitude_order(x, y);
    return as_result(cx == 0 ? -m : m);
}
}  // namespace

int human_numeric(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    return human_order<false>(a, alen, b, blen);
}
int human_numeric_fold(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    return human_order<true>(a, alen, b, blen);
}

// No number first (all equal), then NaNs, then the numbers in order (-0 equals +0).
int general_numeric(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    if (same_bytes(a, alen, b, blen)) return eq;
    const general_value x = read_general(a, alen), y = read_general(b, blen);
    if (x.kind != y.kind) return x.kind < y.kind ? lt : gt;
    if (x.kind == 0) return eq;
    if (x.kind == 1) return nan_order(x.v, y.v);
    return x.v == y.v ? eq : (x.v > y.v ? gt : lt);
}

// Anything that is no month first, then JAN to DEC.
int month(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    const int x = month_of(a, alen), y = month_of(b, blen);
    return x == y ? eq : (x > y ? gt : lt);
}

int version(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    return version_order(a, alen, b, blen);
}

// DEC: the sign bit (1 for 0 and the positive numbers), then the magnitude of 11
// exponent bits, 12 digits and the cut mark; a negative number is the complement of its
// magnitude.
std::uint64_t sort_numeric_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    const decimal_text d = read_decimal(p, len);
    constexpr std::uint64_t top = std::uint64_t(1) << 63;
    if (d.zero()) return top;
    const std::uint64_t m = magnitude_word(d, 63, 11);
    return d.neg ? ~(top | m) : top | m;
}

// HUM: the sign class (2 bits), then the suffix (4 bits) and the magnitude (10
// exponent bits, 11 digits, the cut mark), those complemented for a negative number.
namespace {
template <bool F>
std::uint64_t human_word(const std::uint8_t* p, std::uint32_t len) {
    const decimal_text d = read_decimal(p, len);
    const std::uint64_t cls = std::uint64_t(d.sign_class()) << 62;
    if (d.zero()) return cls;
    const std::uint64_t rest = std::uint64_t(suffix_of<F>(p, len, d)) << 58 | magnitude_word(d, 58, 10);
    constexpr std::uint64_t mask = (std::uint64_t(1) << 62) - 1;
    return cls | (d.neg ? ~rest & mask : rest);
}
}  // namespace
std::uint64_t human_numeric_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) { return human_word<false>(p, len); }
std::uint64_t human_numeric_fold_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    return human_word<true>(p, len);
}

// GEN: no number 0, a NaN 1, a number the word of its nearest double (never 0 or 1).
std::uint64_t general_numeric_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    const general_value x = read_general(p, len);
    if (x.kind != 2) return std::uint64_t(x.kind);
    return double_word(double(x.v));
}

std::uint64_t month_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    return std::uint64_t(month_of(p, len)) << 56;
}

std::uint64_t version_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) { return version_word(p, len); }

// The modifiers' instances, one routine per type code.
#define BREL32_KEPT(name, K, F)                                                                                       \
    int name(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) { \
        return text_kept<K, F>(a, alen, b, blen, n);                                                                  \
    }                                                                                                                 \
    std::uint64_t name##_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t w) {                          \
        return text_kept_prefix<K, F>(p, len, w);                                                                     \
    }
#define BREL32_VER_KEPT(name, K, F)                                                                                   \
    int name(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) { \
        return version_kept<K, F>(a, alen, b, blen, n);                                                               \
    }                                                                                                                 \
    std::uint64_t name##_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t w) {                          \
        return version_kept_prefix<K, F>(p, len, w);                                                                  \
    }
BREL32_KEPT(text_dict, keep::dict, false)
BREL32_KEPT(text_print, keep::print, false)
BREL32_KEPT(text_dict_fold, keep::dict, true)
BREL32_KEPT(text_print_fold, keep::print, true)
BREL32_VER_KEPT(version_dict, keep::dict, false)
BREL32_VER_KEPT(version_print, keep::print, false)
BREL32_VER_KEPT(version_fold, keep::all, true)
BREL32_VER_KEPT(version_dict_fold, keep::dict, true)
BREL32_VER_KEPT(version_print_fold, keep::print, true)
#undef BREL32_KEPT
#undef BREL32_VER_KEPT
}  // namespace cmp
