// Decimal sums of the SUM statement: zoned (ZD) and packed (PD) decimal in nines'
// complement with end-around carry, and decimal text (NUM) in host characters or
// EBCDIC. The decimal routines work in place in the held field, so a field of any
// length the statement accepts needs no working storage of its own.
#include "select/sum_ops.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "compare/compare.h"

namespace {
enum class dsign { pos, neg, bad };

// Sign half of a zoned field's last byte. A half that is none of the listed values
// (0, 1, 5, 6, 8, 9) marks a field that is not a zoned number: the sum skips it.
dsign zd_sign(std::uint8_t half) {
    switch (half) {
        case 0x3:
        case 0xA:
        case 0xC:
        case 0xE:
        case 0xF: return dsign::pos;
        case 0x2:
        case 0x4:
        case 0x7:
        case 0xB:
        case 0xD: return dsign::neg;
        default: return dsign::bad;
    }
}

// Sign half of a packed field's last byte; a digit value (0 to 9) there is no sign.
dsign pd_sign(std::uint8_t half) {
    switch (half) {
        case 0xA:
        case 0xC:
        case 0xE:
        case 0xF: return dsign::pos;
        case 0xB:
        case 0xD: return dsign::neg;
        default: return dsign::bad;
    }
}

// The digits of a decimal field, counted from its last (least significant) digit:
// ZD has one digit in the low half of each byte, PD two per byte before the sign half.
struct zd_digits {
    static std::uint32_t count(std::uint32_t len) { return len; }
    static unsigned get(const std::uint8_t* f, std::uint32_t len, std::uint32_t k) { return f[len - 1 - k] & 0x0Fu; }
    static void set(std::uint8_t* f, std::uint32_t len, std::uint32_t k, unsigned d) {
        std::uint8_t& b = f[len - 1 - k];
        b = std::uint8_t((b & 0xF0u) | d);
    }
};
struct pd_digits {
    static std::uint32_t count(std::uint32_t len) { return 2 * len - 1; }
    // Digit k sits in half-byte 2 len - 2 - k (half-byte 0 is the high half of byte 0).
    static unsigned get(const std::uint8_t* f, std::uint32_t len, std::uint32_t k) {
        const std::uint64_t h = 2ull * len - 2 - k;
        const std::uint8_t b = f[h / 2];
        return (h % 2 == 0) ? unsigned(b >> 4) : unsigned(b & 0x0Fu);
    }
    static void set(std::uint8_t* f, std::uint32_t len, std::uint32_t k, unsigned d) {
        const std::uint64_t h = 2ull * len - 2 - k;
        std::uint8_t& b = f[h / 2];
        b = (h % 2 == 0) ? std::uint8_t((b & 0x0Fu) | (d << 4)) : std::uint8_t((b & 0xF0u) | d);
    }
};

template <class D>
bool digits_valid(const std::uint8_t* f, std::uint32_t len) {
    for (std::uint32_t k = 0; k < D::count(len); ++k)
        if (D::get(f, len, k) > 9) return false;
    return true;
}

// Adds the two numbers (sign digit and digits, negative ones in nines' complement) with
// end-around carry, leaving the complement-form result digits in the held field.
// Returns whether the result is negative (sign digit 8 or 9).
template <class D>
bool add_complement(std::uint8_t* held, bool hneg, const std::uint8_t* add, bool aneg, std::uint32_t len) {
    const std::uint32_t n = D::count(len);
    unsigned carry = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        unsigned h = D::get(held, len, k), a = D::get(add, len, k);
        if (hneg) h = 9 - h;
        if (aneg) a = 9 - a;
        const unsigned s = h + a + carry;
        D::set(held, len, k, s % 10);
        carry = s / 10;
    }
    unsigned sign = (hneg ? 9u : 0u) + (aneg ? 9u : 0u) + carry;
    carry = sign / 10;
    sign %= 10;
    for (std::uint32_t k = 0; carry != 0 && k < n; ++k) {      // end-around carry
        const unsigned s = D::get(held, len, k) + 1;
        D::set(held, len, k, s % 10);
        carry = s / 10;
    }
    if (carry != 0) sign = (sign + 1) % 10;                   // a carry left after that is dropped
    return sign >= 5;                                         // 0 or 1 positive, 8 or 9 negative
}
}  // namespace

// ZD: each byte a digit in its low half, the sign in the high half of the last byte.
// The zones of the result come from the first byte of the new field; the sign half is
// kept from the held field when the result has its sign, else taken from the new one.
void s_sum_zd(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len) {
    if (len == 0) return;
    const std::uint8_t hs = held[len - 1] >> 4, as = add[len - 1] >> 4;
    const dsign h = zd_sign(hs), a = zd_sign(as);
    if (h == dsign::bad || a == dsign::bad) return;
    if (!digits_valid<zd_digits>(held, len) || !digits_valid<zd_digits>(add, len)) return;
    const bool hneg = h == dsign::neg;
    const bool neg = add_complement<zd_digits>(held, hneg, add, a == dsign::neg, len);
    const std::uint8_t zone = add[0] & 0xF0u;
    for (std::uint32_t i = 0; i < len; ++i) {
        const unsigned d = held[i] & 0x0Fu;
        held[i] = std::uint8_t(zone | (neg ? 9 - d : d));
    }
    const std::uint8_t sign_half = (neg == hneg) ? hs : as;
    held[len - 1] = std::uint8_t((sign_half << 4) | (held[len - 1] & 0x0Fu));
}

// PD: two digits per byte, high half first, the sign in the low half of the last byte.
// The result's sign half is 0xC (positive) or 0xD (negative).
void s_sum_pd(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len) {
    if (len == 0) return;
    const dsign h = pd_sign(held[len - 1] & 0x0Fu), a = pd_sign(add[len - 1] & 0x0Fu);
    if (h == dsign::bad || a == dsign::bad) return;
    if (!digits_valid<pd_digits>(held, len) || !digits_valid<pd_digits>(add, len)) return;
    const bool neg = add_complement<pd_digits>(held, h == dsign::neg, add, a == dsign::neg, len);
    if (neg)
        for (std::uint32_t k = 0; k < pd_digits::count(len); ++k) pd_digits::set(held, len, k, 9 - pd_digits::get(held, len, k));
    held[len - 1] = std::uint8_t((held[len - 1] & 0xF0u) | (neg ? 0xDu : 0xCu));
}

namespace {
constexpr std::uint8_t eb_point = 0x4B, eb_star = 0x5C, eb_blank = 0x40, eb_zero = 0xF0;

bool ebcdic_lead(std::uint8_t b) {
    return b == 0x40 || (b >= 0xF0 && b <= 0xF9) || b == 0x4B || b == 0x4E || b == 0x60 || b == 0x05;
}

// Significant digits kept when a number text is read; digits beyond these only tell
// whether the value lies above the kept ones, which is all correct rounding needs.
constexpr int kept_digits = 800;

// Reads a field as a decimal number in double precision: leading white space, an
// optional sign, digits with an optional point, an optional exponent; reading stops at
// the first byte that does not fit, and no number reads as 0. Works on the field's own
// bytes (translated from EBCDIC one at a time), never past its end.
double num_read(const std::uint8_t* f, std::uint32_t len, bool ebcdic) {
    std::uint32_t i = 0;
    auto at = [&](std::uint32_t k) -> unsigned { return ebcdic ? from_ebcdic[f[k]] : f[k]; };
    auto is_digit = [&](std::uint32_t k) { return k < len && at(k) >= '0' && at(k) <= '9'; };
    while (i < len && (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'))) ++i;
    bool minus = false;
    if (i < len && (at(i) == '+' || at(i) == '-')) minus = at(i++) == '-';
    char text[kept_digits + 32];
    int n = 0;
    long long exp10 = 0;                 // value = digits * 10^exp10
    bool any = false, sticky = false, point = false;
    for (; i < len; ++i) {
        const unsigned c = at(i);
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any = true;
        if (n == 0 && c == '0') {
            if (point) --exp10;
            continue;
        }
        if (n < kept_digits) {
            text[1 + n++] = char(c);
            if (point) --exp10;
        } else {
            if (c != '0') sticky = true;
            if (!point) ++exp10;
        }
    }
    if (!any || n == 0) return 0.0;
    if (i < len && (at(i) == 'e' || at(i) == 'E')) {
        std::uint32_t k = i + 1;
        bool eminus = false;
        if (k < len && (at(k) == '+' || at(k) == '-')) eminus = at(k++) == '-';
        if (is_digit(k)) {
            long long e = 0;
            for (; is_digit(k); ++k) e = e < 100000 ? e * 10 + (at(k) - '0') : e;
            exp10 += eminus ? -e : e;
        }
    }
    if (sticky) {
        text[1 + n++] = '1';
        --exp10;
    }
    if (exp10 > 100000) exp10 = 100000;
    if (exp10 < -100000) exp10 = -100000;
    text[0] = minus ? '-' : '+';
    std::snprintf(text + 1 + n, sizeof text - 1 - std::size_t(n), "e%lld", exp10);
    return std::strtod(text, nullptr);
}

void fill(std::uint8_t* p, std::uint32_t n, std::uint8_t b) {
    for (std::uint32_t i = 0; i < n; ++i) p[i] = b;
}
}  // namespace

// NUM: decimal text. The held field's first byte decides the character set; a held
// field full of overflow marks stays so. The total is written right-aligned in the
// field with as many decimals as the held field has after its point; leading zeros
// give way when the text is too long, and a total that still does not fit becomes
// overflow marks.
void s_sum_num(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len) {
    if (len == 0) return;
    const bool ebcdic = ebcdic_lead(held[0]);
    if (held[0] == 0x2A || held[0] == eb_star) return;
    const std::uint8_t point = ebcdic ? eb_point : std::uint8_t('.');
    const std::uint8_t star = ebcdic ? eb_star : std::uint8_t('*');
    std::uint32_t d = 0;
    for (std::uint32_t i = 0; i < len; ++i)
        if (held[i] == point) {
            d = len - 1 - i;
            break;
        }
    const double sum = num_read(held, len, ebcdic) + num_read(add, len, ebcdic);
    if (!std::isfinite(sum)) return fill(held, len, star);
    // A double has at most 1074 binary places, so decimals past 1080 are all zero: they
    // are written as zeros rather than formatted, which bounds the text buffer.
    constexpr std::uint32_t max_prec = 1080, max_width = 1024;
    const std::uint32_t prec = d < max_prec ? d : max_prec;
    const std::uint32_t width = len < max_width ? len : max_width;
    char fmt[32];
    std::snprintf(fmt, sizeof fmt, "%s%d.%df", "%", int(width), int(prec));
    char text[1 + 309 + 1 + max_prec + max_width + 8];
    const int tn = std::snprintf(text, sizeof text, fmt, sum);
    if (tn < 0 || std::size_t(tn) >= sizeof text) return fill(held, len, star);
    const char* t = text;
    std::uint64_t tlen = std::uint64_t(tn);
    const std::uint64_t zeros = d - prec;
    while (tlen + zeros > len) {
        if (*t != '0') return fill(held, len, star);
        ++t;
        --tlen;
    }
    const std::uint32_t lead = std::uint32_t(len - tlen - zeros);
    fill(held, lead, ebcdic ? eb_blank : std::uint8_t(' '));
    for (std::uint64_t i = 0; i < tlen; ++i) {
        const std::uint8_t c = std::uint8_t(t[i]);
        held[lead + i] = ebcdic ? to_ebcdic[c] : c;
    }
    fill(held + lead + tlen, std::uint32_t(zeros), ebcdic ? eb_zero : std::uint8_t('0'));
}
