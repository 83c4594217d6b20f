// INCL and OMIT: the expression is parsed once into the postfix list gv.conds, with the
// connective stack gv.op_stack / gv.op_sp of the parse; the selection room runs the
// list over every batch. A literal is converted to its field's type here, once.
#include "parse/parse.h"

#include <cstring>

#include "compare/compare.h"
#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/lang.h"
#include "parse/literal.h"
#include "select/select.h"

namespace {

constexpr std::int32_t stack_size = std::int32_t(sizeof(gv.op_stack));
constexpr std::int32_t max_depth = 64;   // truth values held by the evaluation
static_assert(stack_size == 100, "the operator stack holds 100 bytes");

// Stack bytes of the parser besides the connectives (cond_kind::and_, cond_kind::or_).
constexpr std::uint8_t sb_open = '(', sb_close = ')', sb_operand = 'c';

// A push that would leave the stack fails instead of writing below it.
bool push(std::uint8_t b) {
    if (gv.op_sp <= 0) return false;
    gv.op_stack[--gv.op_sp] = b;
    return true;
}
// The byte k places below the top, or 0xFF when the stack is not that deep.
std::uint8_t below(std::int32_t k) {
    const std::int32_t at = gv.op_sp + k;
    return (at >= 0 && at < stack_size) ? gv.op_stack[at] : std::uint8_t(0xFF);
}
void pop(std::int32_t n) { gv.op_sp = gv.op_sp + n > stack_size ? stack_size : gv.op_sp + n; }

// A field of a condition or its comparand: "#n", or a position and a length of 0 or more.
constexpr field_form cond_field{true, 0, 0, true};

// Whether an unquoted comparand is a literal that lacks its quotes: a word, or a number
// that the closing parenthesis or a word follows where a field has its length. The scan
// stays where it is.
bool unquoted_literal() {
    const auto digits = [] {
        if (gv.scan.tok_len == 0) return false;
        for (std::uint32_t i = 0; i < gv.scan.tok_len; ++i)
            if (gv.scan.tok_start[i] < '0' || gv.scan.tok_start[i] > '9') return false;
        return true;
    };
    // A text in the other quotes than those in force (APOS) is read as a field, as before.
    if (gv.scan.tok_len > 0 && (gv.scan.tok_start[0] == '"' || gv.scan.tok_start[0] == '\'')) return false;
    if (!digits()) return true;
    const std::uint8_t* p = gv.scan.tok_start + gv.scan.tok_len;
    while (p < gv.scan.end && (*p == ' ' || *p == '\t')) ++p;
    if (p < gv.scan.end && *p == ')') return true;
    const scan_cursor kept = gv.scan;
    const bool word = s_operand() && !digits();
    gv.scan = kept;
    gv.err_flag = 0;
    return word;
}

// The comparand of a condition: a quoted literal or a second field of the record
// ("#n", or a position and a length). Anything else is a literal without its quotes,
// refused at it.
void parse_comparand(cond_entry& c) {
    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::literal_bad);
    if (s_token_quoted()) {
        if (gv.scan.tok_len > 50) return s_fail(rc::literal_bad);
        const std::uint32_t text_len = gv.scan.tok_len;
        const lit_form form = s_take_literal(c.lit, sizeof(c.lit) - 1);
        if (gv.err_flag) return s_fail(rc::literal_bad);
        c.cmp_pos = 0;
        c.cmp_len = 0;
        if (form == lit_form::hex) {
            c.lit_len = std::int32_t((text_len - 2) / 2);
        } else if (form == lit_form::ebcdic) {
            c.lit_len = std::int32_t(text_len - 2);
        } else {
            c.lit_len = std::int32_t(text_len);   // kept after a conversion as well
            gv.err_flag = 0;
            type_convert[c.type](c.lit, c.len);
            if (gv.err_flag) return s_fail(rc::literal_bad);
        }
        return s_ok();
    }
    const bool numbered = gv.scan.tok_len > 0 && gv.scan.tok_start[0] == '#';
    if (!numbered && unquoted_literal()) return s_fail(rc::comparand_not_quoted);
    std::memset(c.lit, 0, sizeof(c.lit));
    c.lit_len = 0;
    const field_operand f = s_field_operand(cond_field);
    c.cmp_pos = f.pos;
    c.cmp_len = f.len;
}

// Field, type, operator and comparand of one condition into entry c.
void parse_condition(cond_entry& c, std::uint32_t syntax_code) {
    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(syntax_code);
    c = cond_entry{};
    const field_operand f = s_field_operand(cond_field);
    if (gv.err_flag) return;
    c.pos = f.pos;
    c.len = f.len;

    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::field_type_bad);
    // SP and DP have no comparison, so a condition on them could never be decided.
    const int type = s_field_type();
    if (gv.err_flag) return;
    c.type = std::uint8_t(type);

    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::cond_operator_bad);
    const int found = s_find_keyword(kw_operators.data());
    if (gv.err_flag) return s_fail(rc::cond_operator_bad);
    c.op = std::uint8_t(found);
    // Containment is defined for byte texts only: CO and NC alike.
    if (op::is_contains(c.op) && c.type != ftype::cha && c.type != ftype::alp) return s_fail(rc::cond_operator_bad);

    parse_comparand(c);
}

// Reads the expression at the scan position into gv.conds.
void parse_conditions(std::uint32_t syntax_code) {
    gv.op_sp = stack_size;
    std::uint32_t i = 0;
    std::int32_t open = 0;
    for (;;) {
        for (s_expect_open(); !gv.err_flag; s_expect_open()) {
            if (!push(sb_open)) return s_fail(syntax_code);
            ++open;
        }
        parse_condition(gv.conds.e[i], syntax_code);
        if (gv.err_flag) return;
        for (;;) {
            // An operand is complete: reduce a connective that waits for it.
            if (!push(sb_operand)) return s_fail(syntax_code);
            const std::uint8_t waiting = below(1);
            if (waiting == cond_kind::and_ || waiting == cond_kind::or_) {
                if (++i >= std::uint32_t(gv.conds.cap)) return s_fail(rc::list_full_or_open);
                gv.conds.e[i] = cond_entry{};
                gv.conds.e[i].kind = waiting;
                pop(2);
            }
            s_expect_close();
            if (gv.err_flag) break;
            if (!push(sb_close) || below(2) != sb_open) return s_fail(syntax_code);
            pop(3);
            if (--open == 0) {
                s_expect_close();
                if (!gv.err_flag) return s_fail(syntax_code);   // one ")" too many
                gv.conds.count = i + 1;
                // A list deeper than the evaluation holds is refused once, here.
                if (s_cond_list_depth() < 1 || s_cond_list_depth() > max_depth) return s_fail(syntax_code);
                gv.op_sp = stack_size;
                return s_ok();
            }
        }
        s_next_token(gv.stmt_delims);
        if (gv.err_flag) return s_fail(rc::list_full_or_open);
        const int conn = s_find_keyword(kw_connectors.data());
        if (gv.err_flag) return s_fail(rc::cond_connector_bad);
        if (!push(std::uint8_t(conn))) return s_fail(syntax_code);
        if (++i >= std::uint32_t(gv.conds.cap)) return s_fail(rc::list_full_or_open);
    }
}

}  // namespace

void s_stmt_incl() {
    gv.stmt_flags[flag::incl] = 1;
    parse_conditions(rc::incl_syntax);
}

void s_stmt_omit() {
    gv.stmt_flags[flag::omit] = 1;
    parse_conditions(rc::omit_syntax);
}
