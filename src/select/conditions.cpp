// INCL and OMIT at run time: after every fill each record is evaluated against the
// postfix list gv.conds that the statement left (as the program gv.cond_prog), and the
// rejected elements are squeezed out of gv.ptr_area.
#include "select/select.h"

#include <array>
#include <cstring>
#include <iterator>

#include "compare/compare.h"
#include "lang/lang.h"

namespace {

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
    if (c.cmp_pos == 0) {
        a = field_ref{c.lit, std::uint32_t(c.lit_len)};
        avail = sizeof(c.lit);   // the literal area is cleared beyond the text
    } else {
        a = s_locate_field(rec, n, c.cmp_pos, c.cmp_len);
        avail = a.len;
    }
    if (op::is_contains(c.op)) {
        const bool found = contains(f, a, c.type == ftype::alp);
        return c.op == op::co ? found : !found;
    }
    std::uint32_t width = c.cmp_pos == 0 ? f.len : a.len;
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
            gv.cond_prog.right[i] = stack[--sp];   // s_cond_list_depth() has checked the shape
            gv.cond_prog.left[i] = stack[--sp];
            gv.cond_prog.first[i] = gv.cond_prog.first[gv.cond_prog.left[i]];
        } else {
            gv.cond_prog.first[i] = leaves;
            step& st = gv.cond_prog.s[leaves++];
            st = step{};
            st.c = &c;
            if (c.cmp_pos == 0 && c.len > 0 && c.len != len_to_zero_byte && (c.type == ftype::cha || c.type == ftype::alp)) {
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

std::int32_t s_cond_list_depth() {
    std::int32_t depth = 0, deepest = 0;
    for (std::uint32_t i = 0; i < gv.conds.count; ++i) {
        depth += gv.conds.e[i].kind == cond_kind::condition ? 1 : -1;
        if (depth < 1) return -1;
        if (depth > deepest) deepest = depth;
    }
    return depth == 1 ? deepest : -1;
}

void s_select_records() {
    const bool omit = gv.stmt_flags[flag::omit] != 0;
    if (s_cond_list_depth() < 1) {   // no list: every record is kept
        for (std::uint32_t r = 0; r < gv.num_elems; ++r) elem_set_mark(gv.ptr_area[r], !omit);
    } else {
        prepare_program();
        for (std::uint32_t r = 0; r < gv.num_elems; ++r) {
            rec_elem& e = gv.ptr_area[r];
            const bool result = run_program(e.addr, elem_len(e));
            elem_set_mark(e, omit ? !result : result);
        }
    }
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
