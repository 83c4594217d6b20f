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
