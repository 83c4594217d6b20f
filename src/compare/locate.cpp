// Finding a key, condition, duplicate or sum field in a record: positional fields by
// their byte position (with the file type's adjustment and the record-header width
// gv.len_width), delimited fields by number, and the values of RFC fields for keys. A located field lies among the
// record's field bytes: after its length header, before its line end or trailer. The
// routines read the layout from the job state they are given: gv for a job, a copy of
// one for a compiled key list.
#include "compare/compare.h"

#include <bit>
#include <cstring>
#include <new>

namespace {
// What follows the fields at the end of a record.
enum class tail : std::uint8_t { none, crlf, rv_length, cvs_padding, gp_terminator, lf };

tail tail_of_type(const job_state& j) {
    switch (j.file_type) {
        case file_type::txt: return tail::crlf;
        case file_type::rv: return tail::rv_length;
        case file_type::cvs: return tail::cvs_padding;
        case file_type::gp: return tail::gp_terminator;
        case file_type::rfc: return tail::lf;
        default: return tail::none;
    }
}

std::uint32_t gp_field_end(const job_state& j, const std::uint8_t* rec, std::uint32_t n) {
    const std::int32_t l = j.gp_rec_end_len;
    if (l <= 0 || l > std::int32_t(sizeof j.gp_rec_end) || n < std::uint32_t(l)) return n;
    std::uint32_t end = n - std::uint32_t(l);
    // A one-byte terminator (the LF of a Unix line) without a call per field.
    if (l == 1 ? rec[end] != j.gp_rec_end[0] : std::memcmp(rec + end, j.gp_rec_end, std::size_t(l)) != 0) return n;
    // A CSV file with CR LF lines read with a LF terminator: the CR is line end too.
    if (l == 1 && j.gp_rec_end[0] == 10 && end > 0 && rec[end - 1] == 13) --end;
    return end;
}

std::uint32_t field_end(const job_state& j, const std::uint8_t* rec, std::uint32_t n) {
    switch (tail_of_type(j)) {
        case tail::crlf: return n >= 2 && rec[n - 2] == 13 && rec[n - 1] == 10 ? n - 2 : n;
        case tail::gp_terminator: return gp_field_end(j, rec, n);
        case tail::lf: {   // a LF, and a CR in front of it
            if (n == 0 || rec[n - 1] != 10) return n;
            return n >= 2 && rec[n - 2] == 13 ? n - 2 : n - 1;
        }
        case tail::rv_length: {   // header width plus the data length it holds
            const std::uint32_t w = j.len_width == 2 ? 2 : 1;
            if (n < w) return n;
            const std::uint32_t L = w == 1 ? rec[0] : std::uint32_t(rec[0]) | std::uint32_t(rec[1]) << 8;
            return L + w < n ? L + w : n;
        }
        case tail::cvs_padding: {   // header width plus the data length it holds
            const std::uint32_t w = j.len_width == 4 ? 4 : 2;
            if (n < w) return n;
            const std::uint32_t L = w == 2 ? (std::uint32_t(rec[0]) << 8 | rec[1]) & 0x0FFF : std::uint32_t(rec[2]) << 8 | rec[3];
            return L + w < n ? L + w : n;
        }
        case tail::none: break;
    }
    return n;
}

std::uint32_t field_begin(const job_state& j) {
    const std::int64_t b = std::int64_t(pos_offset(j.file_type)) + 1 + j.len_width;
    return b > 0 ? std::uint32_t(b) : 0;
}

field_ref positional(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len) {
    const std::int64_t start = std::int64_t(pos) + pos_offset(j.file_type) + j.len_width;
    const std::uint32_t end = field_end(j, rec, rec_len);
    // A field that would begin before the record (a position the record does not have)
    // is empty, as is one that begins at or after the end of the fields; a negative
    // length is empty.
    if (start < 0 || start >= std::int64_t(end) || len < 0) return {rec + (start < 0 ? 0 : end), 0};
    const std::uint8_t* p = rec + start;
    const std::uint32_t avail = end - std::uint32_t(start);
    if (len == len_to_zero_byte) {   // up to the first zero byte, never past the end of the fields
        std::uint32_t n = 0;
        while (n < avail && p[n]) ++n;
        return {p, n};
    }
    return {p, std::uint32_t(len) < avail ? std::uint32_t(len) : avail};
}

// The blanks of delimited fields: blank, TAB and LF (a LF inside a record, where the
// records end in a zero byte).
constexpr bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

const std::uint8_t* skip_blanks(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end && is_blank(*p)) ++p;
    return p;
}

// DELI(BLANK): field n begins where field n - 1 ends, at the first blank after its
// non-blanks, so a field's leading blanks belong to it (unless SKIP) and a line's
// leading blanks to its first field.
field_ref blank_separated(const std::uint8_t* p, const std::uint8_t* end, std::int32_t n, bool skip) {
    for (std::int32_t k = n - 1; k > 0; --k) {
        p = skip_blanks(p, end);
        while (p < end && !is_blank(*p)) ++p;
    }
    const std::uint8_t* q = skip_blanks(p, end);
    if (skip) p = q;
    while (q < end && !is_blank(*q)) ++q;
    return {p, std::uint32_t(q - p)};
}

// The first of p .. end-1 that is a or b, or end: eight bytes at a time while eight
// remain (a zero byte of x ^ a or x ^ b marks a match), then byte by byte.
static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
inline const std::uint8_t* find_either(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t a, std::uint8_t b) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t ma = a * ones, mb = b * ones;
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t xa = w ^ ma, xb = w ^ mb;
        const std::uint64_t hit = ((xa - ones) & ~xa & highs) | ((xb - ones) & ~xb & highs);
        if (hit) return p + (__builtin_ctzll(hit) >> 3);
    }
    while (p < end && *p != a && *p != b) ++p;
    return p;
}

// The high bit of each byte of w that is zero, and of no other byte.
inline std::uint64_t zero_bytes(std::uint64_t w) {
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
    return ~(((w & lows) + lows) | w | lows);
}

// Just after the k-th delimiter outside quotes from p on (a quote opens or closes a
// quoted stretch, in which a delimiter is a field's byte), or nullptr when the fields
// end first. Eight bytes at a time where no quote is among them: the delimiters of the
// word are counted at once, and the k-th picked out of them.
const std::uint8_t* skip_fields(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t delim, std::uint8_t quote,
                                std::int32_t k) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    bool quoted = false;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (zero_bytes(w ^ (quote * ones)) == 0) {
            if (!quoted) {
                std::uint64_t d = zero_bytes(w ^ (delim * ones));
                // The count of the marked bytes, summed by one multiplication (a
                // popcount instruction is not among the baseline the build targets).
                const std::int32_t c = std::int32_t(((d >> 7) * 0x0101010101010101ull) >> 56);
                if (c >= k) {
                    for (; k > 1; --k) d &= d - 1;
                    return p + (__builtin_ctzll(d) >> 3) + 1;
                }
                k -= c;
            }
            p += 8;
            continue;
        }
        for (const std::uint8_t* e = p + 8; p < e; ++p) {   // a quote in the word: byte by byte
            if (*p == quote) quoted = !quoted;
            else if (*p == delim && !quoted && --k == 0) return p + 1;
        }
    }
    for (; p < end; ++p) {
        if (*p == quote) quoted = !quoted;
        else if (*p == delim && !quoted && --k == 0) return p + 1;
    }
    return nullptr;
}

// Just after the k-th delimiter from p on, with no quoting, or nullptr when the fields
// end first.
const std::uint8_t* skip_plain(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t delim, std::int64_t k) {
    for (; k > 0; --k) {
        const void* at = std::memchr(p, delim, std::size_t(end - p));
        if (!at) return nullptr;
        p = static_cast<const std::uint8_t*>(at) + 1;
    }
    return p;
}

// The blanks of the sort command's fields: blank and TAB.
constexpr bool sort_blank(std::uint8_t c) { return c == ' ' || c == '\t'; }

const std::uint8_t* skip_sort_blanks(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end && sort_blank(*p)) ++p;
    return p;
}

// The start of field n (from 1) as the sort command finds it: after n - 1 runs of
// blanks and non-blanks, or after n - 1 delimiters (the end when the fields end first).
const std::uint8_t* sort_field_start(const std::uint8_t* p, const std::uint8_t* end, std::int32_t n, bool blanks,
                                     std::uint8_t delim) {
    if (!blanks) {
        const std::uint8_t* q = skip_plain(p, end, delim, std::int64_t(n) - 1);
        return q ? q : end;
    }
    for (std::int32_t k = n - 1; k > 0 && p < end; --k) p = find_either(skip_sort_blanks(p, end), end, ' ', '\t');
    return p;
}

// The end of the field that begins at p: its blanks and non-blanks, or up to the next
// delimiter.
const std::uint8_t* sort_field_finish(const std::uint8_t* p, const std::uint8_t* end, bool blanks, std::uint8_t delim) {
    if (!blanks) {
        const void* at = std::memchr(p, delim, std::size_t(end - p));
        return at ? static_cast<const std::uint8_t*>(at) : end;
    }
    return find_either(skip_sort_blanks(p, end), end, ' ', '\t');
}

// --- RFC fields ---
// A field that begins with the quote is quoted: up to the next quote that is not
// doubled (a doubled quote is one quote of its value), then any further bytes up to the
// delimiter, which belong to its value too. Any other field runs to the delimiter, its
// quotes data. A quote still open runs to the end of the fields.

// The quote that closes the quoted stretch whose first byte (after the opening quote)
// is at p, or end.
const std::uint8_t* rfc_closing(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t quote) {
    for (;;) {
        const void* at = p < end ? std::memchr(p, quote, std::size_t(end - p)) : nullptr;
        if (!at) return end;
        const auto* q = static_cast<const std::uint8_t*>(at);
        if (q + 1 == end || q[1] != quote) return q;
        p = q + 2;
    }
}

// The delimiter that ends the field beginning at p, or end.
const std::uint8_t* rfc_field_finish(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t delim, std::uint8_t quote) {
    if (p < end && *p == quote) {
        p = rfc_closing(p + 1, end, quote);
        if (p == end) return end;
        ++p;
    }
    const void* at = p < end ? std::memchr(p, delim, std::size_t(end - p)) : nullptr;
    return at ? static_cast<const std::uint8_t*>(at) : end;
}

// The start of field n (from 1), or nullptr when the record has fewer fields.
const std::uint8_t* rfc_field_start(const std::uint8_t* p, const std::uint8_t* end, std::int32_t n, std::uint8_t delim,
                                    std::uint8_t quote) {
    for (std::int32_t k = n - 1; k > 0; --k) {
        p = rfc_field_finish(p, end, delim, quote);
        if (p == end) return nullptr;
        ++p;
    }
    return p;
}

// Writes the value of the field beginning at p to w (moved on): its quotes removed and
// its doubled quotes single. Answers the delimiter that ends the field, or end.
const std::uint8_t* rfc_value(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t delim, std::uint8_t quote,
                              std::uint8_t*& w) {
    if (p < end && *p == quote) {
        ++p;
        for (;;) {
            const void* at = p < end ? std::memchr(p, quote, std::size_t(end - p)) : nullptr;
            const auto* q = at ? static_cast<const std::uint8_t*>(at) : end;
            std::memcpy(w, p, std::size_t(q - p));
            w += q - p;
            if (q == end) return end;
            if (q + 1 < end && q[1] == quote) {
                *w++ = quote;
                p = q + 2;
                continue;
            }
            p = q + 1;
            break;
        }
    }
    const void* at = p < end ? std::memchr(p, delim, std::size_t(end - p)) : nullptr;
    const auto* q = at ? static_cast<const std::uint8_t*>(at) : end;
    std::memcpy(w, p, std::size_t(q - p));
    w += q - p;
    return q;
}

// The bytes of a span key: from character c1 of field f1 (after its blanks with b1) to
// character c2 of field f2 (after its blanks with b2; c2 0 the end of the field), or to
// the end of the fields; a span that ends before it begins is empty. The fields are
// separated by blanks (blank and TAB) unless DELI names a delimiter, and quotes mean
// nothing in them.
field_ref span_field(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t index) {
    const std::uint32_t fe = field_end(j, rec, rec_len), fb = field_begin(j);
    const std::uint8_t* end = rec + fe;
    const std::uint8_t* p = rec + (fb < fe ? fb : fe);
    if (index < 0 || std::uint32_t(index) >= j.spans.count || index >= j.spans.cap) return {p, 0};
    const key_span& s = j.spans.e[index];
    const bool rfc = j.file_type == file_type::rfc;
    const bool blanks = !rfc && (j.field_blanks || !j.deli_given);
    const std::uint8_t delim = j.field_delim;
    // RFC: the fields' starts and ends as the quotes give them; the bytes as they stand.
    auto start_of = [&](std::int32_t f) {
        if (!rfc) return sort_field_start(p, end, f, blanks, delim);
        const std::uint8_t* q = rfc_field_start(p, end, f, delim, j.field_quote);
        return q ? q : end;
    };
    const std::uint8_t* b = start_of(s.f1);
    if (s.b1) b = skip_sort_blanks(b, end);
    const std::uint64_t ahead = std::uint64_t(s.c1 > 0 ? s.c1 - 1 : 0);
    b = ahead < std::uint64_t(end - b) ? b + ahead : end;
    const std::uint8_t* lim = end;
    if (s.f2 > 0) {
        lim = start_of(s.f2);
        if (s.c2 == 0) {
            lim = rfc ? rfc_field_finish(lim, end, delim, j.field_quote) : sort_field_finish(lim, end, blanks, delim);
        } else {
            if (s.b2) lim = skip_sort_blanks(lim, end);
            lim = std::uint64_t(s.c2) < std::uint64_t(end - lim) ? lim + s.c2 : end;
        }
    }
    return {b, lim > b ? std::uint32_t(lim - b) : 0};
}

// Delimited field number n, scanned over the record's field bytes only: a line end, a
// length header or a trailer belongs to no field.
field_ref delimited(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t n) {
    const std::uint32_t fe = field_end(j, rec, rec_len), fb = field_begin(j);
    const std::uint8_t* end = rec + fe;
    const std::uint8_t* p = rec + (fb < fe ? fb : fe);
    if (n < 1) return {p, 0};
    const std::uint8_t delim = j.field_delim, quote = j.field_quote;
    if (j.file_type == file_type::rfc) {   // the bytes between the quotes, doubled quotes as they stand
        p = rfc_field_start(p, end, n, delim, quote);
        if (!p) return {end, 0};
        if (j.field_skip_blanks) p = skip_blanks(p, end);
        if (p < end && *p == quote) {
            ++p;
            return {p, std::uint32_t(rfc_closing(p, end, quote) - p)};
        }
        return {p, std::uint32_t(rfc_field_finish(p, end, delim, quote) - p)};
    }
    if (j.field_blanks) return blank_separated(p, end, n, j.field_skip_blanks != 0);
    if (j.field_no_quote) {   // DELI(..., NOQUOTE): every delimiter separates
        p = skip_plain(p, end, delim, std::int64_t(n) - 1);
        if (!p) return {end, 0};
        if (j.field_skip_blanks) p = skip_blanks(p, end);
        return {p, std::uint32_t(sort_field_finish(p, end, false, delim) - p)};
    }
    if (n > 1) {   // skip n - 1 fields
        p = skip_fields(p, end, delim, quote, n - 1);
        if (!p) return {end, 0};   // the record has no field n
    }
    if (j.field_skip_blanks) p = skip_blanks(p, end);
    if (p < end && *p == quote) {   // quoted: the bytes between the quotes
        const std::uint8_t* q = ++p;
        while (q < end && *q != quote) ++q;
        return {p, std::uint32_t(q - p)};
    }
    const std::uint8_t* q = find_either(p, end, delim, delim);
    return {p, std::uint32_t(q - p)};
}

// The value of an RFC key into out (room for the record's field bytes): of field n for
// "#n", or for a span its fields' values from field f1 on, joined by the delimiter, cut
// as span_field cuts the bytes of plain fields, the positions counting value bytes.
field_ref rfc_key(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, bool span,
                  std::uint8_t* out) {
    const std::uint32_t fe = field_end(j, rec, rec_len), fb = field_begin(j);
    const std::uint8_t* end = rec + fe;
    const std::uint8_t* p = rec + (fb < fe ? fb : fe);
    const std::uint8_t delim = j.field_delim, quote = j.field_quote;
    std::uint8_t* w = out;
    if (!span) {
        if (pos < 1 || !(p = rfc_field_start(p, end, pos, delim, quote))) return {out, 0};
        if (j.field_skip_blanks) p = skip_blanks(p, end);
        rfc_value(p, end, delim, quote, w);
        return {out, std::uint32_t(w - out)};
    }
    if (pos < 0 || std::uint32_t(pos) >= j.spans.count || pos >= j.spans.cap) return {out, 0};
    const key_span& s = j.spans.e[pos];
    if (s.f2 > 0 && s.f2 < s.f1) return {out, 0};   // ends before it begins
    p = rfc_field_start(p, end, s.f1, delim, quote);
    if (!p) return {out, 0};
    // The values from field f1 on; where field f2's value lies among them.
    std::uint8_t* f2_at = nullptr;
    std::uint8_t* f2_end = nullptr;
    for (std::int32_t k = s.f1;; ++k) {
        if (k == s.f2) f2_at = w;
        p = rfc_value(p, end, delim, quote, w);
        if (k == s.f2) {
            f2_end = w;
            if (s.c2 == 0) break;   // nothing further is looked at
        }
        if (p == end) break;
        *w++ = delim;
        ++p;
    }
    const std::uint8_t* vend = w;
    const std::uint8_t* b = out;
    if (s.b1) b = skip_sort_blanks(b, vend);
    const std::uint64_t ahead = std::uint64_t(s.c1 > 0 ? s.c1 - 1 : 0);
    b = ahead < std::uint64_t(vend - b) ? b + ahead : vend;
    const std::uint8_t* lim = vend;
    if (s.f2 > 0) {
        if (!f2_at) {
            lim = vend;   // the record has no field f2: up to the end of its fields
        } else if (s.c2 == 0) {
            lim = f2_end;
        } else {
            lim = f2_at;
            if (s.b2) lim = skip_sort_blanks(lim, vend);
            lim = std::uint64_t(s.c2) < std::uint64_t(vend - lim) ? lim + s.c2 : vend;
        }
    }
    return {b, lim > b ? std::uint32_t(lim - b) : 0};
}
}  // namespace

field_ref s_key_value(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len,
                      key_value_room& room) {
    if (j.file_type != file_type::rfc || (len != 0 && len != len_span)) return s_locate_field_in(j, rec, rec_len, pos, len);
    // A value is never longer than the record's field bytes it is made of.
    std::uint8_t* out = room.small;
    if (rec_len > sizeof room.small) {
        room.big.reset(new (std::nothrow) std::uint8_t[rec_len]);
        if (!room.big) return s_locate_field_in(j, rec, rec_len, pos, len);   // the bytes as they stand
        out = room.big.get();
    }
    return rfc_key(j, rec, rec_len, pos, len == len_span, out);
}

std::uint32_t s_field_end_slack() {
    switch (tail_of_type(gv)) {
        case tail::crlf: return 2;
        case tail::gp_terminator: return std::uint32_t(gv.gp_rec_end_len > 0 ? gv.gp_rec_end_len : 0) + 1;
        case tail::lf:
        case tail::rv_length: return 2;
        case tail::cvs_padding: return 0xFFFFFFFFu;   // the header decides; a released record may say anything
        case tail::none: break;
    }
    return 0;
}

std::uint32_t s_field_end(const std::uint8_t* rec, std::uint32_t n) { return field_end(gv, rec, n); }

field_ref s_record_fields(const std::uint8_t* rec, std::uint32_t n) {
    const std::uint32_t fe = field_end(gv, rec, n), fb = field_begin(gv);
    return fb < fe ? field_ref{rec + fb, fe - fb} : field_ref{rec + fe, 0};
}

field_ref s_locate_field_in(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len) {
    if (len == len_span) return span_field(j, rec, rec_len, pos);
    if (len != 0) return positional(j, rec, rec_len, pos, len);
    return delimited(j, rec, rec_len, pos);
}

field_ref s_locate_field(const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len) {
    return s_locate_field_in(gv, rec, rec_len, pos, len);
}
