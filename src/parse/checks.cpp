// The checks after the last statement: the pairs of statement flags that may not be
// combined (conflict_table), and the settings that follow from combinations: the byte
// count of a bare BYPA, the output lists of ADDR and KEYO, FIX records from RECO, and
// the duplicate comparison that SUM needs.
#include "parse/parse.h"

#include <array>

#include "api/job_state.h"
#include "api/result_codes.h"
#include "select/select.h"

namespace {
// Statement flags by number.
enum : int {
    f_addr = 1, f_bypa = 2, f_incl = 3, f_keyo = 4, f_limit = 5, f_omit = 6, f_outr = 7,
    f_raat = 8, f_reco = 9, f_keys = 10, f_fix = 11, f_fe = 12, f_txt = 13, f_vs = 14,
    f_bt = 15, f_rv = 16, f_cvs = 17, f_pre = 18, f_gp = 19, f_db3 = 20
};

struct flag_pair { int a, b; };

constexpr flag_pair conflict_pairs[] = {
    {f_addr, f_keyo}, {f_addr, f_outr}, {f_addr, f_raat}, {f_addr, f_rv}, {f_addr, f_cvs}, {f_addr, f_db3},
    {f_bypa, f_raat}, {f_bypa, f_rv}, {f_bypa, f_cvs}, {f_bypa, f_db3},
    {f_incl, f_omit},
    {f_keyo, f_outr}, {f_keyo, f_raat}, {f_keyo, f_rv}, {f_keyo, f_cvs}, {f_keyo, f_db3},
    {f_limit, f_raat},
    {f_outr, f_rv}, {f_outr, f_cvs}, {f_outr, f_db3},
    {f_raat, f_reco}, {f_raat, f_fix}, {f_raat, f_fe}, {f_raat, f_txt}, {f_raat, f_vs},
    {f_raat, f_rv}, {f_raat, f_cvs}, {f_raat, f_pre}, {f_raat, f_gp}, {f_raat, f_db3},
    {f_reco, f_txt}, {f_reco, f_bt}, {f_reco, f_rv}, {f_reco, f_cvs}, {f_reco, f_pre}, {f_reco, f_db3},
};

// Row a, column b (flags 1..20 at index 0..19) is nonzero when flags a < b may not both
// be set. Besides the listed pairs, any two file types conflict.
consteval std::array<std::array<std::uint8_t, 20>, 20> make_conflict_table() {
    std::array<std::array<std::uint8_t, 20>, 20> t{};
    for (const flag_pair& p : conflict_pairs) t[p.a - 1][p.b - 1] = 1;
    for (int a = f_fix; a < f_db3; ++a)
        for (int b = a + 1; b <= f_db3; ++b) t[a - 1][b - 1] = 1;
    return t;
}
constexpr auto conflict_table = make_conflict_table();

static_assert(conflict_table[f_addr - 1][f_keyo - 1] != 0 && conflict_table[f_fix - 1][f_txt - 1] != 0);
static_assert(conflict_table[f_outr - 1][f_raat - 1] == 0, "OUTR in record-at-a-time mode has its own rule");
static_assert(conflict_table[f_reco - 1][f_fix - 1] == 0 && conflict_table[f_reco - 1][f_fe - 1] == 0);

bool flag(int n) { return gv.stmt_flags[n] != 0; }

constexpr std::int32_t dup_buf_for_sum = 2000;

// SUM combines the records whose key fields are all equal.
void sum_duplicates() {
    if (gv.dup_on) return s_fail(rc::fe_without_reco_or_sum_with_dup);
    if (!flag(f_keys)) return s_fail(rc::sum_without_keys);
    const std::uint32_t n = gv.keys.count;
    for (std::uint32_t k = 0; k < n; ++k) gv.dup_fields.e[k] = dup_field{gv.keys.e[k].pos, gv.keys.e[k].len};
    gv.dup_fields.count = n;
    gv.dupo = 1;
    gv.dup_on = 1;
    gv.dup_buf_size = dup_buf_for_sum;
    s_ok();
}
}  // namespace

void s_check_conflicts() {
    if (gv.alt_key_used && !gv.alts_given) return s_fail(rc::alt_key_without_alts);
    for (int a = 1; a < 20; ++a)
        for (int b = a + 1; b <= 20; ++b)
            if (flag(a) && flag(b) && conflict_table[a - 1][b - 1]) return s_fail(rc::conflict(a, b));
    s_ok();
}

void s_check_statements() {
    s_check_conflicts();
    if (gv.err_flag) return;
    if (flag(f_raat) && flag(f_keys) && flag(f_outr)) return s_fail(rc::raat_outrec_with_keys);
    if (gv.bypass_default) gv.bypass_bytes = gv.rec_len;   // one record length
    if (flag(f_addr)) s_outrec_addr();
    if (flag(f_reco) && !flag(f_fe)) {
        gv.stmt_flags[f_fix] = 1;
        gv.file_type = 0;
    } else if (flag(f_fe) && !flag(f_reco)) {
        return s_fail(rc::fe_without_reco_or_sum_with_dup);
    }
    if (flag(f_keyo)) {
        // The record number takes one item of the output list, so at most 99 keys fit.
        if (gv.keys.count >= std::uint32_t(gv.outrec.cap)) return s_fail(rc::list_full_or_open);
        s_outrec_keyo();
    }
    if (gv.sum_given) {
        sum_duplicates();
        if (gv.err_flag) return;
    }
    s_ok();
}
