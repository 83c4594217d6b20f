// The scanner of every caller text (control statements, input names, output name):
// tokens, bracketed comments and quoted strings, keyword lookup, the parenthesis
// routines and the decimal conversion of a token. A token is read on a scan_cursor,
// the job's own (gv.scan) or a walk's, which also notes a comment that no "]" closes;
// it never reads at or past the cursor's end.
#include "lang/lang.h"

#include <cstring>
#include <limits>

#include "job/job_state.h"
#include "job/result_codes.h"

namespace {

// A zero byte in the text always separates, whatever the set holds.
bool is_delim(std::uint8_t c, const char* delims) {
    if (c == 0) return true;
    for (const char* d = delims; *d; ++d)
        if (std::uint8_t(*d) == c) return true;
    return false;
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

bool s_next_token(scan_cursor& c, const char* delims) {
    c.delims = delims;
    c.tok_len = 0;
    // At the end of the text nothing more is read from this scan.
    auto end_of_text = [&c] {
        c.cur = c.end;
        return false;
    };
    if (c.cur == nullptr || c.cur >= c.end) return end_of_text();

    // Separators: delimiters, and bracketed comments where a token could begin.
    for (;;) {
        const std::uint8_t b = *c.cur;
        if (b == '[') {
            const void* close = std::memchr(c.cur + 1, ']', std::size_t(c.end - c.cur - 1));
            if (close == nullptr) {
                c.comment_open = c.cur;   // the parse of the statements refuses it
                return end_of_text();
            }
            c.cur = static_cast<const std::uint8_t*>(close);
        } else if (!is_delim(b, delims)) {
            break;
        }
        if (++c.cur >= c.end) return end_of_text();
    }

    if (*c.cur == gv.quote_char) {
        const std::uint8_t* inside = c.cur + 1;
        const void* close = std::memchr(inside, gv.quote_char, std::size_t(c.end - inside));
        if (close == nullptr) return end_of_text();
        const auto* q = static_cast<const std::uint8_t*>(close);
        c.tok_start = inside;
        c.tok_len = std::uint32_t(q - inside);
        c.cur = q + 1;
        return true;
    }

    c.tok_start = c.cur;
    while (c.cur < c.end && !is_delim(*c.cur, delims)) ++c.cur;
    c.tok_len = std::uint32_t(c.cur - c.tok_start);
    return true;
}

void s_next_token(const char* delims) { gv.err_flag = s_next_token(gv.scan, delims) ? 0 : 1; }

std::uint32_t s_token_extent() {
    const scan_cursor& s = gv.scan;
    if (s.tok_start == nullptr || s.delims == nullptr) return 0;
    const bool quoted = s.tok_start > gv.ctl_text && s.tok_start[-1] == gv.quote_char && s.tok_start + s.tok_len < s.end &&
                        s.tok_start[s.tok_len] == gv.quote_char;
    if (quoted) return s.tok_len;
    const std::uint8_t* p = s.tok_start;
    while (p < s.end && !is_delim(*p, s.delims)) ++p;
    return std::uint32_t(p - s.tok_start);
}

int s_find_keyword(const std::uint8_t* table) {
    scan_cursor& s = gv.scan;
    const std::uint32_t size = table[0];
    if (s.tok_len >= size) s.tok_len = size - 1;   // later readers see the shortened token
    const std::uint32_t n = s.tok_len;
    int index = 0;
    for (const std::uint8_t* e = table + 1; *e != 0xFF; e += size, ++index) {
        if (n == 0 || n < e[0]) continue;
        std::uint32_t k = 0;
        while (k < n && s_upper(s.tok_start[k]) == e[1 + k]) ++k;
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
    scan_cursor& s = gv.scan;
    const std::uint8_t* p = s.cur;
    while (p < s.end && (*p == ' ' || *p == ',')) ++p;
    s.cur = p;
    if (p < s.end && *p == wanted) {
        s.cur = p + 1;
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
    const scan_cursor& s = gv.scan;
    return s.cur == s.tok_start + s.tok_len + 1 && s.tok_start > gv.ctl_text && s.tok_start[-1] == gv.quote_char &&
           s.cur[-1] == gv.quote_char;
}

int s_token_byte_code() {
    const scan_cursor& s = gv.scan;
    if (s.tok_len == 0 || s.tok_len > 3) return -1;
    int v = 0;
    for (std::uint32_t i = 0; i < s.tok_len; ++i) {
        if (s.tok_start[i] < '0' || s.tok_start[i] > '9') return -1;
        v = v * 10 + (s.tok_start[i] - '0');
    }
    return v <= 255 ? v : -1;
}

std::int32_t s_token_i32() { return decimal<std::int32_t>(gv.scan.tok_start, gv.scan.tok_len); }
std::int64_t s_token_i64() { return decimal<std::int64_t>(gv.scan.tok_start, gv.scan.tok_len); }

std::int32_t s_token_i32_from(std::uint32_t skip) {
    if (skip >= gv.scan.tok_len) return 0;
    return decimal<std::int32_t>(gv.scan.tok_start + skip, gv.scan.tok_len - skip);
}

void s_hex_literal(std::uint8_t* text) {
    auto value = [](std::uint8_t ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        ch = s_upper(ch);
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    std::uint8_t* out = text;
    const std::uint8_t* in = text + 2;
    while (*in) {
        const int hi = value(in[0]);
        if (hi < 0 || in[1] == 0) return s_fail(rc::literal_bad);
        const int lo = value(in[1]);
        if (lo < 0) return s_fail(rc::literal_bad);
        *out++ = std::uint8_t(hi << 4 | lo);
        in += 2;
    }
    s_ok();
}
