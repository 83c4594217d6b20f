// The job reset: every job starts from the same defaults. Only the owner window of the
// message boxes carries over; whatever an ended run still held (memory, open files,
// work files, workers) is released first, so a failed record-at-a-time run cannot leak
// into the next one.
#include "api/api.h"
#include "io/io.h"
#include "lang/lang.h"
#include "platform/platform.h"
#include "sort/sort.h"
#include "store/store.h"

namespace {
bool holds_memory() {
    if (gv.ptr_area || gv.out_buf || gv.dup_buf || gv.carry) return true;
    for (auto* a : gv.data_areas)
        if (a) return true;
    return false;
}

// Replaces the output name by its first token (blanks, commas, plus signs, tabs and
// line ends around it are dropped; anything after it is ignored).
void trim_out_name() {
    gv.scan_cur = gv.out_name;
    gv.scan_end = gv.out_name + gv.out_name_len;
    s_next_token(gv.name_delims);
    if (gv.err_flag) {
        gv.out_name_len = 0;   // no name at all: the open of the output fails (210)
        return;
    }
    gv.out_name = gv.tok_start;
    gv.out_name_len = std::int32_t(gv.tok_len);
}
}  // namespace

void s_stop_job_threads() {
    s_output_stop();   // the output's writer and flusher first
    s_stop_workers();
}

void s_close_open_files() {
    const int e = s_sys_errno();   // the failing step's error number travels with its code
    auto close = [](std::int32_t& fd) {
        if (fd > 0) s_sys_close(fd);
        fd = 0;
    };
    s_output_abandon();   // no write of the buffer runs on behind the close
    close(gv.in_fd);
    close(gv.out_fd);
    close(gv.out_keep_fd);   // a new output with no name is gone with it
    close(gv.hdr_fd);
    for (auto& fd : gv.run_fd) close(fd);
    s_run_extras_close_all();
    gv.in_open = 0;
    s_sys_set_errno(e);
}

void s_reset_job() {
    s_sys_set_handle_count(40);
    s_close_open_files();
    s_work_cleanup();   // a run still open (a record-at-a-time run replaced) leaves nothing on disk
    s_stop_job_threads();
    if (holds_memory()) s_free_areas();

    // Everything but what a job inherits goes back to its start value.
    const auto ctl = gv.ctl_text;
    const auto ctl_len = gv.ctl_len;
    const auto ins = gv.in_names;
    const auto ins_len = gv.in_names_len;
    const auto out = gv.out_name;
    const auto out_len = gv.out_name_len;
    void* const owner = gv.owner_window;
    const std::int32_t err = gv.err_flag;   // the reset leaves the flag alone
    const std::uint32_t seq_start = gv.test_seq_start;
    const bool ranged = gv.test_ranged_merge;
    const bool small_banks = gv.test_small_banks;
    const std::uint32_t flush_period = gv.test_flush_period;
    const std::uint32_t run_share = gv.test_run_share;
    gv = job_state{};
    gv.ctl_text = ctl;
    gv.ctl_len = ctl_len;
    gv.in_names = ins;
    gv.in_names_len = ins_len;
    gv.out_name = out;
    gv.out_name_len = out_len;
    gv.owner_window = owner;
    gv.err_flag = err;
    gv.test_seq_start = seq_start;
    gv.test_ranged_merge = ranged;
    gv.test_small_banks = small_banks;
    gv.test_flush_period = flush_period;
    gv.test_run_share = run_share;
    s_apply_default_file();
    s_sys_set_errno(0);
    trim_out_name();
}
