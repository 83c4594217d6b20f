// INCL and OMIT: the expression is parsed once into the postfix list gv.conds with the
// shared byte stack gv.op_stack / gv.op_sp; after every fill each record is evaluated
// against the list and the rejected elements are squeezed out of gv.ptr_area.
#include "select/literal.h"
#include "select/select.h"

#include <array>
#include <cstring>
#include <iterator>

#include "job/result_codes.h"
#include "compare/compare.h"
#include "lang/lang.h"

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

// Types compared over one width for both operands (the others use each operand's length).
// clang-format off
constexpr bool fixed_width[ftype::count_] = {
    false, false, false, true,  false, true,  true,  true,  true,  true,  true,
    true,  false, true,  true,  false, false, true,  true,  true,  false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
};
// clang-format on
static_assert(std::size(fixed_width) == ftype::count_);

// Upper case by table, so that the ALP containment test has no branch per byte class.
constexpr auto fold = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[std::size_t(c)] = s_upper(std::uint8_t(c));
    return t;
}();

// CO / NC: does the comparand occur anywhere in the field? ALP lets "*" match any
// byte and matches letters without case.
bool contains(field_ref f, field_ref c, bool alp) {
    if (c.len > f.len) return false;
    const std::uint32_t last = f.len - c.len;
    for (std::uint32_t k = 0; k <= last; ++k) {
        const std::uint8_t* p = f.p + k;
        if (!alp) {
            if (c.len == 0 || std::memcmp(p, c.p, c.len) == 0) return true;
            continue;
        }
        std::uint32_t j = 0;
        for (; j < c.len; ++j) {
            const std::uint8_t a = c.p[j];
            if (a != '*' && fold[a] != fold[p[j]]) break;
        }
        if (j == c.len) return true;
    }
    return false;
}

// One condition of the list against one record.
bool test_condition(const cond_entry& c, const std::uint8_t* rec, std::uint32_t n) {
    const field_ref f = s_locate_field(rec, n, c.pos, c.len);
    field_ref a;
    std::uint32_t avail;   // bytes operand A really holds
    if (c.pos2 == 0) {
        a = field_ref{c.lit, std::uint32_t(c.lit_len)};
        avail = sizeof(c.lit);   // the literal area is cleared beyond the text
    } else {
        a = s_locate_field(rec, n, c.pos2, c.len2);
        avail = a.len;
    }
    if (op::is_contains(c.op)) {
        const bool found = contains(f, a, c.type == ftype::alp);
        return c.op == op::co ? found : !found;
    }
    std::uint32_t width = c.pos2 == 0 ? f.len : a.len;
    std::uint32_t alen = a.len;
    if (fixed_width[c.type]) {
        // One width for both operands: cut to what both hold, so that a short record or
        // a short second field is never read past its end.
        if (width > avail) width = avail;
        if (width > f.len) width = f.len;
        alen = width;
    }
    const int r = type_compare[c.type](a.p, alen, f.p, f.len, width);
    switch (c.op) {
        case op::eq: return r == cmp::eq;
        case op::ne: return r != cmp::eq;
        case op::gt: return r == cmp::lt;   // the comparand is smaller: the field is greater
        case op::ge: return r != cmp::gt;
        case op::lt: return r == cmp::gt;
        default: return r != cmp::lt;       // LE
    }
}

// A field of a condition or its comparand: "#n", or a position and a length of 0 or more.
constexpr field_form cond_field{true, 0, 0, true};

// The comparand of a condition: a quoted literal or a second field of the record.
void parse_comparand(cond_entry& c) {
    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::literal_bad);
    if (s_token_quoted()) {
        if (gv.tok_len > 50) return s_fail(rc::literal_bad);
        const std::uint32_t text_len = gv.tok_len;
        const lit_form form = s_take_literal(c.lit, sizeof(c.lit) - 1);
        if (gv.err_flag) return s_fail(rc::literal_bad);
        c.pos2 = 0;
        c.len2 = 0;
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
    std::memset(c.lit, 0, sizeof(c.lit));
    c.lit_len = 0;
    const field_operand f = s_field_operand(cond_field);
    c.pos2 = f.pos;
    c.len2 = f.len;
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

// The deepest point of the evaluation stack over the list, or -1 when the list is not
// one whole expression. A list deeper than the stack is refused once, at the parse.
std::int32_t list_depth() {
    std::int32_t depth = 0, deepest = 0;
    for (std::uint32_t i = 0; i < gv.conds.count; ++i) {
        depth += gv.conds.e[i].kind == cond_kind::condition ? 1 : -1;
        if (depth < 1) return -1;
        if (depth > deepest) deepest = depth;
    }
    return depth == 1 ? deepest : -1;
}

// Reads the expression at the scan position into gv.conds.
void s_parse_conditions(std::uint32_t syntax_code) {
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
                if (list_depth() < 1 || list_depth() > max_depth) return s_fail(syntax_code);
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

// The list as the batch loop runs it: its conditions in their order, each with the
// condition to test next when it holds and when it fails, so that a connective whose
// left side already decides it skips its right side (the conditions have no effects,
// and those that are tested still run left to right). The common case, a positional
// CHA or ALP field against a literal, has a quick form with the field's byte offset
// worked out once per batch and the operator as a mask over the three results.
constexpr std::size_t max_entries = max_conds;
static_assert(max_entries == sizeof(gv.conds.e) / sizeof(gv.conds.e[0]));

using step = cond_step;

// Mask of the results for which operator op holds, indexed by 1 + the sign of
// (comparand - field): EQ, NE, GT (the field is greater), GE, LT, LE.
constexpr std::uint8_t op_mask[8] = {0, 0b010, 0b101, 0b001, 0b011, 0b100, 0b110, 0};

// Gives every condition under entry i its targets t (holds) and f (fails).
void link(std::uint16_t i, std::uint16_t t, std::uint16_t f) {
    const cond_entry& c = gv.conds.e[i];
    if (c.kind == cond_kind::condition) {
        step& st = gv.cond_prog.s[gv.cond_prog.first[i]];
        st.on_true = t;
        st.on_false = f;
        return;
    }
    const std::uint16_t r = gv.cond_prog.right[i], next = gv.cond_prog.first[r];
    if (c.kind == cond_kind::and_) link(gv.cond_prog.left[i], next, f);   // AND: on to the right side if true
    else link(gv.cond_prog.left[i], t, next);               // OR: on to the right side if false
    link(r, t, f);
}

void prepare_program() {
    std::uint16_t stack[max_entries];
    std::uint32_t sp = 0;
    std::uint16_t leaves = 0;
    const std::int64_t shift = pos_offset(gv.file_type) + std::int64_t(gv.len_width);
    for (std::uint32_t i = 0; i < gv.conds.count; ++i) {
        const cond_entry& c = gv.conds.e[i];
        if (c.kind != cond_kind::condition) {
            gv.cond_prog.right[i] = stack[--sp];   // list_depth() has checked the shape
            gv.cond_prog.left[i] = stack[--sp];
            gv.cond_prog.first[i] = gv.cond_prog.first[gv.cond_prog.left[i]];
        } else {
            gv.cond_prog.first[i] = leaves;
            step& st = gv.cond_prog.s[leaves++];
            st = step{};
            st.c = &c;
            if (c.pos2 == 0 && c.len > 0 && c.len != len_to_zero_byte && (c.type == ftype::cha || c.type == ftype::alp)) {
                const bool co = op::is_contains(c.op);
                st.form = c.type == ftype::cha ? (co ? quick::cha_co : quick::cha_cmp) : (co ? quick::alp_co : quick::alp_cmp);
                st.start = std::int64_t(c.pos) + shift;
                st.len = std::uint32_t(c.len);
                st.holds = op_mask[c.op & 7];
            }
        }
        stack[sp++] = std::uint16_t(i);
    }
    gv.cond_prog.leaves = leaves;
    link(stack[0], leaves, std::uint16_t(leaves + 1));
}

// Up to 8 bytes as a big-endian number: ordered as the bytes are.
inline std::uint64_t load_be(const std::uint8_t* p, std::uint32_t m) {
    std::uint64_t v = 0;
    for (std::uint32_t k = 0; k < m; ++k) v = v << 8 | p[k];
    return v << (8 * (8 - m) & 63);
}

// One step of the program over a record of n bytes whose field bytes end at end.
bool run_step(const step& st, const std::uint8_t* rec, std::uint32_t n, std::uint32_t end) {
    const cond_entry& c = *st.c;
    if (st.form == quick::none) return test_condition(c, rec, n);
    // The field as s_locate_field finds it: empty when it starts outside the record's
    // field bytes, cut where they end.
    field_ref f{rec + (st.start < 0 ? 0 : end), 0};
    if (st.start >= 0 && st.start < std::int64_t(end)) {
        const std::uint32_t avail = end - std::uint32_t(st.start);
        f = field_ref{rec + st.start, st.len < avail ? st.len : avail};
    }
    const field_ref a{c.lit, std::uint32_t(c.lit_len)};
    if (st.form == quick::cha_co || st.form == quick::alp_co) {
        const bool found = contains(f, a, st.form == quick::alp_co);
        return c.op == op::co ? found : !found;
    }
    const std::uint32_t m = a.len < f.len ? a.len : f.len;
    const int by_len = int(a.len > f.len) - int(a.len < f.len);
    int v = 0;
    if (st.form == quick::cha_cmp) {
        if (m <= 8) {
            const std::uint64_t x = load_be(a.p, m), y = load_be(f.p, m);
            v = int(x > y) - int(x < y);
        } else {
            const int r = std::memcmp(a.p, f.p, m);
            v = int(r > 0) - int(r < 0);
        }
    } else {
        for (std::uint32_t k = 0; k < m && v == 0; ++k) {
            const std::uint8_t x = fold[a.p[k]], y = fold[f.p[k]];
            v = int(x > y) - int(x < y);
        }
    }
    if (v == 0) v = by_len;
    return (st.holds >> (v + 1)) & 1u;
}

bool run_program(const std::uint8_t* rec, std::uint32_t n) {
    const std::uint16_t done = gv.cond_prog.leaves;
    const std::uint32_t end = s_field_end(rec, n);   // once per record, for every quick step
    std::uint16_t i = 0;
    while (i < done) {
        const step& st = gv.cond_prog.s[i];
        i = run_step(st, rec, n, end) ? st.on_true : st.on_false;
    }
    return i == done;
}

}  // namespace

void s_stmt_incl() {
    gv.stmt_flags[flag::incl] = 1;
    s_parse_conditions(rc::incl_syntax);
}

void s_stmt_omit() {
    gv.stmt_flags[flag::omit] = 1;
    s_parse_conditions(rc::omit_syntax);
}

lit_form s_take_literal(std::uint8_t* dst, std::uint32_t cap) {
    const std::uint32_t n = gv.tok_len < cap ? gv.tok_len : cap;
    std::memset(dst, 0, cap + 1);
    std::memcpy(dst, gv.tok_start, n);
    gv.err_flag = 0;
    if (n >= 2 && dst[0] == '&' && s_upper(dst[1]) == 'H') {
        // A zero byte would end the text early and leave the length wrong.
        if (std::memchr(dst, 0, n)) {
            gv.err_flag = 1;
            return lit_form::hex;
        }
        s_hex_literal(dst);
        // The decoded bytes take the front of the area; what is left of the text behind
        // them is cleared, so that a field wider than the literal meets zero bytes there.
        const std::uint32_t decoded = (n - 2) / 2;
        std::memset(dst + decoded, 0, n - decoded);
        return lit_form::hex;
    }
    if (n >= 2 && dst[0] == '&' && s_upper(dst[1]) == 'E') {
        std::memmove(dst, dst + 2, n - 2);
        dst[n - 2] = 0;
        dst[n - 1] = 0;
        for (std::uint32_t k = 0; k + 2 < n; ++k) dst[k] = to_ebcdic[dst[k]];
        return lit_form::ebcdic;
    }
    return lit_form::plain;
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

void s_select_records() {
    const bool omit = gv.stmt_flags[flag::omit] != 0;
    if (list_depth() < 1) {   // no list: every record is kept
        for (std::uint32_t r = 0; r < gv.num_elems; ++r) elem_set_mark(gv.ptr_area[r], !omit);
    } else {
        prepare_program();
        for (std::uint32_t r = 0; r < gv.num_elems; ++r) {
            rec_elem& e = gv.ptr_area[r];
            const bool result = run_program(e.addr, elem_len(e));
            elem_set_mark(e, omit ? !result : result);
        }
    }
    gv.op_sp = stack_size;
    s_compact_elements();
    s_ok();
}

void s_compact_elements() {
    rec_elem* const list = gv.ptr_area;
    std::uint32_t kept = 0;
    for (std::uint32_t r = 0; r < gv.num_elems; ++r) {
        if (!elem_marked(list[r])) continue;
        if (kept != r) {
            list[kept] = list[r];
            elem_set_mark(list[r], false);
        }
        ++kept;
    }
    gv.num_elems = kept;
}
