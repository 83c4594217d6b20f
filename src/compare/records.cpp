// The order of two records by the job's keys, the inner loop of the sort and the merge.
// s_prepare_keys turns gv.keys once into a plan (routine, order sign, byte offset per
// key; runs of adjacent byte-comparable keys joined into one span) kept in gv.cmp_plan;
// gv.keys_prepared says it is current, and the job reset clears it.
#include "compare/types_impl.h"

#include <cstring>

namespace {
using step = key_step;

// CHA, SU and BIN: two whole fields of equal length order exactly as their bytes.
bool byte_type(std::uint8_t t) { return t == ftype::cha || t == ftype::su || t == ftype::bin; }

// Bytes compared as unsigned big-endian words; -1, 0 or +1.
inline int bytes_order(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    if (n > 32) {
        const int r = std::memcmp(a, b, n);
        return (r > 0) - (r < 0);
    }
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return __builtin_bswap64(x) > __builtin_bswap64(y) ? 1 : -1;
    }
    if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        if (x != y) return __builtin_bswap32(x) > __builtin_bswap32(y) ? 1 : -1;
        a += 4, b += 4, n -= 4;
    }
    if (n >= 2) {
        const unsigned x = unsigned(a[0]) << 8 | a[1], y = unsigned(b[0]) << 8 | b[1];
        if (x != y) return x > y ? 1 : -1;
        a += 2, b += 2, n -= 2;
    }
    if (n && *a != *b) return *a > *b ? 1 : -1;
    return 0;
}

// Whether the fields of a record reach up to offset end: a key that ends well before
// the record's last bytes needs no look at its line end.
inline bool fields_reach(const rec_elem& e, std::int64_t end) {
    const std::uint32_t n = elem_len(e);
    return end + gv.cmp_plan.slack <= std::int64_t(n) || end <= std::int64_t(s_field_end(e.addr, n));
}

inline field_ref fixed_field(const rec_elem& e, const step& s, std::int64_t lw) {
    const std::int64_t start = s.off + lw;
    const std::uint32_t n = elem_len(e);
    // A key that ends well before the record's last bytes lies wholly in its fields.
    if (start >= 0 && start + s.len + gv.cmp_plan.slack <= std::int64_t(n)) return {e.addr + start, s.len};
    const std::uint32_t rl = s_field_end(e.addr, n);
    if (start < 0 || start >= std::int64_t(rl)) return {e.addr, 0};
    const std::uint32_t avail = rl - std::uint32_t(start);
    return {e.addr + start, s.len < avail ? s.len : avail};
}

// A located key of an RFC job: the two values, made apart from the records.
[[gnu::noinline]] int rfc_key_order(const step& s, const rec_elem& a, const rec_elem& b) {
    key_value_room ra, rb;
    const field_ref x = s_key_value(gv, a.addr, elem_len(a), s.pos, s.key_len, ra);
    const field_ref y = s_key_value(gv, b.addr, elem_len(b), s.pos, s.key_len, rb);
    const std::uint32_t n = x.len > y.len ? x.len : y.len;
    const int r = s.fn(x.p, x.len, y.p, y.len, n);
    return r == cmp::eq ? 0 : (r == cmp::gt ? s.sign : -s.sign);
}

// One key on two records: -1, 0 or +1 in the key's own order. Fields of different
// lengths (a record that ends inside its key, delimited fields) are compared at the
// larger length, so the result does not depend on which record is A.
inline int key_order(const step& s, const rec_elem& a, const rec_elem& b, std::int64_t lw) {
    field_ref x, y;
    if (s.kind == step_kind::fixed) {
        x = fixed_field(a, s, lw);
        y = fixed_field(b, s, lw);
    } else if (s.kind == step_kind::located) {
        if (gv.file_type == file_type::rfc) [[unlikely]]
            return rfc_key_order(s, a, b);
        x = s_locate_field(a.addr, elem_len(a), s.pos, s.key_len);
        y = s_locate_field(b.addr, elem_len(b), s.pos, s.key_len);
    } else {
        return 0;
    }
    const std::uint32_t n = x.len > y.len ? x.len : y.len;
    const int r = s.fn(x.p, x.len, y.p, y.len, n);
    return r == cmp::eq ? 0 : (r == cmp::gt ? s.sign : -s.sign);
}

inline int span_order(const step& s, const rec_elem& a, const rec_elem& b, std::int64_t lw) {
    const std::int64_t start = s.off + lw, end = start + s.len;
    if (start >= 0 && fields_reach(a, end) && fields_reach(b, end)) {
        const int r = bytes_order(a.addr + start, b.addr + start, s.len);
        return r * s.sign;
    }
    for (std::uint32_t k = s.key_begin; k < s.key_end; ++k)   // a record ends inside the span
        if (const int r = key_order(gv.cmp_plan.key[k], a, b, lw)) return r;
    return 0;
}

inline int seq_order(const rec_elem& a, const rec_elem& b) { return a.seq < b.seq ? -1 : 1; }

// TIEB: the records' field bytes, a shorter one that agrees first, in the plan's order;
// equal bytes by input order.
[[gnu::noinline]] int byte_ties(const rec_elem& a, const rec_elem& b) {
    const field_ref x = s_record_fields(a.addr, elem_len(a)), y = s_record_fields(b.addr, elem_len(b));
    const std::uint32_t m = x.len < y.len ? x.len : y.len;
    int r = m ? std::memcmp(x.p, y.p, m) : 0;
    if (r == 0) r = x.len == y.len ? 0 : (x.len < y.len ? -1 : 1);
    if (r == 0) return seq_order(a, b);
    return (r < 0 ? -1 : 1) * gv.cmp_plan.tie_sign;
}

// Records whose keys are all equal.
inline int tie_order(const rec_elem& a, const rec_elem& b) {
    if (gv.cmp_plan.tie_sign) [[unlikely]]
        return byte_ties(a, b);
    return seq_order(a, b);
}
}  // namespace

void s_prepare_keys() {
    compare_plan& p = gv.cmp_plan;
    const std::int32_t adj = pos_offset(gv.file_type);
    const std::uint32_t count = gv.keys.count < max_keys ? gv.keys.count : std::uint32_t(max_keys);
    for (std::uint32_t k = 0; k < count; ++k) {
        const key_desc& d = gv.keys.e[k];
        step& s = p.key[k];
        s = {};
        s.fn = d.type < ftype::count_ ? type_compare[d.type] : nullptr;
        s.sign = d.order ? -1 : 1;
        s.pos = d.pos;
        s.key_len = d.len;
        s.key_begin = std::uint16_t(k);
        s.key_end = std::uint16_t(k + 1);
        if (!s.fn) {
            s.kind = step_kind::none;
        } else if (d.len > 0 && d.len != len_to_zero_byte) {
            s.kind = byte_type(d.type) ? step_kind::span : step_kind::fixed;
            s.off = std::int64_t(d.pos) + adj;
            s.len = std::uint32_t(d.len);
            if (s.off < 0) s.kind = step_kind::fixed;   // begins before the record: never whole
        } else {
            s.kind = step_kind::located;
        }
    }
    // Join adjacent spans of one order into one: "1,4,CHA,A,5,6,BIN,A" is one 10-byte span.
    p.steps = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const step& s = p.key[k];
        if (p.steps && s.kind == step_kind::span) {
            step& last = p.s[p.steps - 1];
            if (last.kind == step_kind::span && last.sign == s.sign && last.off + last.len == s.off &&
                std::uint64_t(last.len) + s.len < (1u << 31)) {
                last.len += s.len;
                last.key_end = std::uint16_t(k + 1);
                continue;
            }
        }
        p.s[p.steps++] = s;
    }
    // A span that stands for one fixed key keeps the fixed fall-back of that key.
    for (std::uint32_t k = 0; k < count; ++k)
        if (p.key[k].kind == step_kind::span) p.key[k].kind = step_kind::fixed;
    p.single_span = p.steps == 1 && p.s[0].kind == step_kind::span;
    p.slack = s_field_end_slack();
    p.tie_sign = gv.tie_bytes == 0 ? 0 : (gv.tie_bytes == 2 ? -1 : 1);
    gv.keys_prepared = 1;
}

std::uint64_t s_tie_prefix(const rec_elem& e) {
    const field_ref f = s_record_fields(e.addr, elem_len(e));
    const std::uint64_t v = cmp::char_prefix(f.p, f.len, 0);
    return gv.cmp_plan.tie_sign < 0 ? ~v : v;
}

bool s_ties_by_input_order() {
    if (!gv.keys_prepared) s_prepare_keys();
    return gv.cmp_plan.tie_sign == 0;
}

namespace {
// Every key in turn; the way for all key lists but the single span.
[[gnu::noinline]] int general_order(const rec_elem* a, const rec_elem* b) {
    const compare_plan& p = gv.cmp_plan;
    if (!gv.keys_prepared) s_prepare_keys();
    const std::int64_t lw = gv.len_width;
    for (std::uint32_t i = 0; i < p.steps; ++i) {
        const step& s = p.s[i];
        const int r = s.kind == step_kind::span ? span_order(s, *a, *b, lw) : key_order(s, *a, *b, lw);
        if (r) return r;
    }
    return tie_order(*a, *b);
}
}  // namespace

bool s_keys_equal(const rec_elem& a, const rec_elem& b) {
    if (!gv.keys_prepared) s_prepare_keys();
    const compare_plan& p = gv.cmp_plan;
    const std::int64_t lw = gv.len_width;
    for (std::uint32_t i = 0; i < p.steps; ++i) {
        const step& s = p.s[i];
        if (s.kind == step_kind::span ? span_order(s, a, b, lw) : key_order(s, a, b, lw)) return false;
    }
    return true;
}

int s_compare_records(const rec_elem* a, const rec_elem* b) {
    if (gv.cmp_plan.single_span && gv.keys_prepared) {   // one CHA/BIN key, or adjacent ones of one order
        const step& s = gv.cmp_plan.s[0];
        const std::int64_t start = s.off + gv.len_width, end = start + s.len;
        if (start >= 0 && fields_reach(*a, end) && fields_reach(*b, end)) {
            if (const int r = bytes_order(a->addr + start, b->addr + start, s.len)) return r * s.sign;
            return tie_order(*a, *b);
        }
    }
    return general_order(a, b);
}

// Normalized prefixes of the first key (see compare.h): the prefix routine of the key's
// type (types.cpp) on its field, at the key's width where the type needs one.
namespace {
bool positional_first_key() {
    const key_desc& d = gv.keys.e[0];
    return d.len > 0 && d.len != len_to_zero_byte && gv.cmp_plan.key[0].off >= 0;
}
}  // namespace

bool s_key_prefix_valid() {
    if (!gv.keys_prepared) s_prepare_keys();
    if (gv.keys.count == 0) return false;
    const std::uint8_t t = gv.keys.e[0].type;
    if (t >= ftype::count_ || !cmp::type_prefix[t].fn) return false;
    return !cmp::type_prefix[t].fixed_width || positional_first_key();
}

bool s_key_prefix_exact() {
    if (!s_key_prefix_valid()) return false;
    const key_desc& d = gv.keys.e[0];
    switch (d.type) {
        case ftype::num:
        case ftype::mvt:
        case ftype::mon: return true;
        case ftype::bin:
        case ftype::w:
        case ftype::int_:
        case ftype::fi: return d.len <= 8;
        default: return false;
    }
}

bool s_prefix_holds_key(std::uint64_t w) {
    const key_desc& d = gv.keys.e[0];
    const std::uint64_t v = d.order ? ~w : w;
    switch (d.type) {
        case ftype::lex_d:
        case ftype::lex_i:
        case ftype::lex_df:
        // Kept bytes are never 0: a field that ended within the word is held whole.
        case ftype::lex_if: return (v & 0xFF) == 0;
        // The numbers: 0, or a magnitude whose last four bits say no digit was cut.
        case ftype::dec: return v == std::uint64_t(1) << 63 || ((v >> 63 ? v : ~v) & 0xF) == 0;
        case ftype::hum:
        case ftype::hum_f: return v >> 62 == 1 || ((v >> 62 == 2 ? v : ~v) & 0xF) == 0;
        default: return false;
    }
}

// An RFC value is made for each comparison, never kept with its record.
bool s_first_key_located() {
    return gv.keys.count != 0 && gv.cmp_plan.key[0].kind == step_kind::located && gv.file_type != file_type::rfc;
}

field_ref s_first_key_field(const rec_elem& e) {
    const step& s = gv.cmp_plan.key[0];
    if (s.kind == step_kind::fixed) return fixed_field(e, s, gv.len_width);
    return s_locate_field(e.addr, elem_len(e), s.pos, s.key_len);
}

std::uint64_t s_field_prefix(field_ref f) {
    const key_desc& d = gv.keys.e[0];
    const step& s = gv.cmp_plan.key[0];
    const std::uint64_t v = cmp::type_prefix[d.type].fn(f.p, f.len, s.kind == step_kind::fixed ? s.len : f.len);
    return d.order ? ~v : v;
}

// An RFC job's located first key: the prefix of its value, made apart from the record.
[[gnu::noinline]] std::uint64_t rfc_key_prefix(const rec_elem& e) {
    const step& s = gv.cmp_plan.key[0];
    key_value_room room;
    return s_field_prefix(s_key_value(gv, e.addr, elem_len(e), s.pos, s.key_len, room));
}

std::uint64_t s_key_prefix(const rec_elem& e) {
    if (gv.file_type == file_type::rfc && gv.cmp_plan.key[0].kind == step_kind::located) [[unlikely]]
        return rfc_key_prefix(e);
    return s_field_prefix(s_first_key_field(e));
}

// The first key is a step of its own (a located key is never part of a span), so the
// given fields stand for it and the other steps follow as in general_order.
int s_compare_located(const rec_elem* a, field_ref fa, const rec_elem* b, field_ref fb) {
    const compare_plan& p = gv.cmp_plan;
    const step& s = p.key[0];
    const int r = s.fn(fa.p, fa.len, fb.p, fb.len, fa.len > fb.len ? fa.len : fb.len);
    if (r != cmp::eq) return r == cmp::gt ? s.sign : -s.sign;
    const std::int64_t lw = gv.len_width;
    for (std::uint32_t i = 1; i < p.steps; ++i) {
        const step& t = p.s[i];
        const int o = t.kind == step_kind::span ? span_order(t, *a, *b, lw) : key_order(t, *a, *b, lw);
        if (o) return o;
    }
    return tie_order(*a, *b);
}
