// OUTR: the item list gv.outrec that rebuilds every record on its way to the final
// output, the lists that ADDR and KEYO make, and the build step the writer calls: the
// output length first, then the items straight into the output buffer.
#include "select/literal.h"
#include "select/select.h"

#include <cstring>
#include <iterator>
#include <limits>

#include "job/result_codes.h"
#include "compare/compare.h"
#include "lang/lang.h"
#include "platform/platform.h"

namespace {

// Item kinds besides the indexes of kw_outrec_items.
constexpr std::uint8_t k_field = 0, k_to_end = 'E', k_delimited = '#', k_literal = 'L';
// KEYO's item for a key that runs up to a zero byte: found in each record as the key is
// (position in field_no), so it carries the key's bytes and no more.
constexpr std::uint8_t k_to_zero = 'Z';
// KEYO's item for a SPAN key: its span found in each record (the span's index in field_no).
constexpr std::uint8_t k_span = 'S';
enum : std::uint8_t { i_xxxx = 0, i_recl, i_rrn, i_rba, i_crlf, i_bt_r, i_hl_r, i_dupc, i_arrn };

// Widths of the generated items, by their keyword index (CRLF becomes a literal).
constexpr std::int32_t item_width[] = {0, 2, 4, 4, 2, 5, 2, 7, 7};
static_assert(std::size(item_width) == kw_count(kw_outrec_items));

// The seven characters of "%.7lu": at least seven digits with leading zeros, of which
// the first seven are kept (12345678 gives 1234567).
void seven_digits(std::uint32_t v, std::uint8_t* out) {
    std::uint8_t digits[10];
    int n = 0;
    do {
        digits[n++] = std::uint8_t('0' + v % 10);
        v /= 10;
    } while (v);
    int k = 0;
    for (int pad = 7 - n; pad > 0; --pad) out[k++] = '0';
    while (k < 7) out[k++] = digits[--n];
}

// A name of kw_outrec_items into item it; err_flag 1 with the code on failure.
void parse_named_item(outrec_item& it, int index) {
    if (index == i_xxxx) return s_fail(rc::outrec_item_bad);
    if (index == i_crlf) {
        it.kind = k_literal;
        it.text[0] = '\r';
        it.text[1] = '\n';
        it.len = 2;
        return s_ok();
    }
    it.kind = std::uint8_t(index);
    it.len = item_width[index];
    if (index != i_dupc) return s_ok();
    gv.dupc_min = 1;
    s_expect_open();
    if (gv.err_flag) return s_ok();
    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::outrec_item_bad);
    // A least group size below 1 has no meaning (and would wrap to a huge unsigned one).
    const std::int32_t n = s_token_i32();
    if (n < 1) return s_fail(rc::outrec_item_bad);
    gv.dupc_min = std::uint32_t(n);
    s_expect_close();
    if (gv.err_flag) return s_fail(rc::outrec_item_bad);
    s_ok();
}

// One item of the list from the current token.
void parse_item(outrec_item& it) {
    it = outrec_item{};
    if (s_token_quoted()) {
        if (gv.tok_len > 20) return s_fail(rc::literal_bad);
        const std::uint32_t text_len = gv.tok_len;
        const lit_form form = s_take_literal(it.text, sizeof(it.text) - 1);
        if (gv.err_flag) return s_fail(rc::literal_bad);
        it.kind = k_literal;
        it.len = std::int32_t(form == lit_form::hex ? (text_len - 2) / 2 : form == lit_form::ebcdic ? text_len - 2 : text_len);
        return s_ok();
    }
    if (gv.tok_len > 0 && gv.tok_start[0] == '#') {
        it.kind = k_delimited;
        it.field_no = s_token_i32_from(1);
        // Field numbers count from 1; "#0" names no field.
        if (it.field_no <= 0) return s_fail(rc::outrec_syntax);
        return s_ok();
    }
    const std::uint32_t whole = gv.tok_len;   // the lookup may shorten the token
    const int index = s_find_keyword(kw_outrec_items.data());
    if (!gv.err_flag) return parse_named_item(it, index);
    gv.tok_len = whole;

    // Positions count from 1: 0, a negative number or a word is refused, not read
    // as a field starting before the record.
    it.pos = s_token_i32();
    if (it.pos <= 0) return s_fail(rc::outrec_syntax);
    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::list_full_or_open);
    if (gv.tok_len > 0 && (gv.tok_start[0] == 'E' || gv.tok_start[0] == 'e')) {
        it.kind = k_to_end;
        return s_ok();
    }
    it.len = s_token_i32();
    if (it.len <= 0) return s_fail(rc::outrec_syntax);
    it.kind = k_field;
    s_ok();
}

// Where a "#" item lies in this record, with its quotes when the field is quoted. The
// bytes around the field are looked at only inside the record.
void place_delimited(outrec_item& it, const std::uint8_t* rec, std::uint32_t n) {
    const field_ref f = s_locate_field(rec, n, it.field_no, 0);
    if (!f.p || f.p < rec || f.p > rec + n || f.len > n - std::uint32_t(f.p - rec)) {
        it.pos = std::int32_t(n) + 1;
        it.len = 0;
        return;
    }
    std::uint32_t start = std::uint32_t(f.p - rec), len = f.len;
    // A quoted field opens with the quote at the start of the record or just after a
    // delimiter; a field the record does not have is empty and never quoted.
    const bool opens = start > 0 && rec[start - 1] == gv.field_quote && (start == 1 || rec[start - 2] == gv.field_delim);
    if (opens) {
        --start;
        ++len;
        if (start + len < n && rec[start + len] == gv.field_quote) ++len;
    }
    it.pos = std::int32_t(start) + 1;
    it.len = std::int32_t(len);
}

// The output length when every item has one width for all records (no "E", "#" or
// KEYO zero-ended item), so that the writer need not walk the list per record; 0 when
// the length is worked out per record.
void note_fixed_length() {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < gv.outrec.count; ++i) {
        const outrec_item& it = gv.outrec.e[i];
        if (it.kind == k_to_end || it.kind == k_delimited || it.kind == k_to_zero || it.kind == k_span) {
            gv.outrec_fixed = 0;
            return;
        }
        total += std::uint32_t(it.len);
    }
    gv.outrec_fixed = total > 0xFFFFFFFFu ? 0 : std::uint32_t(total);
}

// The items other than record fields and literals: the generated values.
void build_generated(const outrec_item& it, const rec_elem& e, std::uint8_t* dst, std::uint32_t len, std::uint32_t total) {
    std::uint8_t tmp[8];
    switch (it.kind) {
        case i_recl: s_store_le(tmp, std::uint16_t(total - 2)); break;
        case i_rrn:
        case i_rba: s_store_le(tmp, e.seq); break;
        case i_dupc: seven_digits(gv.dup_count, tmp); break;
        case i_arrn: seven_digits(e.seq, tmp); break;
        default:
            // BT-R and HL-R carry no value in a record of this system: blanks hold
            // their place so that the layout after them stays as written.
            std::memset(tmp, ' ', sizeof(tmp));
            break;
    }
    std::memcpy(dst, tmp, len);
}

}  // namespace

void s_stmt_outr() {
    gv.stmt_flags[flag::outr] = 1;
    s_expect_open();
    if (gv.err_flag) return s_fail(rc::outrec_syntax);
    std::uint32_t i = 0;
    for (;;) {
        s_next_token(gv.stmt_delims);
        if (gv.err_flag) return s_fail(rc::list_full_or_open);
        parse_item(gv.outrec.e[i]);
        if (gv.err_flag) return;
        ++i;
        s_expect_close();
        if (!gv.err_flag) break;
        if (i >= std::uint32_t(gv.outrec.cap)) return s_fail(rc::list_full_or_open);
    }
    gv.outrec.count = i;
    note_fixed_length();
    s_ok();
}

void s_outrec_addr() {
    gv.stmt_flags[flag::outr] = 1;
    gv.outrec.e[0] = outrec_item{};
    gv.outrec.e[0].kind = i_rrn;
    gv.outrec.e[0].len = item_width[i_rrn];
    gv.outrec.count = 1;
    note_fixed_length();
}

void s_outrec_keyo() {
    s_outrec_addr();
    // Key positions count from the first data byte; a field item counts from the first
    // byte of the stored record, which for VS is the 2-byte length in front.
    const std::int32_t shift = gv.file_type == file_type::vs ? 2 : 0;
    const std::uint32_t keys = gv.keys.count < 99 ? gv.keys.count : 99;
    for (std::uint32_t k = 0; k < keys; ++k) {
        outrec_item& it = gv.outrec.e[k + 1];
        it = outrec_item{};
        const key_desc& key = gv.keys.e[k];
        if (key.len == 0) {   // a delimited key is output as that field
            it.kind = k_delimited;
            it.field_no = key.pos;
        } else if (key.len == len_to_zero_byte || key.len == len_span) {
            it.kind = key.len == len_span ? k_span : k_to_zero;
            it.field_no = key.pos;
        } else {
            it.kind = k_field;
            const std::int64_t pos = std::int64_t(key.pos) + shift;
            constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
            it.pos = pos > top ? top : std::int32_t(pos);
            it.len = key.len;
        }
    }
    gv.outrec.count = keys + 1;
    note_fixed_length();
}

std::uint32_t s_outrec_length(const rec_elem& e) {
    if (gv.outrec_fixed) return gv.outrec_fixed;
    const std::uint32_t n = elem_len(e);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < gv.outrec.count; ++i) {
        outrec_item& it = gv.outrec.e[i];
        if (it.kind == k_to_end) {
            // Past the end of this record the item contributes nothing.
            it.len = std::uint32_t(it.pos) <= n ? std::int32_t(n - std::uint32_t(it.pos) + 1) : 0;
        } else if (it.kind == k_delimited) {
            place_delimited(it, e.addr, n);
        } else if (it.kind == k_to_zero || it.kind == k_span) {
            const field_ref f = s_locate_field(e.addr, n, it.field_no, it.kind == k_span ? len_span : len_to_zero_byte);
            it.pos = std::int32_t(f.p - e.addr) + 1;
            it.len = std::int32_t(f.len);
        }
        total += std::uint32_t(it.len);
    }
    // A sum beyond 32 bits cannot fit any buffer; the writer refuses it as too long.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(total);
}

void s_outrec_build(const rec_elem& e, std::uint8_t* dst, std::uint32_t total) {
    const std::uint32_t n = elem_len(e);
    std::uint32_t room = total;   // never more than the length the writer reserved
    const outrec_item* it = gv.outrec.e;
    const outrec_item* const end = it + gv.outrec.count;
    for (; it != end && room > 0; ++it) {
        const std::uint32_t len = std::uint32_t(it->len) < room ? std::uint32_t(it->len) : room;
        if (it->kind == k_literal) {
            // The whole text area in one fixed move when the record has room for it:
            // the items after this one write over what lies past its length.
            if (room >= sizeof(it->text)) std::memcpy(dst, it->text, sizeof(it->text));
            else std::memcpy(dst, it->text, len);
        } else if (it->kind == k_field || it->kind == k_to_end || it->kind == k_delimited || it->kind == k_to_zero ||
                   it->kind == k_span) {
            // The record's bytes from pos; what lies past the record's end is blanks.
            const std::uint32_t from = std::uint32_t(it->pos) - 1;
            const std::uint32_t have = from < n ? n - from : 0;
            const std::uint32_t copy = len < have ? len : have;
            if (copy) std::memcpy(dst, e.addr + from, copy);
            if (copy < len) std::memset(dst + copy, ' ', len - copy);
        } else {
            build_generated(*it, e, dst, len, total);
        }
        dst += len;
        room -= len;
    }
}
