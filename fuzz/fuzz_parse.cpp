// libFuzzer target of the control-statement parser: every input is a control text,
// parsed after a job reset over exactly its bytes (no terminator, as S_2MAINS hands
// it over). A crash, a read outside the text or a broken list bound is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/api.h"
#include "lang/lang.h"
#include "parse/parse.h"

namespace {
void require(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    gv.in_names = nullptr;
    gv.in_names_len = 0;
    gv.out_name = nullptr;
    gv.out_name_len = 0;
    gv.ctl_text = data;
    gv.ctl_len = std::int32_t(size);
    s_reset_job();
    gv.err_flag = 0;
    gv.ret_code = 0;
    const int r = s_parse_statements();
    require(r == gv.err_flag);
    require(r == 0 ? gv.ret_code == 0 : gv.ret_code != 0);
    require(gv.scan.cur >= data && gv.scan.cur <= data + size);
    require(gv.keys.count <= 100 && gv.dup_fields.count <= 100 && gv.outrec.count <= 100);
    require(gv.conds.count <= 200 && gv.sum_fields.count <= 100);
    require(gv.gp_rec_end_len >= 0 && gv.gp_rec_end_len <= 16 && gv.gp_data_end_len >= 0 && gv.gp_data_end_len <= 15);
    require(std::memchr(gv.work_dir, 0, sizeof(gv.work_dir)) != nullptr);
    if (r == 0) {
        // Nothing negative reaches the run.
        require(gv.rec_len >= 0 && gv.bypass_bytes >= 0 && gv.last_rec >= 0 && gv.first_rec >= 0);
        require(gv.share_mode >= 0 && gv.file_type >= 0 && gv.file_type <= 9);
        // A SPAN key names a span of its list, whose fields and characters count from 1.
        auto span_ok = [](std::int32_t pos) {
            if (pos < 0 || std::uint32_t(pos) >= gv.spans.count || gv.spans.count > 100) return false;
            const key_span& s = gv.spans.e[pos];
            return s.f1 > 0 && s.c1 > 0 && s.f2 >= 0 && s.c2 >= 0;
        };
        for (std::uint32_t i = 0; i < gv.keys.count; ++i) {
            const key_desc& k = gv.keys.e[i];
            require(k.len == len_span ? span_ok(k.pos) : k.pos > 0 && k.len >= 0);
            require(k.type < ftype::count_);
        }
        for (std::uint32_t i = 0; i < gv.dup_fields.count; ++i) {
            const dup_field& f = gv.dup_fields.e[i];
            require(f.len == len_span ? span_ok(f.pos) : f.pos > 0 && f.len >= 0);
        }
        // The derived lists hold every key: the record number first, then one item per key.
        if (gv.stmt_flags[1]) require(gv.outrec.count == 1);
        if (gv.stmt_flags[4]) require(gv.outrec.count == gv.keys.count + 1);
        if (gv.sum_given) require(gv.dup_fields.count == gv.keys.count);
    }
    gv.ctl_text = nullptr;
    gv.ctl_len = 0;
    return 0;
}
