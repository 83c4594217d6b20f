// Services for tools and hosts beyond the jobs themselves: the statement check that
// runs no job, the parse of a text in a job state apart from the caller's, the setting
// of the progress callback and the cancel request (kept by the platform layer), the
// name of the file the last job touched, its work directory, how it merged its runs,
// how it wrote its output, the place where the parse of its statements stopped, and the
// library's version.
#include "api/api.h"
#include "brel32.h"
#include "job/hooks.h"
#include "lang/lang.h"
#include "parse/parse.h"
#include "platform/platform.h"

#include <cstdio>

#ifndef BREL32_VERSION_TEXT
#define BREL32_VERSION_TEXT "0"
#endif

namespace {
const std::uint8_t* bytes(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

}  // namespace

BREL32_EXPORT void brel32_cancel(void) noexcept { s_sys_cancel(); }

BREL32_EXPORT void brel32_set_progress(brel32_progress_fn fn, void* user) noexcept { s_sys_set_progress(fn, user); }

BREL32_EXPORT void brel32_set_input_report(brel32_input_fn fn, void* user) noexcept { s_sys_set_input_report(fn, user); }

namespace {
// A job reset over the statements alone: the caller texts of an earlier job are
// dropped first, so the reset reads no stale output name. False when the thread can
// have no job state (no memory).
bool reset_for_statements(const char* control, std::int32_t len) {
    if (!s_job_attach()) return false;
    gv.in_names = bytes("");
    gv.in_names_len = 0;
    gv.out_name = bytes("");
    gv.out_name_len = 0;
    gv.ctl_text = control ? bytes(control) : bytes("");
    gv.ctl_len = control && len > 0 ? len : 0;
    s_reset_job();
    return true;
}

// The statements are read in place and only during the call.
std::int32_t end_of_statements() {
    gv.quote_char = '"';
    gv.ctl_text = bytes("");
    gv.ctl_len = 0;
    return gv.err_flag ? std::int32_t(gv.ret_code) : 0;
}
}  // namespace

// Parses like a job does, then stops: nothing is allocated, opened or written (only the
// ALTS statement reads its table).
BREL32_EXPORT std::int32_t brel32_check_statements(const char* control, std::int32_t len) noexcept {
    if (!reset_for_statements(control, len)) return std::int32_t(rc::memory_alloc_failed);
    s_parse_statements();
    return end_of_statements();
}

// Takes the one FILE statement given as the record type of later jobs; like the check
// it resets the job state and opens nothing.
BREL32_EXPORT std::int32_t brel32_set_default_file(const char* statement, std::int32_t len) noexcept {
    s_clear_default_file();
    if (statement == nullptr || len <= 0) return 0;
    if (!reset_for_statements(statement, len)) return std::int32_t(rc::memory_alloc_failed);
    s_set_default_file();
    return end_of_statements();
}

// The parse runs in j, put in the place of the calling thread's job state for the
// while: the caller's job (a record-at-a-time run) is not touched, but for the place the
// parse stopped at, which brel32_error_offset gives as for a check.
std::uint32_t s_parse_apart(job_state& j, const char* control, std::int32_t len) {
    job_state* const callers = gv_job;
    gv_job = &j;
    gv.ctl_text = control ? bytes(control) : bytes("");
    gv.ctl_len = control && len > 0 ? len : 0;
    gv.in_names = gv.out_name = bytes("");
    s_reset_job();
    s_parse_statements();
    s_close_open_files();
    gv.ctl_text = gv.in_names = gv.out_name = nullptr;   // the caller's texts are not kept
    gv.scan.cur = gv.scan.end = gv.scan.tok_start = nullptr;
    gv_job = callers;
    if (callers || (j.parse_stopped && s_job_attach())) {
        gv.parse_stopped = j.parse_stopped;
        gv.parse_stop_off = j.parse_stop_off;
        gv.parse_stop_len = j.parse_stop_len;
    }
    return j.ret_code;
}

BREL32_EXPORT const char* brel32_last_path() noexcept { return gv_job ? gv.path : ""; }

BREL32_EXPORT const char* brel32_work_dir() noexcept { return gv_job ? gv.work_dir : ""; }

BREL32_EXPORT const char* brel32_merge_passes() noexcept {
    return gv_job && !gv.pass_lines.empty() ? gv.pass_lines.data() : "";
}

BREL32_EXPORT void brel32_last_output(brel32_output_info* info) noexcept {
    if (!info) return;
    *info = brel32_output_info{};
    if (!gv_job) return;
    info->way = gv.out_way;
    info->reason = gv.out_why;
    info->incomplete = gv.out_incomplete;
    info->reclaimed = gv.out_reclaimed;
    info->reclaimed_bytes = gv.out_reclaimed_bytes;
}

BREL32_EXPORT std::int32_t brel32_error_offset(std::int32_t* length) noexcept {
    if (!s_job_attach()) {
        if (length) *length = 0;
        return -1;
    }
    if (length) *length = gv.parse_stopped ? gv.parse_stop_len : 0;
    return gv.parse_stopped ? gv.parse_stop_off : -1;
}

BREL32_EXPORT const char* brel32_version() noexcept { return BREL32_VERSION_TEXT; }
