// Compare routines of the variable-length types: CHA and SU (character), ALP (letters
// without case), ALT (alternate collating), NUM (numeric text) and IP (address). Each
// operand is used at its own length; the width n does not apply to them.
#include "compare/types_impl.h"

#include <cmath>
#include <cstring>

#include "lang/lang.h"

namespace cmp {
namespace {
// The fifteen EBCDIC bytes that mark a numeric text as EBCDIC: blank, the digits, the
// point, plus, minus and TAB.
constexpr bool ebcdic_lead(std::uint8_t c) {
    return c == 0x40 || (c >= 0xF0 && c <= 0xF9) || c == 0x4B || c == 0x4E || c == 0x60 || c == 0x05;
}
}  // namespace

// The shorter operand is greater only where the bytes differ; a field that is a
// beginning of the other is smaller.
int char_rule(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    const std::uint32_t m = alen < blen ? alen : blen;
    if (m) {
        const int r = std::memcmp(a, b, m);
        if (r) return r > 0 ? gt : lt;
    }
    return alen == blen ? eq : (alen > blen ? gt : lt);
}

int letters(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    const std::uint32_t m = alen < blen ? alen : blen;
    for (std::uint32_t i = 0; i < m; ++i) {
        const std::uint8_t x = s_upper(a[i]), y = s_upper(b[i]);
        if (x != y) return x > y ? gt : lt;
    }
    return alen == blen ? eq : (alen > blen ? gt : lt);
}

// Bytes of weight 0 never count, wherever they stand; without an ALTS table every
// weight is 0 and all values are equal.
int alt_collating(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    return s_alt_order(alt_weights(), a, alen, b, blen);
}

// Each operand is taken as EBCDIC when its own first byte is one of the EBCDIC number
// bytes (an operand decides for itself, so A against B and B against A agree). A text
// that reads as NaN is equal to every other NaN and smaller than every number; -0
// equals +0.
namespace {
inline double numeric_value(const std::uint8_t* p, std::uint32_t len) {
    return read_double(p, len, len && ebcdic_lead(p[0]) ? from_ebcdic : nullptr);
}
}  // namespace

int numeric_text(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    const double x = numeric_value(a, alen), y = numeric_value(b, blen);
    const bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? eq : (xn ? lt : gt);
    return x == y ? eq : (x > y ? gt : lt);
}

// IP address. Blanks are dropped and the text is split at its points into groups; each
// group is filled up on the left with "0" to three bytes, and a text of fewer than four
// groups gets groups "000" in front, so 10.1.200.7 reads as 010 001 200 007 and the
// order is that of the twelve digits. Texts of other shapes stay in one total order:
// more groups order after fewer, and a group longer than three bytes after every
// three-byte group at its place.
namespace {
struct ip_walk {
    const std::uint8_t* p;
    std::uint32_t n;
    std::uint32_t pos = 0;       // start of the next group
    std::uint32_t groups = 1;    // points + 1
    std::uint32_t virt = 0;      // "000" groups still to deliver in front
    // current group
    std::uint32_t g_start = 0, g_end = 0, g_bytes = 0, g_width = 0, g_i = 0, g_k = 0;

    void count() {
        for (std::uint32_t i = 0; i < n; ++i) groups += p[i] == '.';
        virt = groups < 4 ? 4 - groups : 0;
    }
    std::uint32_t total() const { return groups + virt; }
    void next_group() {
        g_i = 0;
        if (virt) {
            --virt;
            g_start = g_end = pos;
            g_bytes = 0;
        } else {
            g_start = pos;
            g_bytes = 0;
            std::uint32_t k = pos;
            for (; k < n && p[k] != '.'; ++k) g_bytes += p[k] != ' ';
            g_end = k;
            pos = k < n ? k + 1 : n;
        }
        g_width = g_bytes < 3 ? 3 : g_bytes;
        g_k = g_start;
    }
    std::uint8_t next_byte() {   // the next byte of the filled group
        if (g_i++ < g_width - g_bytes) return '0';
        while (p[g_k] == ' ') ++g_k;
        return p[g_k++];
    }
};
}  // namespace

int address(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t) {
    ip_walk x{a, alen}, y{b, blen};
    x.count();
    y.count();
    if (x.total() != y.total()) return x.total() > y.total() ? gt : lt;
    for (std::uint32_t g = x.total(); g; --g) {
        x.next_group();
        y.next_group();
        if (x.g_width != y.g_width) return x.g_width > y.g_width ? gt : lt;
        for (std::uint32_t i = 0; i < x.g_width; ++i) {
            const std::uint8_t u = x.next_byte(), v = y.next_byte();
            if (u != v) return u > v ? gt : lt;
        }
    }
    return eq;
}
// Prefixes of the variable-length types.

// CHA, SU: the first 8 bytes, zero bytes after a shorter field (a field that is the
// beginning of another never has the larger word).
std::uint64_t char_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    if (len >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return __builtin_bswap64(v);
    }
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < len ? p[i] : 0u);
    return v;
}

std::uint64_t letters_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < len ? s_upper(p[i]) : 0u);
    return v;
}

// ALT: the first 8 weights of the bytes that have one; weights are never 0, so the zero
// bytes after a shorter sequence order it first, as the walk does.
std::uint64_t alt_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    const std::uint8_t* w = alt_weights();
    std::uint64_t v = 0;
    std::uint32_t taken = 0;
    for (std::uint32_t i = 0; i < len && taken < 8; ++i)
        if (w[p[i]]) v = v << 8 | w[p[i]], ++taken;
    return taken ? v << (8 * (8 - taken)) : 0;
}

// NUM: the number the comparison reads, as a word of the numeric order.
std::uint64_t numeric_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    return double_word(numeric_value(p, len));
}

std::uint64_t double_word(double x) {
    if (std::isnan(x)) return 0;
    if (x == 0) x = 0;   // -0 as +0
    std::uint64_t bits;
    std::memcpy(&bits, &x, 8);
    return bits >> 63 ? ~bits : bits | std::uint64_t(1) << 63;
}

// IP: the walk of the comparison in small codes: the group count (3 bits), then per
// group a width bit (0: three bytes) and a 4-bit code per byte (1 to 10 the digits, 0
// a byte below "0", 11 one above "9"). Four groups of up to three digits take 55 bits
// and are held whole. A code that does not hold its value alone (a count of 7 or more,
// a wider group, a byte that is no digit) ends the word: what follows it is zero, so
// such a text ties only with texts that agree up to that code.
namespace {
// The word of a text of at most four groups of at most three digits (blanks anywhere),
// the usual address, in one pass; false for any other text.
bool plain_address(const std::uint8_t* p, std::uint32_t len, std::uint64_t& word) {
    std::uint32_t code[4] = {}, digits[4] = {}, g = 0;
    for (std::uint32_t i = 0; i < len; ++i) {
        const std::uint8_t c = p[i];
        if (c == ' ') continue;
        if (c == '.') {
            if (++g == 4) return false;
        } else if (c >= '0' && c <= '9' && digits[g] < 3) {
            code[g] = code[g] << 4 | std::uint32_t(c - '0' + 1);
            ++digits[g];
        } else {
            return false;
        }
    }
    // Fewer than four groups get "000" groups in front; a short group "0" digits in front.
    std::uint64_t v = 4;
    const std::uint32_t virt = 3 - g;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t at = k < virt ? 4 : k - virt;
        std::uint32_t c = at < 4 ? code[at] : 0, n = at < 4 ? digits[at] : 0;
        for (; n < 3; ++n) c |= 1u << (4 * n);   // the filling "0" has code 1
        v = v << 13 | c;
    }
    word = v << 9;
    return true;
}
}  // namespace

std::uint64_t address_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t) {
    if (std::uint64_t w; plain_address(p, len, w)) return w;
    ip_walk x{p, len};
    x.count();
    std::uint64_t v = 0;
    std::uint32_t bits = 0;
    auto put = [&](std::uint32_t code, std::uint32_t n) {
        v = v << n | code;
        bits += n;
    };
    const auto done = [&] { return v << (64 - bits); };
    if (x.total() >= 7) return put(7, 3), done();
    put(x.total(), 3);
    for (std::uint32_t g = x.total(); g; --g) {
        x.next_group();
        if (x.g_width != 3) return put(1, 1), done();
        put(0, 1);
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint8_t c = x.next_byte();
            if (c < '0') return put(0, 4), done();
            if (c > '9') return put(11, 4), done();
            put(std::uint32_t(c - '0' + 1), 4);
        }
        if (bits > 64 - 13) break;   // a fifth group does not fit
    }
    return done();
}
}  // namespace cmp

int s_alt_order(const std::uint8_t* w, const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen) {
    std::uint32_t i = 0, j = 0;
    for (;;) {
        while (i < alen && w[a[i]] == 0) ++i;
        while (j < blen && w[b[j]] == 0) ++j;
        if (i == alen || j == blen) break;
        const std::uint8_t x = w[a[i]], y = w[b[j]];
        if (x != y) return x > y ? cmp::gt : cmp::lt;
        ++i;
        ++j;
    }
    const bool a_left = i < alen, b_left = j < blen;   // only weighted bytes stop the walk
    return a_left == b_left ? cmp::eq : (a_left ? cmp::gt : cmp::lt);
}
