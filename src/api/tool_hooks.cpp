// Services for tools and hosts beyond the jobs themselves: the statement check that
// runs no job, the progress callback with its counters (gv.bytes_total,
// gv.runs_written, gv.merge_pass), the cancel request, the name of the file the last
// job touched, the place where the parse of its statements stopped, and the library's
// version.
#include "api/api.h"
#include "parse/parse.h"
#include "platform/platform.h"
#include "brel32.h"

#include <atomic>
#include <cstdio>

#define BREL32_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef BREL32_VERSION_TEXT
#define BREL32_VERSION_TEXT "0"
#endif

static_assert(int(progress_start) == BREL32_PROGRESS_START && int(progress_read) == BREL32_PROGRESS_READ &&
              int(progress_run) == BREL32_PROGRESS_RUN && int(progress_merge) == BREL32_PROGRESS_MERGE &&
              int(progress_end) == BREL32_PROGRESS_END && int(progress_merging) == BREL32_PROGRESS_MERGING,
              "the progress events match the header");

namespace {
// Advanced by every brel32_cancel; a job started under generation g is cancelled once
// the counter differs from g. Process-wide by design: a signal handler or another
// thread stops whatever runs, and a job started afterwards runs unhindered.
std::atomic<std::uint32_t> cancel_generation{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "brel32_cancel must be safe in a signal handler");

bool cancel_requested() { return cancel_generation.load(std::memory_order_relaxed) != gv.cancel_seen; }

brel32_progress_fn progress_fn = nullptr;
void* progress_user = nullptr;

const std::uint8_t* bytes(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

// Size of one input file, -1 when it cannot be opened or positioned.
std::int64_t file_size(const std::uint8_t* name, std::uint32_t len) {
    char path[path_max];
    if (len >= std::uint32_t(path_max)) return -1;
    for (std::uint32_t i = 0; i < len; ++i) path[i] = char(name[i]);
    path[len] = 0;
    const int fd = s_sys_open_read(path, gv.share_mode);
    if (fd < 0) return -1;
    const std::int64_t size = s_sys_seek(fd, 0, SEEK_END);
    s_sys_close(fd);
    return size;
}

// Sums the sizes of the input files into gv.bytes_total. The name list is read with
// the job's own scanner, whose position is kept and restored around this walk.
void measure_inputs() {
    const auto cur = gv.scan_cur, end = gv.scan_end, tok = gv.tok_start;
    const auto delims = gv.scan_delims;
    const auto tok_len = gv.tok_len;
    const auto err = gv.err_flag;
    gv.scan_cur = gv.in_names;
    gv.scan_end = gv.in_names + gv.in_names_len;
    std::int64_t total = 0;
    for (s_next_token(gv.name_delims); !gv.err_flag; s_next_token(gv.name_delims)) {
        const std::int64_t size = file_size(gv.tok_start, gv.tok_len);
        if (size < 0) { total = -1; break; }
        total += size;
    }
    gv.bytes_total = total;
    gv.scan_cur = cur; gv.scan_end = end; gv.tok_start = tok;
    gv.scan_delims = delims; gv.tok_len = tok_len; gv.err_flag = err;
}

// The callback is set: keep the counters and report them. The system error number is
// kept across it, since it travels with the job's result code. True when the callback
// asks to stop the job.
bool report(int what) {
    const int e = s_sys_errno();
    switch (what) {
        case progress_start:
            gv.runs_written = 0;
            gv.merge_pass = 0;
            measure_inputs();
            break;
        case progress_run: ++gv.runs_written; break;
        case progress_merge: ++gv.merge_pass; break;
        default: break;
    }
    // A header bypassed past the end of a short file counts no more than the file holds.
    const std::int64_t read = gv.bytes_total >= 0 && gv.bytes_read > gv.bytes_total ? gv.bytes_total : gv.bytes_read;
    const brel32_progress p = {read, gv.bytes_total, gv.seq_no, gv.out_count, gv.runs_written, gv.merge_pass, what};
    const int stop = progress_fn(progress_user, &p);
    s_sys_set_errno(e);
    return stop != 0;
}
}  // namespace

void s_progress(int what) {
    if (progress_fn == nullptr && !cancel_requested()) [[likely]] return;
    const bool stop = progress_fn != nullptr && report(what);
    if (what == progress_end) return;   // the job has succeeded: nothing is left to stop
    if (stop || cancel_requested()) {
        s_sys_set_errno(0);
        s_fail(rc::job_cancelled);
    }
}

void s_cancel_watch() { gv.cancel_seen = cancel_generation.load(std::memory_order_relaxed); }

BREL32_EXPORT void brel32_cancel(void) { cancel_generation.fetch_add(1, std::memory_order_relaxed); }

BREL32_EXPORT void brel32_set_progress(brel32_progress_fn fn, void* user) {
    progress_fn = fn;
    progress_user = user;
}

// Parses like a job does, then stops: nothing is allocated, opened or written (only the
// ALTS statement reads its table). The caller texts of an earlier job are dropped first
// so the reset reads no stale output name.
BREL32_EXPORT std::int32_t brel32_check_statements(const char* control, std::int32_t len) {
    s_job_attach();
    gv.in_names = bytes("");
    gv.in_names_len = 0;
    gv.out_name = bytes("");
    gv.out_name_len = 0;
    gv.ctl_text = control ? bytes(control) : bytes("");
    gv.ctl_len = control && len > 0 ? len : 0;
    s_reset_job();
    s_parse_statements();
    gv.quote_char = '"';
    gv.ctl_text = bytes("");
    gv.ctl_len = 0;
    return std::int32_t(gv.ret_code);
}

BREL32_EXPORT const char* brel32_last_path() { return gv_job ? gv.path : ""; }

BREL32_EXPORT std::int32_t brel32_error_offset(std::int32_t* length) {
    s_job_attach();
    if (length) *length = gv.parse_stopped ? gv.parse_stop_len : 0;
    return gv.parse_stopped ? gv.parse_stop_off : -1;
}

BREL32_EXPORT const char* brel32_version() { return BREL32_VERSION_TEXT; }
