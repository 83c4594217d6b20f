// OUTR, and the lists that ADDR and KEYO make: the item list gv.outrec that the
// selection room's build step runs over every record on its way to the final output,
// and gv.outrec_fixed, the output length when it is the same for every record.
#include "parse/parse.h"

#include <iterator>
#include <limits>

#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/lang.h"
#include "parse/literal.h"

namespace {

// Widths of the generated items, by their keyword index (CRLF becomes a literal).
constexpr std::int32_t item_width[] = {0, 2, 4, 4, 2, 5, 2, 7, 7};
static_assert(std::size(item_width) == kw_count(kw_outrec_items));
static_assert(item::arrn + 1 == kw_count(kw_outrec_items), "one item kind per word");

// A name of kw_outrec_items into item it; err_flag 1 with the code on failure.
void parse_named_item(outrec_item& it, int index) {
    if (index == item::xxxx) return s_fail(rc::outrec_item_bad);
    if (index == item::crlf) {
        it.kind = item::literal;
        it.text[0] = '\r';
        it.text[1] = '\n';
        it.len = 2;
        return s_ok();
    }
    it.kind = std::uint8_t(index);
    it.len = item_width[index];
    if (index != item::dupc) return s_ok();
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
        if (gv.scan.tok_len > 20) return s_fail(rc::literal_bad);
        const std::uint32_t text_len = gv.scan.tok_len;
        const lit_form form = s_take_literal(it.text, sizeof(it.text) - 1);
        if (gv.err_flag) return s_fail(rc::literal_bad);
        it.kind = item::literal;
        it.len = std::int32_t(form == lit_form::hex ? (text_len - 2) / 2 : form == lit_form::ebcdic ? text_len - 2 : text_len);
        return s_ok();
    }
    if (gv.scan.tok_len > 0 && gv.scan.tok_start[0] == '#') {
        it.kind = item::delimited;
        it.field_no = s_token_i32_from(1);
        // Field numbers count from 1; "#0" names no field.
        if (it.field_no <= 0) return s_fail(rc::outrec_syntax);
        return s_ok();
    }
    const std::uint32_t whole = gv.scan.tok_len;   // the lookup may shorten the token
    const int index = s_find_keyword(kw_outrec_items.data());
    if (!gv.err_flag) return parse_named_item(it, index);
    gv.scan.tok_len = whole;

    // Positions count from 1: 0, a negative number or a word is refused, not read
    // as a field starting before the record.
    it.pos = s_token_i32();
    if (it.pos <= 0) return s_fail(rc::outrec_syntax);
    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::list_full_or_open);
    if (gv.scan.tok_len > 0 && (gv.scan.tok_start[0] == 'E' || gv.scan.tok_start[0] == 'e')) {
        it.kind = item::to_end;
        return s_ok();
    }
    it.len = s_token_i32();
    if (it.len <= 0) return s_fail(rc::outrec_syntax);
    it.kind = item::field;
    s_ok();
}

// The output length when every item has one width for all records (no "E", "#" or
// KEYO zero-ended item), so that the writer need not walk the list per record; 0 when
// the length is worked out per record.
void note_fixed_length() {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < gv.outrec.count; ++i) {
        const outrec_item& it = gv.outrec.e[i];
        if (it.kind == item::to_end || it.kind == item::delimited || it.kind == item::to_zero || it.kind == item::span) {
            gv.outrec_fixed = 0;
            return;
        }
        total += std::uint32_t(it.len);
    }
    gv.outrec_fixed = total > 0xFFFFFFFFu ? 0 : std::uint32_t(total);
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
    gv.outrec.e[0].kind = item::rrn;
    gv.outrec.e[0].len = item_width[item::rrn];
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
            it.kind = item::delimited;
            it.field_no = key.pos;
        } else if (key.len == len_to_zero_byte || key.len == len_span) {
            it.kind = key.len == len_span ? item::span : item::to_zero;
            it.field_no = key.pos;
        } else {
            it.kind = item::field;
            const std::int64_t pos = std::int64_t(key.pos) + shift;
            constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
            it.pos = pos > top ? top : std::int32_t(pos);
            it.len = key.len;
        }
    }
    gv.outrec.count = keys + 1;
    note_fixed_length();
}
