// The job reset: every job starts from the same defaults. Only what a job inherits from
// its caller carries over (job_inherited); whatever an ended run still held (memory,
// open files, work files, workers) is released first, so a failed record-at-a-time run
// cannot leak into the next one.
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
    gv.scan.cur = gv.out_name;
    gv.scan.end = gv.out_name + gv.out_name_len;
    s_next_token(gv.name_delims);
    if (gv.err_flag) {
        gv.out_name_len = 0;   // no name at all: the open of the output fails (210)
        return;
    }
    gv.out_name = gv.scan.tok_start;
    gv.out_name_len = std::int32_t(gv.scan.tok_len);
}
}  // namespace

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
    for (auto& r : gv.runs) close(r.fd);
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
    static_cast<job_own&>(gv) = job_own{};
    s_apply_default_file();
    s_sys_set_errno(0);
    trim_out_name();
}
