// The scanner of every caller text (control statements, input names, output name):
// tokens, bracketed comments and quoted strings, keyword lookup, the parenthesis
// routines and the decimal conversion of a token. Owns gv.scan_cur, gv.scan_end,
// gv.scan_delims, gv.tok_start, gv.tok_len and gv.comment_open; never reads at or past
// gv.scan_end.
#include "lang/lang.h"

#include <cstring>
#include <limits>

#include "job/job_state.h"

namespace {

// A zero byte in the text always separates, whatever the set holds.
bool is_delim(std::uint8_t c, const char* delims) {
    if (c == 0) return true;
    for (const char* d = delims; *d; ++d)
        if (std::uint8_t(*d) == c) return true;
    return false;
}

// End of text: nothing more is read from this scan.
void end_of_text() {
    gv.scan_cur = gv.scan_end;
    gv.err_flag = 1;
}

// Decimal value of n bytes at p: an optional sign, then digits up to the first byte that
// is not a digit. A value beyond the range of T reads as T's smallest value, which no
// operand takes: a number too large for its operand is refused with the operand's code,
// never cut to a value the user did not write.
template <class T>
T decimal(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t i = 0;
    bool neg = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
    constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    T v = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        const T d = T(p[i] - '0');
        // Accumulate on the negative side, which holds one more value than the positive.
        if (v < (lo + d) / 10) return lo;
        v = T(v * 10 - d);
    }
    if (!neg) return v < -hi ? lo : T(-v);
    return v;
}

}  // namespace

void s_next_token(const char* delims) {
    gv.scan_delims = delims;
    gv.tok_len = 0;
    if (gv.scan_cur == nullptr || gv.scan_cur >= gv.scan_end) return end_of_text();

    // Separators: delimiters, and bracketed comments where a token could begin.
    for (;;) {
        const std::uint8_t c = *gv.scan_cur;
        if (c == '[') {
            const void* close = std::memchr(gv.scan_cur + 1, ']', std::size_t(gv.scan_end - gv.scan_cur - 1));
            if (close == nullptr) {
                gv.comment_open = gv.scan_cur;   // the parse of the statements refuses it
                return end_of_text();
            }
            gv.scan_cur = static_cast<const std::uint8_t*>(close);
        } else if (!is_delim(c, delims)) {
            break;
        }
        if (++gv.scan_cur >= gv.scan_end) return end_of_text();
    }

    if (*gv.scan_cur == gv.quote_char) {
        const std::uint8_t* inside = gv.scan_cur + 1;
        const void* close = std::memchr(inside, gv.quote_char, std::size_t(gv.scan_end - inside));
        if (close == nullptr) return end_of_text();
        const auto* q = static_cast<const std::uint8_t*>(close);
        gv.tok_start = inside;
        gv.tok_len = std::uint32_t(q - inside);
        gv.scan_cur = q + 1;
        gv.err_flag = 0;
        return;
    }

    gv.tok_start = gv.scan_cur;
    while (gv.scan_cur < gv.scan_end && !is_delim(*gv.scan_cur, delims)) ++gv.scan_cur;
    gv.tok_len = std::uint32_t(gv.scan_cur - gv.tok_start);
    gv.err_flag = 0;
}

std::uint32_t s_token_extent() {
    if (gv.tok_start == nullptr || gv.scan_delims == nullptr) return 0;
    const bool quoted = gv.tok_start > gv.ctl_text && gv.tok_start[-1] == gv.quote_char &&
                        gv.tok_start + gv.tok_len < gv.scan_end && gv.tok_start[gv.tok_len] == gv.quote_char;
    if (quoted) return gv.tok_len;
    const std::uint8_t* p = gv.tok_start;
    while (p < gv.scan_end && !is_delim(*p, gv.scan_delims)) ++p;
    return std::uint32_t(p - gv.tok_start);
}

int s_find_keyword(const std::uint8_t* table) {
    const std::uint32_t size = table[0];
    if (gv.tok_len >= size) gv.tok_len = size - 1;   // later readers see the shortened token
    const std::uint32_t n = gv.tok_len;
    int index = 0;
    for (const std::uint8_t* e = table + 1; *e != 0xFF; e += size, ++index) {
        if (n == 0 || n < e[0]) continue;
        std::uint32_t k = 0;
        while (k < n && s_upper(gv.tok_start[k]) == e[1 + k]) ++k;
        if (k == n) {
            gv.err_flag = 0;
            return index;
        }
    }
    gv.err_flag = 1;
    return -1;
}

namespace {
// Skips blanks and commas, then consumes the wanted byte if it stands there.
void expect_byte(std::uint8_t wanted) {
    const std::uint8_t* p = gv.scan_cur;
    while (p < gv.scan_end && (*p == ' ' || *p == ',')) ++p;
    gv.scan_cur = p;
    if (p < gv.scan_end && *p == wanted) {
        gv.scan_cur = p + 1;
        gv.err_flag = 0;
        return;
    }
    gv.err_flag = 1;
}
}  // namespace

void s_expect_open() { expect_byte('('); }
void s_expect_close() { expect_byte(')'); }

bool s_token_quoted() {
    // A quoted token leaves the scan just past its closing quote; a plain token leaves
    // it on the delimiter that ended it.
    return gv.scan_cur == gv.tok_start + gv.tok_len + 1 && gv.tok_start > gv.ctl_text && gv.tok_start[-1] == gv.quote_char &&
           gv.scan_cur[-1] == gv.quote_char;
}

int s_token_byte_code() {
    if (gv.tok_len == 0 || gv.tok_len > 3) return -1;
    int v = 0;
    for (std::uint32_t i = 0; i < gv.tok_len; ++i) {
        if (gv.tok_start[i] < '0' || gv.tok_start[i] > '9') return -1;
        v = v * 10 + (gv.tok_start[i] - '0');
    }
    return v <= 255 ? v : -1;
}

std::int32_t s_token_i32() { return decimal<std::int32_t>(gv.tok_start, gv.tok_len); }
std::int64_t s_token_i64() { return decimal<std::int64_t>(gv.tok_start, gv.tok_len); }

std::int32_t s_token_i32_from(std::uint32_t skip) {
    if (skip >= gv.tok_len) return 0;
    return decimal<std::int32_t>(gv.tok_start + skip, gv.tok_len - skip);
}
