// Compare routines of the fixed-width types: binary integers in both byte orders and
// signs, packed and zoned decimal, separate sign, IEEE floating and MVT. Both operands
// are compared at the width n; an operand shorter than n is extended as its type says
// below, and nothing past either operand is read. Every extension leaves the order of
// two operands the same at any larger width, so comparing fields of different lengths
// at the larger one is a total order.
#include "compare/types_impl.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace cmp {
namespace {
// One operand seen at the width n: its first m = min(len, n) bytes, and pad bytes
// either in front (left) or after them.
struct operand {
    const std::uint8_t* p;
    std::uint32_t m;
    std::uint32_t n;
    std::uint8_t pad;
    bool left;
    std::uint8_t at(std::uint32_t i) const {
        if (left) return i < n - m ? pad : p[i - (n - m)];
        return i < m ? p[i] : pad;
    }
};

inline std::uint32_t take(std::uint32_t len, std::uint32_t n) { return len < n ? len : n; }

// Bytes i .. end-1 from the first; the larger byte is greater.
int forward(const operand& a, const operand& b, std::uint32_t end) {
    if (a.m == a.n && b.m == b.n) {
        if (end == 0) return eq;
        const int r = std::memcmp(a.p, b.p, end);
        return r == 0 ? eq : (r > 0 ? gt : lt);
    }
    for (std::uint32_t i = 0; i < end; ++i) {
        const std::uint8_t x = a.at(i), y = b.at(i);
        if (x != y) return x > y ? gt : lt;
    }
    return eq;
}

// The n bytes from the last towards the first.
int backward(const operand& a, const operand& b) {
    for (std::uint32_t i = a.n; i-- > 0;) {
        const std::uint8_t x = a.at(i), y = b.at(i);
        if (x != y) return x > y ? gt : lt;
    }
    return eq;
}

inline int reversed(int r) { return r == eq ? eq : (r == gt ? lt : gt); }

// Signs decided: a negative value is smaller; two negatives order in reverse.
inline int with_signs(bool na, bool nb, int magnitude_order) {
    if (na != nb) return na ? lt : gt;
    return na ? reversed(magnitude_order) : magnitude_order;
}

// Whole fields of up to 8 bytes with their signs known: one comparison of two
// numbers, negatives first and in reverse, without a branch on the signs.
inline int sign_and_bytes(const std::uint8_t* a, bool na, const std::uint8_t* b, bool nb, std::uint32_t n) {
    std::uint64_t x = 0, y = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        x = x << 8 | a[i];
        y = y << 8 | b[i];
    }
    const unsigned __int128 kx = (unsigned __int128)(!na) << 64 | (na ? ~x : x);
    const unsigned __int128 ky = (unsigned __int128)(!nb) << 64 | (nb ? ~y : y);
    return kx == ky ? eq : (kx > ky ? gt : lt);
}

// Negative sign zones of the trailing-sign zoned types. Every other zone, including
// those no zoned number uses (0, 1, 5, 6, 8, 9), counts as positive.
constexpr bool zoned_negative(std::uint8_t zone) {
    return zone == 0x2 || zone == 0x4 || zone == 0x7 || zone == 0xB || zone == 0xD;
}
}  // namespace

// BIN: unsigned, most significant byte first; a short operand gets zero bytes in front,
// which keeps its value.
int bin_be(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const operand x{a, take(alen, n), n, 0, true}, y{b, take(blen, n), n, 0, true};
    return forward(x, y, n);
}

// W: unsigned, least significant byte first; zero bytes after a short operand.
int uint_le(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const operand x{a, take(alen, n), n, 0, false}, y{b, take(blen, n), n, 0, false};
    return backward(x, y);
}

// INT: signed, least significant byte first, the sign in the top bit of the last byte;
// a short operand is extended after its end with copies of its sign (value kept). An
// empty operand is 0.
int int_le(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const std::uint32_t ma = take(alen, n), mb = take(blen, n);
    const bool na = ma && (a[ma - 1] & 0x80), nb = mb && (b[mb - 1] & 0x80);
    if (na != nb) return na ? lt : gt;
    const operand x{a, ma, n, std::uint8_t(na ? 0xFF : 0), false}, y{b, mb, n, std::uint8_t(nb ? 0xFF : 0), false};
    return backward(x, y);
}

// FI: signed, most significant byte first; a short operand gets copies of its sign in
// front (value kept).
int int_be(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const std::uint32_t ma = take(alen, n), mb = take(blen, n);
    const bool na = ma && (a[0] & 0x80), nb = mb && (b[0] & 0x80);
    if (na != nb) return na ? lt : gt;
    const operand x{a, ma, n, std::uint8_t(na ? 0xFF : 0), true}, y{b, mb, n, std::uint8_t(nb ? 0xFF : 0), true};
    return forward(x, y, n);
}

// PD: the low half of the last byte is the sign, 0xD negative and every other value
// positive; the sign half takes part in the byte comparison. A short operand gets zero
// bytes in front (leading zero digits).
int packed(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const operand x{a, take(alen, n), n, 0, true}, y{b, take(blen, n), n, 0, true};
    const bool na = x.m && (a[x.m - 1] & 0x0F) == 0xD, nb = y.m && (b[y.m - 1] & 0x0F) == 0xD;
    if (n <= 8 && x.m == n && y.m == n) return sign_and_bytes(a, na, b, nb, n);
    if (na != nb) return na ? lt : gt;
    return with_signs(na, nb, forward(x, y, n));
}

// ZD, STI: the zone of the last byte is the sign; zones of all bytes take part in the
// comparison. A short operand gets the digit "0" (0x30) in front.
int zoned_trailing(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const operand x{a, take(alen, n), n, '0', true}, y{b, take(blen, n), n, '0', true};
    const bool na = x.m && zoned_negative(a[x.m - 1] >> 4), nb = y.m && zoned_negative(b[y.m - 1] >> 4);
    if (na != nb) return na ? lt : gt;
    return with_signs(na, nb, forward(x, y, n));
}

// SLI: the zone of the first byte is the sign, negative only for 0x4 and 0x7. A short
// operand gets the digit "0" after its end, so its sign byte stays first.
int zoned_leading(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const operand x{a, take(alen, n), n, '0', false}, y{b, take(blen, n), n, '0', false};
    const auto neg = [](const operand& o) { return o.m && ((o.p[0] >> 4) == 0x4 || (o.p[0] >> 4) == 0x7); };
    const bool na = neg(x), nb = neg(y);
    if (na != nb) return na ? lt : gt;
    return with_signs(na, nb, forward(x, y, n));
}

// STS, T: the last byte of the width is the sign ("-" negative), the digits are the
// bytes before it. A short operand gets the digit "0" in front, its sign byte last.
int separate_sign(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    if (n == 0) return eq;
    const operand x{a, take(alen, n), n, '0', true}, y{b, take(blen, n), n, '0', true};
    const bool na = x.at(n - 1) == '-', nb = y.at(n - 1) == '-';
    if (na != nb) return na ? lt : gt;
    return with_signs(na, nb, forward(x, y, n - 1));
}

// E, FL. Each operand's width is min(its length, n). Widths 4 and 8 are IEEE single and
// double values stored least significant byte first; they compare as numbers (a 4-byte
// against an 8-byte value too), NaNs equal to each other and below every number, -0
// equal to +0. Operands of any other width compare as bytes (the character rule) and
// order after every number.
namespace {
bool float_width(std::uint32_t w) { return w == 4 || w == 8; }

double float_value(const std::uint8_t* p, std::uint32_t w) {
    std::uint64_t bits = 0;
    for (std::uint32_t i = w; i-- > 0;) bits = bits << 8 | p[i];
    if (w == 4) return double(std::bit_cast<float>(std::uint32_t(bits)));
    return std::bit_cast<double>(bits);
}
}  // namespace

int floating(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const std::uint32_t wa = take(alen, n), wb = take(blen, n);
    const bool fa = float_width(wa), fb = float_width(wb);
    if (fa != fb) return fa ? lt : gt;
    if (!fa) return char_rule(a, wa, b, wb, n);
    const double x = float_value(a, wa), y = float_value(b, wb);
    const bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? eq : (xn ? lt : gt);
    return x == y ? eq : (x > y ? gt : lt);
}

// MVT. A value is 6 bytes: five bytes of digits, then sign (top bit), scale flag (next
// bit) and scale (low six bits). 0x0F v and 0x1F v stand for +v and -v. An operand of
// fewer than 6 bytes reads as zero bytes after its end; bytes past the sixth are not
// part of the value.
//
// Magnitudes order in three classes, lowest first:
//   0  flagged values, except those of class 2, by scale and then digits;
//   1  unflagged values, by scale and then digits;
//   2  flagged values of scale 0 whose first digit byte is not 0, by digits.
// This gives every pair the order of the rules "a flagged value is smaller than an
// unflagged one unless its scale is 0 and its first digit byte is not 0" and "else the
// larger scale, then the digits, decide" wherever those rules agree with each other; the
// one family of pairs where they cannot (a class-2 value against a flagged value of a
// larger scale, which the rules would put both above and below the unflagged values)
// follows the class. A negative value is smaller than any positive one, and two
// negatives order by reversed magnitude.
namespace {
struct mvt_value {
    bool negative;
    std::uint64_t magnitude;
};

mvt_value mvt_read(const std::uint8_t* p, std::uint32_t len) {
    std::uint8_t v[6] = {};
    if (len) std::memcpy(v, p, len < 6 ? len : 6);
    if (v[0] == 0x0F || v[0] == 0x1F) {   // short form: expand the digits of the byte after it
        const std::uint8_t x = v[1];
        const bool neg = v[0] == 0x1F;
        std::uint8_t digit[3];
        int k = 0;
        if (x >= 100) digit[k++] = std::uint8_t(x / 100);
        if (x >= 10) digit[k++] = std::uint8_t(x / 10 % 10);
        digit[k++] = std::uint8_t(x % 10);
        std::memset(v, 0, sizeof v);
        for (int i = 0; i < k; ++i) v[i / 2] |= std::uint8_t(i % 2 ? digit[i] : digit[i] << 4);
        v[5] = std::uint8_t((neg ? 0x80 : 0) | k);
    }
    std::uint64_t digits = 0;
    for (int i = 0; i < 5; ++i) digits = digits << 8 | v[i];
    const bool flag = v[5] & 0x40;
    const std::uint64_t scale = v[5] & 0x3F;
    const std::uint64_t cls = !flag ? 1 : (scale == 0 && v[0] != 0 ? 2 : 0);
    return {(v[5] & 0x80) != 0, cls << 46 | scale << 40 | digits};
}
}  // namespace

int mvt(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n) {
    const mvt_value x = mvt_read(a, take(alen, n)), y = mvt_read(b, take(blen, n));
    const int mag = x.magnitude == y.magnitude ? eq : (x.magnitude > y.magnitude ? gt : lt);
    return with_signs(x.negative, y.negative, mag);
}
// Prefixes of the fixed-width types. A field is seen at the key's width with the
// extension of its compare routine, so the leading bytes it gives are those the routine
// compares first; a signed type puts its sign class in the top bit and, for the types
// whose negative values order by reversed bytes, the reversed bytes below it.
namespace {
// The first 8 bytes at the width (zero bytes after a width below 8), first byte on top.
std::uint64_t leading(const operand& o) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < o.n ? o.at(i) : 0u);
    return v;
}

// The same from the last byte of the width (the value of a little-endian integer).
std::uint64_t trailing(const operand& o) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < o.n ? o.at(o.n - 1 - i) : 0u);
    return v;
}

constexpr std::uint64_t top_bit = std::uint64_t(1) << 63;

// A negative value below every positive one, negatives in reversed byte order. One bit
// of the bytes gives way to the sign, so words may tie where the bytes differ.
inline std::uint64_t signed_word(bool negative, std::uint64_t bytes) { return negative ? ~bytes >> 1 : bytes >> 1 | top_bit; }
}  // namespace

std::uint64_t bin_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    return leading({p, take(len, width), width, 0, true});
}

std::uint64_t uint_le_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    return trailing({p, take(len, width), width, 0, false});
}

std::uint64_t int_le_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    const std::uint32_t m = take(len, width);
    const bool neg = m && (p[m - 1] & 0x80);
    return trailing({p, m, width, std::uint8_t(neg ? 0xFF : 0), false}) ^ top_bit;
}

std::uint64_t int_be_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    const std::uint32_t m = take(len, width);
    const bool neg = m && (p[0] & 0x80);
    return leading({p, m, width, std::uint8_t(neg ? 0xFF : 0), true}) ^ top_bit;
}

std::uint64_t packed_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    const std::uint32_t m = take(len, width);
    const bool neg = m && (p[m - 1] & 0x0F) == 0xD;
    return signed_word(neg, leading({p, m, width, 0, true}));
}

std::uint64_t zoned_trailing_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    const std::uint32_t m = take(len, width);
    const bool neg = m && zoned_negative(p[m - 1] >> 4);
    return signed_word(neg, leading({p, m, width, '0', true}));
}

std::uint64_t zoned_leading_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    const std::uint32_t m = take(len, width);
    const bool neg = m && ((p[0] >> 4) == 0x4 || (p[0] >> 4) == 0x7);
    return signed_word(neg, leading({p, m, width, '0', false}));
}

// STS, T: the digits are the bytes before the sign byte at the end of the width.
std::uint64_t separate_sign_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width) {
    if (width == 0) return top_bit;
    const operand o{p, take(len, width), width, '0', true};
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < width - 1 ? o.at(i) : 0u);
    return signed_word(o.at(width - 1) == '-', v);
}

// E, FL: a 4- or 8-byte field by its value; a field of any other width orders after
// every number, and its word ties with every other such field.
std::uint64_t floating_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    if (!float_width(len)) return ~std::uint64_t(0);
    return double_word(float_value(p, len));
}

// MVT: the sign class on top, the magnitude's class, scale and digits below it.
std::uint64_t mvt_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    const mvt_value v = mvt_read(p, len);
    return v.negative ? ~v.magnitude & ~top_bit : v.magnitude | top_bit;
}
}  // namespace cmp
