// The decimal reader of NUM fields and floating literals. It works on a field in place
// (fields are not terminated), normalizes the number into a short scientific text on
// the stack and lets the standard conversion round it, so the result is the correctly
// rounded double or float of the text, independent of any locale.
#include "compare/types_impl.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace cmp {
namespace {
// More significant digits than any double or float needs to round correctly; digits
// beyond them only matter as "something nonzero follows", kept as one sticky digit.
constexpr int max_digits = 780;

struct reader {
    const std::uint8_t* p;
    std::uint32_t n;
    const std::uint8_t* map;
    std::uint32_t i = 0;
    int at(std::uint32_t k) const { return k < n ? (map ? map[p[k]] : p[k]) : -1; }
    int cur() const { return at(i); }
};

bool is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Whether the bytes at the reader's position spell word (in any case); consumes it.
bool take_word(reader& r, const char* word) {
    std::uint32_t k = r.i;
    for (; *word; ++word, ++k)
        if (lower(r.at(k)) != *word) return false;
    r.i = k;
    return true;
}

// The parts of a number: its significant digits and the power of ten of the first.
struct decimal {
    char text[max_digits + 24];
    int digits = 0;          // significant digits kept in text (after "d.")
    bool sticky = false;     // a nonzero digit was dropped
    long exp10 = 0;          // value = 0.d1d2d3... * 10^exp10
    bool negative = false;
    int special = 0;         // 1 infinity, 2 NaN
    bool any = false;        // some digit was read
};

void add_digit(decimal& d, int c) {
    if (d.digits < max_digits) {
        // text holds "d1.d2d3...": the point after the first digit
        if (d.digits == 0) {
            d.text[0] = char(c);
            d.text[1] = '.';
        } else {
            d.text[d.digits + 1] = char(c);
        }
        ++d.digits;
    } else if (c != '0') {
        d.sticky = true;
    }
}

void scan(reader& r, decimal& d) {
    while (is_space(r.cur())) ++r.i;
    if (r.cur() == '+' || r.cur() == '-') {
        d.negative = r.cur() == '-';
        ++r.i;
    }
    if (lower(r.cur()) == 'i' || lower(r.cur()) == 'n') {
        if (take_word(r, "inf")) {
            d.special = 1;
            return;
        }
        if (take_word(r, "nan")) {
            d.special = 2;
            return;
        }
        return;   // no number: 0
    }
    long int_sig = 0;        // significant digits before the point
    long lead_zeros = 0;     // zeros after the point before the first significant digit
    for (; r.cur() >= '0' && r.cur() <= '9'; ++r.i) {
        d.any = true;
        if (d.digits == 0 && int_sig == 0 && r.cur() == '0') continue;
        add_digit(d, r.cur());
        if (int_sig < 1000000) ++int_sig;
    }
    if (r.cur() == '.') {
        ++r.i;
        for (; r.cur() >= '0' && r.cur() <= '9'; ++r.i) {
            d.any = true;
            if (d.digits == 0 && int_sig == 0 && r.cur() == '0') {
                if (lead_zeros < 1000000) ++lead_zeros;
                continue;
            }
            add_digit(d, r.cur());
        }
    }
    if (!d.any) return;
    long e = 0;
    if (lower(r.cur()) == 'e') {
        std::uint32_t k = r.i + 1;
        bool eneg = false;
        if (r.at(k) == '+' || r.at(k) == '-') eneg = r.at(k++) == '-';
        if (r.at(k) >= '0' && r.at(k) <= '9') {
            for (; r.at(k) >= '0' && r.at(k) <= '9'; ++k)
                if (e < 1000000) e = e * 10 + (r.at(k) - '0');
            if (eneg) e = -e;
            r.i = k;
        }
    }
    d.exp10 = int_sig - lead_zeros + e;
}

template <class F>
F convert(const std::uint8_t* p, std::uint32_t n, const std::uint8_t* map) {
    reader r{p, n, map};
    decimal d;
    scan(r, d);
    const F sign = d.negative ? F(-1) : F(1);
    if (d.special == 1) return sign * std::numeric_limits<F>::infinity();
    if (d.special == 2) return std::numeric_limits<F>::quiet_NaN();
    if (d.digits == 0) return sign * F(0);
    // Far beyond the range of a double either way: no need to build the text.
    if (d.exp10 > 400) return sign * std::numeric_limits<F>::infinity();
    if (d.exp10 < -400) return sign * F(0);
    int len = d.digits == 1 ? 1 : d.digits + 1;
    if (d.sticky) d.text[len++] = '1';
    d.text[len++] = 'e';
    const auto res = std::to_chars(d.text + len, d.text + sizeof(d.text), d.exp10 - 1);
    F v{};
    const auto got = std::from_chars(d.text, res.ptr, v);
    if (got.ec == std::errc::result_out_of_range) return d.exp10 > 0 ? sign * std::numeric_limits<F>::infinity() : sign * F(0);
    return sign * v;
}
}  // namespace

namespace {
constexpr double exact_tens[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The usual field, a decimal of at most 15 digits without an exponent, in one pass: its
// digits and the power of ten below them are exact doubles, so their quotient is the
// correctly rounded value, the one the full reader gives. False for any other text.
bool plain_decimal(const std::uint8_t* p, std::uint32_t n, double& out) {
    std::uint32_t i = 0;
    while (i < n && is_space(p[i])) ++i;
    bool neg = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
    std::uint64_t m = 0;
    int digits = 0, frac = 0;
    bool point = false;
    for (; i < n; ++i) {
        const std::uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 15) return false;
            m = m * 10 + (c - '0');
            frac += point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0 || (i < n && lower(p[i]) == 'e')) return false;
    const double v = double(m) / exact_tens[frac];
    out = neg ? -v : v;
    return true;
}
}  // namespace

double read_double(const std::uint8_t* p, std::uint32_t n, const std::uint8_t* map) {
    if (double v; !map && plain_decimal(p, n, v)) return v;
    return convert<double>(p, n, map);
}

float read_float(const std::uint8_t* p, std::uint32_t n, const std::uint8_t* map) { return convert<float>(p, n, map); }
}  // namespace cmp
