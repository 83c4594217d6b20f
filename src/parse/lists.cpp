// The field-list statements: SORT and MERG fill gv.keys (position, length, type, order
// per key; a SPAN key's span goes into gv.spans), DUPO, DUPE and DUPI gv.dup_fields (the
// fields that make two records duplicates) and DUPK makes the keys decide it, SUM
// gv.sum_fields (the fields to total). Positions, lengths and field numbers count from
// 1: zero, a negative number or a word is refused, with a code.
#include "parse/parse.h"

#include <iterator>

#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/lang.h"

namespace {
bool first_letter_is(char upper_letter) {
    return gv.scan.tok_len > 0 && (gv.scan.tok_start[0] == upper_letter || gv.scan.tok_start[0] == upper_letter + 32);
}

// One end of a span, "F[.C]" with any number of "B" after it: field F from 1,
// character C from 1 in the start (1 when not given) and from 0 in the end (0 when not
// given: the end of the field). False for anything else.
bool span_position(std::int32_t& field, std::int32_t& chr, std::uint8_t& blanks, bool start) {
    const std::uint8_t* p = gv.scan.tok_start;
    const std::uint32_t n = s_token_extent();
    std::uint32_t i = 0;
    auto number = [&](std::int32_t& v) {
        const std::uint32_t from = i;
        std::int64_t x = 0;
        for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
            if ((x = x * 10 + (p[i] - '0')) > 0x7FFFFFFF) return false;
        v = std::int32_t(x);
        return i > from;
    };
    chr = start ? 1 : 0;
    if (!number(field) || field < 1) return false;
    if (i < n && p[i] == '.') {
        ++i;
        if (!number(chr) || (start && chr < 1)) return false;
    }
    for (; i < n; ++i) {
        if (p[i] != 'B' && p[i] != 'b') return false;
        blanks = 1;
    }
    return true;
}

// SPAN(start) or SPAN(start,end) after the word SPAN: the span goes into gv.spans and
// the key names it.
void parse_span(key_desc& k) {
    if (gv.spans.count >= std::uint32_t(gv.spans.cap)) return s_fail(rc::list_full_or_open);
    key_span sp{};
    if (!s_paren_operand() || !span_position(sp.f1, sp.c1, sp.b1, true)) return s_fail(rc::span_operand_bad);
    s_expect_close();
    if (gv.err_flag) {
        if (!s_operand() || !span_position(sp.f2, sp.c2, sp.b2, false)) return s_fail(rc::span_operand_bad);
        s_expect_close();
        if (gv.err_flag) return s_fail(rc::span_operand_bad);
    }
    gv.spans.e[gv.spans.count] = sp;
    k.pos = std::int32_t(gv.spans.count++);
    k.len = len_span;
    s_ok();
}

bool is_span_word() {
    if (gv.scan.tok_len == 0 || s_upper(gv.scan.tok_start[0]) != 'S') return false;
    const std::uint32_t len = gv.scan.tok_len;
    s_find_keyword(kw_span.data());
    const bool found = !gv.err_flag;
    gv.scan.tok_len = len;
    return found;
}

// One key from the current token on (its position, "#n" or SPAN); count is its slot.
void parse_key(key_desc& k) {
    if (is_span_word()) {
        parse_span(k);
    } else {
        const field_operand f = s_field_operand({true, 'Z', len_to_zero_byte, false});
        if (gv.err_flag) return;
        k.pos = f.pos;
        k.len = f.len;
    }
    if (gv.err_flag) return;
    if (!s_operand()) return s_fail(rc::field_type_bad);
    // SP and DP have no comparison: a key of either type could not be ordered.
    const int type = s_field_type();
    if (gv.err_flag) return;
    if (type == ftype::alt) gv.alt_key_used = 1;
    k.type = std::uint8_t(type);
    if (!s_operand()) return s_fail(rc::key_order_bad);
    const int order = s_find_keyword(kw_orders.data());
    if (gv.err_flag) return s_fail(rc::key_order_bad);
    k.order = std::uint8_t(order);
    s_ok();
}

// DUPO, DUPE, DUPI: the keyword alone compares whole records; a list names the fields
// ("p,len", "p,E" to the end, "#n" a delimited field) and "Bn" sets the buffer size.
void parse_dup_list() {
    gv.dup_on = 1;
    gv.dup_buf_size = 1000;
    gv.dup_buf_given = 0;
    gv.dup_fields.e[0] = dup_field{1, len_to_record_end};
    gv.dup_fields.count = 0;
    s_expect_open();
    if (gv.err_flag) {
        gv.dup_fields.count = 1;   // the default entry alone
        return s_ok();
    }
    const std::uint32_t cap = std::uint32_t(gv.dup_fields.cap);
    std::uint32_t count = 0;
    for (;;) {
        if (!s_operand()) return s_fail(rc::dup_list_not_closed);
        if (first_letter_is('B')) {
            // The size of the held-record buffer; a negative size has no meaning.
            const std::int32_t size = s_token_i32_from(1);
            if (size < 0) return s_fail(rc::field_len_missing);
            gv.dup_buf_size = std::uint32_t(size);
            gv.dup_buf_given = 1;
            s_expect_close();
            if (gv.err_flag) continue;
            // Closing the list keeps every field listed before it; with none listed,
            // the whole record is compared.
            gv.dup_fields.count = count == 0 ? 1 : count;
            return s_ok();
        }
        const field_operand f = s_field_operand({true, 'E', len_to_record_end, false});
        if (gv.err_flag) return;
        gv.dup_fields.e[count] = dup_field{f.pos, f.len};
        if (++count >= cap) return s_fail(rc::list_full_or_open);
        s_expect_close();
        if (!gv.err_flag) {
            gv.dup_fields.count = count;
            return s_ok();
        }
    }
}
}  // namespace

void s_parse_keys() {
    gv.stmt_flags[flag::keys] = 1;
    gv.spans.count = 0;
    if (!s_operand()) return s_fail(rc::keys_not_closed);
    const std::uint32_t cap = std::uint32_t(gv.keys.cap);
    std::uint32_t count = 0;
    for (;;) {
        parse_key(gv.keys.e[count]);
        if (gv.err_flag) return;
        ++count;
        s_expect_close();
        if (!gv.err_flag) {
            gv.keys.count = count;
            return s_ok();
        }
        if (count >= cap) return s_fail(rc::list_full_or_open);
        if (!s_operand()) return s_fail(rc::keys_not_closed);
    }
}

void s_parse_merge() {
    gv.merge_given = 1;
    s_parse_keys();
}

void s_stmt_dupo() {
    gv.dupo = 1;
    parse_dup_list();
}
void s_stmt_dupe() {
    gv.dupe = 1;
    parse_dup_list();
}
// DUPK: the first of each group of records whose keys compare equal, each key by its
// type (numbers by value, folded text folded); "DUPK(Bn)" sets the buffer size.
void s_stmt_dupk() {
    gv.dup_by_keys = 1;
    gv.dup_on = 1;
    gv.dup_buf_size = 1000;
    gv.dup_buf_given = 0;
    gv.dup_fields.count = 0;
    s_expect_open();
    if (gv.err_flag) return s_ok();
    if (!s_operand() || !first_letter_is('B')) return s_fail(rc::dupk_refused);
    const std::int32_t size = s_token_i32_from(1);
    if (size < 0) return s_fail(rc::field_len_missing);
    gv.dup_buf_size = std::uint32_t(size);
    gv.dup_buf_given = 1;
    s_expect_close();
    if (gv.err_flag) return s_fail(rc::dupk_refused);
    s_ok();
}

void s_stmt_dupi() {
    gv.dupi = 1;
    parse_dup_list();
}

// SUM, SUM ( ), or SUM ( pos, len, type, ... ): the fields to total in each key group.
void s_stmt_sum() {
    gv.sum_given = 1;
    gv.sum_fields.count = 0;
    s_expect_open();
    if (gv.err_flag) return s_ok();                 // no list: duplicates are only removed
    s_expect_close();
    if (!gv.err_flag) return s_ok();
    const std::uint32_t cap = std::uint32_t(gv.sum_fields.cap) < std::size(gv.sum_fields.e)
                                  ? std::uint32_t(gv.sum_fields.cap)
                                  : std::uint32_t(std::size(gv.sum_fields.e));
    std::uint32_t i = 0;
    for (;;) {
        s_next_token(gv.stmt_delims);
        if (gv.err_flag) return s_fail(rc::sum_list_not_closed);
        // A total needs a position and a length: no delimited field, no length 0.
        const field_operand f = s_field_operand({false, 0, 0, false});
        if (gv.err_flag) return;
        s_next_token(gv.stmt_delims);
        if (gv.err_flag) return s_fail(rc::field_type_bad);
        const int type = s_find_keyword(kw_sum_types.data());
        if (gv.err_flag || type < 0) return s_fail(rc::field_type_bad);
        gv.sum_fields.e[i] = sum_field{f.pos, f.len, std::uint8_t(type)};
        ++i;
        s_expect_close();
        if (!gv.err_flag) {
            gv.sum_fields.count = i;
            return s_ok();
        }
        if (i >= cap) return s_fail(rc::list_full_or_open);
    }
}
