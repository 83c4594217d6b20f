// The readers of operands every statement handler uses: the next operand token, an
// operand in parentheses, and a field written as "#n" or as position and length.
#include "lang/lang.h"

#include "job/job_state.h"
#include "job/result_codes.h"

namespace {
bool first_letter_is(char upper_letter) {
    return gv.scan.tok_len > 0 && (gv.scan.tok_start[0] == upper_letter || gv.scan.tok_start[0] == upper_letter + 32);
}
field_operand refused(std::uint32_t code) {
    s_fail(code);
    return {0, 0};
}
}  // namespace

bool s_operand() {
    s_next_token(gv.stmt_delims);
    return gv.err_flag == 0;
}

bool s_paren_operand() {
    s_expect_open();
    return gv.err_flag == 0 && s_operand();
}

field_operand s_field_operand(field_form form) {
    const bool hash = gv.scan.tok_len > 0 && gv.scan.tok_start[0] == '#';
    if (hash && form.numbered) {
        const std::int32_t n = s_token_i32_from(1);
        if (n <= 0) return refused(rc::field_pos_bad);
        s_ok();
        return {n, 0};
    }
    // A "#" where the statement takes no field number is refused as a position of 0 is.
    const std::int32_t pos = hash ? 0 : s_token_i32();
    if (pos <= 0) return refused(rc::field_pos_bad);
    if (!s_operand()) return refused(rc::field_len_missing);
    const std::int32_t len = form.to_end && first_letter_is(form.to_end) ? form.to_end_len : s_token_i32();
    if (len < 0 || (len == 0 && !form.zero_len)) return refused(rc::field_len_missing);
    s_ok();
    return {pos, len};
}

namespace {
// The orders of the sort command among the type words, from kw_field_types index 21.
enum sort_order : int { lex = 21, dec_word, gen_word, hum_word, mon_word, ver_word };

// The code of an order with the modifiers D (keep blanks, letters and digits), I (keep
// printable bytes) and F (fold letters to upper case); D includes what I keeps, so D
// wins when both are given. The numeric and month orders take F, which changes only
// the suffix letters of HUM (the others read letters in either case), and refuse D
// and I.
int sort_order_code(int word, bool d, bool i, bool f) {
    if (d) i = false;
    switch (word) {
        case lex:
            return d ? (f ? ftype::lex_df : ftype::lex_d) : i ? (f ? ftype::lex_if : ftype::lex_i) : f ? ftype::alp : ftype::cha;
        case ver_word:
            return d   ? (f ? ftype::ver_df : ftype::ver_d)
                   : i ? (f ? ftype::ver_if : ftype::ver_i)
                   : f ? ftype::ver_f
                       : ftype::ver;
        default: break;
    }
    if (d || i) return -1;
    switch (word) {
        case dec_word: return ftype::dec;
        case gen_word: return ftype::gen;
        case hum_word: return f ? ftype::hum_f : ftype::hum;
        default: return ftype::mon;
    }
}
}  // namespace

int s_field_type() {
    // The whole word, before the keyword lookup shortens the token.
    const std::uint8_t* const word = gv.scan.tok_start;
    const std::uint32_t extent = s_token_extent();
    std::uint32_t stem = 0;
    while (stem < extent && word[stem] != '-') ++stem;
    // Every type word is found by its first letters (three at most), so the hyphen of
    // an order's modifiers comes after them; an older type ignores what follows them,
    // as it always has.
    const int found = s_find_keyword(kw_field_types.data());
    if (gv.err_flag || found == ftype::sp || found == ftype::dp) {
        s_fail(rc::field_type_bad);
        return -1;
    }
    if (found < lex) return found;
    bool d = false, i = false, f = false;
    if (stem < extent) {
        if (stem + 1 == extent) {
            s_fail(rc::type_modifier_bad);
            return -1;
        }
        for (std::uint32_t k = stem + 1; k < extent; ++k) {
            const std::uint8_t c = s_upper(word[k]);
            if (c == 'D') d = true;
            else if (c == 'I') i = true;
            else if (c == 'F') f = true;
            else {
                s_fail(rc::type_modifier_bad);
                return -1;
            }
        }
    }
    const int code = sort_order_code(found, d, i, f);
    if (code < 0) {
        s_fail(rc::type_modifiers_incompatible);
        return -1;
    }
    s_ok();
    return code;
}
