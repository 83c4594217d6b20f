// The checks after the last statement: the pairs of statement flags that may not be
// combined (conflict_table), and the settings that follow from combinations: the byte
// count of a bare BYPA, the output lists of ADDR and KEYO, FIX records from RECO, and
// the duplicate comparison that SUM needs.
#include "parse/parse.h"

#include "job/job_state.h"
#include "job/result_codes.h"

#include <array>

namespace {
namespace f = flag;

struct flag_pair {
    int a, b;
};

// clang-format off
constexpr flag_pair conflict_pairs[] = {
    {f::addr, f::keyo}, {f::addr, f::outr}, {f::addr, f::raat}, {f::addr, f::rv}, {f::addr, f::cvs}, {f::addr, f::db3},
    {f::bypa, f::raat}, {f::bypa, f::rv}, {f::bypa, f::cvs}, {f::bypa, f::db3},
    {f::incl, f::omit},
    {f::keyo, f::outr}, {f::keyo, f::raat}, {f::keyo, f::rv}, {f::keyo, f::cvs}, {f::keyo, f::db3},
    {f::limit, f::raat},
    {f::outr, f::rv}, {f::outr, f::cvs}, {f::outr, f::db3},
    {f::raat, f::reco}, {f::raat, f::fix}, {f::raat, f::fe}, {f::raat, f::txt}, {f::raat, f::vs},
    {f::raat, f::rv}, {f::raat, f::cvs}, {f::raat, f::pre}, {f::raat, f::gp}, {f::raat, f::db3},
    {f::reco, f::txt}, {f::reco, f::bt}, {f::reco, f::rv}, {f::reco, f::cvs}, {f::reco, f::pre}, {f::reco, f::db3},
};
// clang-format on

// Row a, column b (flags 1..20 at index 0..19) is nonzero when flags a < b may not both
// be set. Besides the listed pairs, any two file types conflict.
consteval std::array<std::array<std::uint8_t, 20>, 20> make_conflict_table() {
    std::array<std::array<std::uint8_t, 20>, 20> t{};
    for (const flag_pair& p : conflict_pairs) t[p.a - 1][p.b - 1] = 1;
    for (int a = flag::fix; a < flag::db3; ++a)
        for (int b = a + 1; b <= flag::db3; ++b) t[a - 1][b - 1] = 1;
    return t;
}
constexpr auto conflict_table = make_conflict_table();

static_assert(conflict_table[f::addr - 1][f::keyo - 1] != 0 && conflict_table[f::fix - 1][f::txt - 1] != 0);
static_assert(conflict_table[f::outr - 1][f::raat - 1] == 0, "OUTR in record-at-a-time mode has its own rule");
static_assert(conflict_table[f::reco - 1][f::fix - 1] == 0 && conflict_table[f::reco - 1][f::fe - 1] == 0);

bool is_set(int n) { return gv.stmt_flags[n] != 0; }

constexpr std::int32_t dup_buf_for_sum = 2000;

// SUM combines the records whose key fields are all equal.
void sum_duplicates() {
    if (gv.dup_on) return s_fail(rc::fe_without_reco_or_sum_with_dup);
    if (!is_set(flag::keys)) return s_fail(rc::sum_without_keys);
    const std::uint32_t n = gv.keys.count;
    for (std::uint32_t k = 0; k < n; ++k) gv.dup_fields.e[k] = dup_field{gv.keys.e[k].pos, gv.keys.e[k].len};
    gv.dup_fields.count = n;
    gv.dupo = 1;
    gv.dup_on = 1;
    gv.dup_buf_size = dup_buf_for_sum;
    gv.dup_buf_given = 0;
    s_ok();
}
}  // namespace

bool s_flags_conflict(int a, int b) { return a >= 1 && a < b && b <= 20 && conflict_table[a - 1][b - 1] != 0; }

void s_check_conflicts() {
    if (gv.alt_key_used && !gv.alts_given) return s_fail(rc::alt_key_without_alts);
    for (int a = flag::addr; a < flag::db3; ++a)
        for (int b = a + 1; b <= flag::db3; ++b)
            if (is_set(a) && is_set(b) && s_flags_conflict(a, b)) return s_fail(rc::conflict(a, b));
    s_ok();
}

void s_check_statements() {
    s_check_conflicts();
    if (gv.err_flag) return;
    if (is_set(flag::raat) && is_set(flag::keys) && is_set(flag::outr)) return s_fail(rc::raat_outrec_with_keys);
    // RFC: lines of its own rule, fields by a delimiter and the quote; another type,
    // RECO (which makes FIX records) and record-at-a-time runs have none of them.
    if (is_set(flag::rfc)) {
        for (int t = flag::fix; t <= flag::db3; ++t)
            if (is_set(t)) return s_fail(rc::file_type_bad);
        if (is_set(flag::reco) || is_set(flag::raat)) return s_fail(rc::file_type_bad);
        if (gv.field_blanks || gv.field_no_quote || gv.field_delim == gv.field_quote || gv.field_delim == 10)
            return s_fail(rc::file_type_bad);
    }
    if (gv.bypass_default) gv.bypass_bytes = gv.rec_len;   // one record length
    if (is_set(flag::addr)) s_outrec_addr();
    if (is_set(flag::reco) && !is_set(flag::fe)) {
        gv.stmt_flags[flag::fix] = 1;
        gv.file_type = file_type::fix;
    } else if (is_set(flag::fe) && !is_set(flag::reco)) {
        return s_fail(rc::fe_without_reco_or_sum_with_dup);
    }
    if (is_set(flag::keyo)) {
        // The record number takes one item of the output list, so at most 99 keys fit.
        if (gv.keys.count >= std::uint32_t(gv.outrec.cap)) return s_fail(rc::list_full_or_open);
        s_outrec_keyo();
    }
    // DUPK compares by the keys, which a copy job lacks, and is a rule of its own.
    if (gv.dup_by_keys && (!is_set(flag::keys) || gv.dupo || gv.dupe || gv.dupi || gv.sum_given)) return s_fail(rc::dupk_refused);
    if (gv.sum_given) {
        sum_duplicates();
        if (gv.err_flag) return;
    }
    s_ok();
}
