// The host hooks every room may call: the progress report with its counters
// (gv.bytes_total, gv.runs_written, gv.merge_pass), the report of each input file read,
// the job's cancel watch, and the pause and debug boxes. The callbacks are process-wide
// host settings; everything of a job stays in gv.
#include "job/hooks.h"

#include "brel32.h"
#include "job/job_state.h"
#include "job/result_codes.h"
#include "platform/platform.h"

static_assert(int(progress_start) == BREL32_PROGRESS_START && int(progress_read) == BREL32_PROGRESS_READ &&
                  int(progress_run) == BREL32_PROGRESS_RUN && int(progress_merge) == BREL32_PROGRESS_MERGE &&
                  int(progress_end) == BREL32_PROGRESS_END && int(progress_merging) == BREL32_PROGRESS_MERGING,
              "the progress events match the header");

namespace {
// A job started under cancel generation g is cancelled once the generation differs from g.
bool cancel_requested() { return s_sys_cancel_generation() != gv.cancel_seen; }

brel32_progress_fn progress_fn = nullptr;
void* progress_user = nullptr;
brel32_input_fn input_fn = nullptr;
void* input_user = nullptr;

// The callback is set: keep the counters and report them. The system error number is
// kept across it, since it travels with the job's result code. True when the callback
// asks to stop the job.
bool report(int what, read_figures f) {
    const int e = s_sys_errno();
    switch (what) {
        case progress_start:
            gv.runs_written = 0;
            gv.merge_pass = 0;
            break;
        case progress_run: ++gv.runs_written; break;
        case progress_merge: ++gv.merge_pass; break;
        default: break;
    }
    // A header bypassed past the end of a short file counts no more than the file holds.
    const std::int64_t read = gv.bytes_total >= 0 && f.bytes_read > gv.bytes_total ? gv.bytes_total : f.bytes_read;
    const brel32_progress p = {read, gv.bytes_total, f.seq_no, gv.out_count, gv.runs_written, gv.merge_pass, what};
    const int stop = progress_fn(progress_user, &p);
    s_sys_set_errno(e);
    return stop != 0;
}
}  // namespace

bool s_progress_wanted() { return progress_fn != nullptr; }

void s_progress(int what) { s_progress(what, {gv.bytes_read, gv.seq_no}); }

void s_progress(int what, read_figures figures) {
    if (progress_fn == nullptr && !cancel_requested()) [[likely]]
        return;
    if (gv.hold_reports && what == progress_read) {
        if (progress_fn) gv.held_reports.push_back({.bytes_read = figures.bytes_read, .seq_no = figures.seq_no});
        if (cancel_requested()) {
            s_sys_set_errno(0);
            s_fail(rc::job_cancelled);
        }
        return;
    }
    const bool stop = progress_fn != nullptr && report(what, figures);
    if (what == progress_end) return;   // the job has succeeded: nothing is left to stop
    if (stop || cancel_requested()) {
        s_sys_set_errno(0);
        s_fail(rc::job_cancelled);
    }
}

void s_cancel_watch() { gv.cancel_seen = s_sys_cancel_generation(); }
bool s_cancel_pending() { return cancel_requested(); }

void s_sys_set_progress(brel32_progress_fn fn, void* user) {
    progress_fn = fn;
    progress_user = user;
}

namespace {
void give_input_report(const held_report& h) {
    const int e = s_sys_errno();
    const brel32_input_info info = {reinterpret_cast<const char*>(h.name),
                                    std::int32_t(h.name_len),
                                    h.index,
                                    h.file_bytes,
                                    h.file_records,
                                    h.unterminated,
                                    gv.file_type};
    input_fn(input_user, &info);
    s_sys_set_errno(e);
}
}  // namespace

void s_input_report(const input_cursor& file) {
    if (input_fn == nullptr) return;
    const held_report h = {.file_bytes = file.bytes,
                           .name = file.name,
                           .name_len = file.name_len,
                           .file_records = file.records,
                           .index = file.index,
                           .input = 1,
                           .unterminated = file.unterminated};
    if (gv.hold_reports) return gv.held_reports.push_back(h);
    give_input_report(h);
}

void s_hold_reports() { gv.hold_reports = 1; }

void s_release_reports() {
    gv.hold_reports = 0;
    s_ok();
    for (const held_report& h : gv.held_reports) {
        if (h.input) {
            if (input_fn) give_input_report(h);
            continue;
        }
        s_progress(progress_read, {h.bytes_read, h.seq_no});   // the figures as they stood at that read
        if (gv.err_flag) break;
    }
    gv.held_reports.clear();
}

void s_drop_reports() {
    gv.hold_reports = 0;
    gv.held_reports.clear();
}

void s_sys_set_input_report(brel32_input_fn fn, void* user) {
    input_fn = fn;
    input_user = user;
}

void s_pause_prompt() {
    s_sys_message_box(gv.owner_window, "Ready to create output file.\n\rChange diskettes and press OK", "KalvexSort", mb_ok);
}

void s_debug_box() {
    if (s_sys_message_box(gv.owner_window, gv.debug_text, "Debug Data", mb_yes_no) == id_no) gv.debug = 0;
}
