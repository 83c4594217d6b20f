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
        for (std::uint32_t i = 0; i < gv.keys.count; ++i) require(gv.keys.e[i].pos > 0 && gv.keys.e[i].len >= 0);
        for (std::uint32_t i = 0; i < gv.dup_fields.count; ++i)
            require(gv.dup_fields.e[i].pos > 0 && gv.dup_fields.e[i].len >= 0);
        // The derived lists hold every key: the record number first, then one item per key.
        if (gv.stmt_flags[1]) require(gv.outrec.count == 1);
        if (gv.stmt_flags[4]) require(gv.outrec.count == gv.keys.count + 1);
        if (gv.sum_given) require(gv.dup_fields.count == gv.keys.count);
    }
    gv.ctl_text = nullptr;
    gv.ctl_len = 0;
    return 0;
}
