// The batch run driver: parse, name check, memory, input preparation, then the
// fill-select-sort-write loop with intermediate merges, the final merge and cleanup.
// Also the destination choice of a batch, the name check and the input sizes that a
// progress callback is given (gv.bytes_total).
#include "api/api.h"
#include "compare/compare.h"
#include "io/io.h"
#include "job/hooks.h"
#include "lang/lang.h"
#include "parse/parse.h"
#include "platform/platform.h"
#include "select/select.h"
#include "sort/sort.h"
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Runs the next intermediate pass needs to merge, from the input left to read and the
// input bytes each run has held so far: merging the fewest runs that leave a slot for
// every run still to come (and one to spare) reads and writes far fewer bytes than
// merging them all. 0 (merge them all) where the input's size is not known.
std::uint32_t interm_runs_needed(std::uint32_t runs) {
    if (gv.bytes_total == 0) s_measure_inputs();
    if (gv.bytes_total <= 0 || runs == 0 || gv.bytes_read <= 0) return 0;
    const std::int64_t left = gv.bytes_total - gv.bytes_read;
    const std::int64_t per_run = gv.bytes_read / runs + 1;
    const std::int64_t to_come = left > 0 ? (left + per_run - 1) / per_run : 0;
    return to_come + 2 < gv.num_handles ? std::uint32_t(to_come + 2) : 0;
}

// The batch loop; true when the input is all in, false with err_flag 1 when a stage
// failed. A batch handed on is sorted and written behind the next fill.
bool batch_loop(read_ahead& ra) {
    std::uint32_t runs = 0;   // batches written to work files
    for (;;) {
        s_read_ahead_fill(ra, runs);
        if (gv.err_flag) return false;
        if (gv.stmt_flags[flag::incl] || gv.stmt_flags[flag::omit]) {
            s_select_records();
            if (gv.err_flag) return false;
        }
        if (s_read_ahead_hand_on(ra)) {
            if (gv.err_flag) return false;
            continue;
        }
        if (sort_mode()) s_sort_batch();
        s_choose_dest();
        if (!gv.err_flag) {
            const bool to_work = gv.dest_is_work;
            s_write_batch();
            if (gv.err_flag) return false;
            if (to_work) s_progress(progress_run);
            if (gv.err_flag) return false;
            if (to_work) {
                ++runs;
                s_read_ahead_wrote_run(ra);
            }
            if (gv.num_workfiles >= std::uint32_t(gv.num_handles - 2)) {
                if (gv.input_done) return true;
                s_progress(progress_merge);
                if (gv.err_flag) return false;
                s_read_ahead_whole(ra);
                gv.interm_runs = interm_runs_needed(runs);
                s_interm();
                if (gv.err_flag) return false;
                continue;
            }
        }
        if (gv.input_done) return true;
    }
}

void run_batches() {
    read_ahead ra;
    s_read_ahead_start(ra);
    const bool all_in = batch_loop(ra);
    s_read_ahead_stop(ra);
    if (!all_in) return;
    gv.err_flag = 0;
    if (gv.num_workfiles != 0) {
        gv.first_mergefile = 1;
        s_progress(progress_merge);
        if (gv.err_flag) return;
        s_merge();
    }
}

// Copies a name token into buf as a zero-terminated path; false when it does not fit.
bool token_path(const std::uint8_t* p, std::uint32_t n, char* buf) {
    if (n >= std::uint32_t(path_max)) return false;
    std::memcpy(buf, p, n);
    buf[n] = 0;
    return true;
}

// Size of one input file, -1 when it is no regular file (a pipe, which is read once,
// is never opened to be measured) or does not exist.
std::int64_t file_size(const std::uint8_t* name, std::uint32_t len) {
    char path[path_max];
    if (!token_path(name, len, path)) return -1;
    return s_sys_file_size(path);
}
}  // namespace

// The name list is walked with a cursor of its own: the job's scan stays where it is.
void s_measure_inputs() {
    const int e = s_sys_errno();
    std::int64_t total = 0;
    for (scan_cursor names = s_input_names(); s_next_token(names, gv.name_delims);) {
        const std::int64_t size = file_size(names.tok_start, names.tok_len);
        if (size < 0) {
            total = -1;
            break;
        }
        total += size;
    }
    gv.bytes_total = total;
    s_sys_set_errno(e);
}


namespace {
// One run of the job; true when the straight merge found its inputs out of order and
// left nothing behind, so that the job is to run again on the sorted path.
bool run_job(bool straight) {
    s_reset_job();
    s_cancel_watch();
    if (s_parse_statements() != 0) return false;
    gv.quote_char = '"';
    if (sort_mode()) s_prepare_keys();
    s_make_work_names();
    s_check_names();
    if (gv.err_flag) return false;
    if (s_progress_wanted()) s_measure_inputs();
    s_progress(progress_start);
    if (!gv.err_flag) s_alloc_areas();
    if (!gv.err_flag && s_split_width() > 1 && !raat_mode()) {
        if (gv.bytes_total == 0) s_measure_inputs();
        s_warm_areas(gv.bytes_total);
    }
    if (!gv.err_flag) s_type_open();
    if (!gv.err_flag && gv.bypass_keep) s_save_header();
    if (!gv.err_flag) {
        if (straight && s_straight_usable()) {
            if (s_straight_merge() == straight_end::out_of_order) return true;
        } else {
            run_batches();
        }
    }
    // A wait that a cancel cut short (the open of a FIFO, a read of a pipe) failed with
    // EINTR under the code of its step: the job was cancelled.
    if (gv.err_flag && gv.ret_code < 10000 && s_sys_errno() == EINTR && s_cancel_pending()) {
        s_sys_set_errno(0);
        gv.ret_code = rc::job_cancelled;
    }
    s_name_work_failure();
    if (gv.err_flag) s_close_open_files();
    s_free_job();
    // A failed job removes every file it made: nobody can resume from them. A job that
    // succeeded gives up its lock file; one it cannot remove fails the job.
    if (!s_work_cleanup() && !gv.err_flag) s_fail(rc::work_remove_failed);
    s_output_settle();   // the new output replaces the old one only now
    if (!gv.err_flag) s_progress(progress_end);
    return false;
}
}  // namespace

// The straight merge that found its inputs out of order starts the job again: on the
// caller's output text as it came (the reset takes its first name afresh), with what
// the first run reclaimed beside the output still to be told.
void s_run_job() {
    const auto out = gv.out_name;
    const auto out_len = gv.out_name_len;
    if (!run_job(true)) return;
    const std::uint32_t reclaimed = gv.out_reclaimed;
    const std::int64_t reclaimed_bytes = gv.out_reclaimed_bytes;
    gv.out_name = out;
    gv.out_name_len = out_len;
    run_job(false);
    gv.out_reclaimed += reclaimed;
    gv.out_reclaimed_bytes += reclaimed_bytes;
}

void s_check_names() {
    const bool check = !sort_mode() || (!gv.overwrite_input &&
                                        (gv.stmt_flags[flag::addr] || gv.stmt_flags[flag::keyo] || gv.stmt_flags[flag::incl] ||
                                         gv.stmt_flags[flag::omit] || gv.stmt_flags[flag::outr] || gv.dup_on));
    if (!check) return s_ok();
    gv.scan.cur = gv.in_names;
    gv.scan.end = gv.in_names + gv.in_names_len;
    s_next_token(gv.name_delims);
    if (gv.err_flag) return s_fail(rc::no_input_name);

    // Beyond the textual check, an output that is the same file as an input (another
    // spelling of its path, a link) is refused too: writing it would empty the input.
    char out_path[path_max], in_path[path_max];
    const bool out_ok = token_path(gv.out_name, std::uint32_t(gv.out_name_len), out_path);
    const scan_cursor& name = gv.scan;
    do {
        if (name.tok_len == std::uint32_t(gv.out_name_len) && std::memcmp(name.tok_start, gv.out_name, name.tok_len) == 0)
            return s_fail(rc::out_name_is_input);
        if (out_ok && token_path(name.tok_start, name.tok_len, in_path) && s_sys_same_file(in_path, out_path))
            return s_fail(rc::out_name_is_input);
        s_next_token(gv.name_delims);
    } while (!gv.err_flag);
    s_ok();
}

void s_choose_dest() {
    if (sort_mode()) {
        gv.dest_open = 1;
        gv.dest_close = 1;
        if (!(gv.input_done && gv.num_workfiles == 0)) {
            if (gv.num_elems == 0) {
                gv.err_flag = 1;
                return;
            }   // nothing to write
            s_work_path(s_slot_letter(gv.num_workfiles));
            gv.dest_is_work = 1;
            ++gv.num_workfiles;
            return s_ok();
        }
    } else {
        if (gv.out_fd == 0) gv.dest_open = 1;
        if (gv.input_done) gv.dest_close = 1;
    }
    if (gv.pause) s_pause_prompt();
    gv.dest_is_work = 0;
    s_output_name_to_path();
    if (gv.bypass_keep) gv.header_pending = 1;
    s_ok();
}

void s_free_job() {
    // 225 may also come after the areas were taken (the carry of a pipe input): what
    // the job holds is freed on every path, and freeing nothing is harmless.
    s_stop_job_threads();
    s_free_areas();
    if (gv.ret_code != 0) {
        gv.err_flag = 1;
        return;
    }
    if (gv.bypass_keep) {
        if (s_work_remove('z') != 0) return s_fail(rc::header_remove_failed);
    }
    s_ok();
}
