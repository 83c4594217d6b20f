// Finding a key, condition or duplicate field in a record: positional fields by their
// byte position (with the file type's adjustment and the record-header width
// gv.len_width), and delimited fields by number. A located field never reaches before
// the record's first byte or past its last.
#include "compare/compare.h"

namespace {
field_ref positional(const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len) {
    const std::int64_t start = std::int64_t(pos) + pos_offset(gv.file_type) + gv.len_width;
    // A field that would begin before the record (a position the record does not have)
    // is empty, as is one that begins at or after its end; a negative length is empty.
    if (start < 0 || start >= std::int64_t(rec_len) || len < 0) return {rec + (start < 0 ? 0 : rec_len), 0};
    const std::uint8_t* p = rec + start;
    const std::uint32_t avail = rec_len - std::uint32_t(start);
    if (len == len_to_zero_byte) {   // up to the first zero byte, never past the record's end
        std::uint32_t n = 0;
        while (n < avail && p[n]) ++n;
        return {p, n};
    }
    return {p, std::uint32_t(len) < avail ? std::uint32_t(len) : avail};
}

// Delimited field number n. The last two bytes of a delimited record are its line end
// and belong to no field; a record of fewer than two bytes has no fields at all.
field_ref delimited(const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t n) {
    const std::uint8_t* end = rec + (rec_len >= 2 ? rec_len - 2 : 0);
    const std::uint8_t* p = rec;
    if (n < 1) return {rec, 0};
    const std::uint8_t delim = gv.field_delim, quote = gv.field_quote;
    // Skip n - 1 fields: to just after the next delimiter outside quotes.
    for (std::int32_t skip = n - 1; skip > 0; --skip) {
        bool quoted = false;
        for (;;) {
            if (p >= end) return {end, 0};   // the record has no field n
            const std::uint8_t c = *p++;
            if (c == quote) quoted = !quoted;
            else if (c == delim && !quoted) break;
        }
    }
    if (p < end && *p == quote) {   // quoted: the bytes between the quotes
        const std::uint8_t* q = ++p;
        while (q < end && *q != quote) ++q;
        return {p, std::uint32_t(q - p)};
    }
    const std::uint8_t* q = p;
    while (q < end && *q != delim) ++q;
    return {p, std::uint32_t(q - p)};
}
}  // namespace

field_ref s_locate_field(const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len) {
    if (len != 0) return positional(rec, rec_len, pos, len);
    return delimited(rec, rec_len, pos);
}
