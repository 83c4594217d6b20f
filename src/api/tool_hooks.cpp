// Services for tools and hosts beyond the jobs themselves: the statement check that
// runs no job, the progress callback with its counters (gv.bytes_total,
// gv.runs_written, gv.merge_pass), the cancel request, the name of the file the last
// job touched, the place where the parse of its statements stopped, and the library's
// version.
#include "api/api.h"
#include "parse/parse.h"
#include "platform/platform.h"
#include "brel32.h"

#include <cstdio>

#define BREL32_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef BREL32_VERSION_TEXT
#define BREL32_VERSION_TEXT "0"
#endif

namespace {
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
}  // namespace

// The name list is read with the job's own scanner, whose position is kept and
// restored around this walk.
void s_measure_inputs() {
    const auto cur = gv.scan_cur, end = gv.scan_end, tok = gv.tok_start;
    const auto delims = gv.scan_delims;
    const auto tok_len = gv.tok_len;
    const auto err = gv.err_flag;
    const int e = s_sys_errno();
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
    s_sys_set_errno(e);
}

BREL32_EXPORT void brel32_cancel(void) { s_sys_cancel(); }

BREL32_EXPORT void brel32_set_progress(brel32_progress_fn fn, void* user) { s_sys_set_progress(fn, user); }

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
