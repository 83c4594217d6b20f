// The exported batch entry points, the record numbers of the next job and the
// message-box hook. Each call stores the
// caller's texts in the job of the calling thread, runs one whole job there and
// composes the result code: codes 1..9999 carry the system error number
// (code * 100 + errno), the others pass unchanged.
#include "api/api.h"
#include "brel32.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

namespace {
const std::uint8_t* bytes(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

// A null text is an empty one; lengths below 0 are taken as 0.
void store(const std::uint8_t*& at, std::int32_t& len_at, const char* text, std::int32_t len) {
    at = text ? bytes(text) : bytes("");
    len_at = text && len > 0 ? len : 0;
}

std::uint32_t finish(std::int32_t* rec_count, std::int32_t* result) {
    gv.given_numbers = nullptr;   // they were the numbers of this job alone
    gv.given_count = 0;
    if (rec_count) *rec_count = std::int32_t(gv.out_count);
    std::uint32_t code = gv.ret_code;
    if (code != 0 && code < 10000) code = code * 100u + std::uint32_t(s_sys_errno());
    gv.ret_code = code;
    if (result) *result = std::int32_t(code);
    return code;
}

std::int32_t text_len(const char* s) { return s ? std::int32_t(std::strlen(s)) : 0; }

// The answer of a call for which no job state could be had: 225 with ENOMEM folded in.
std::uint32_t no_job(std::int32_t* rec_count, std::int32_t* result) {
    if (rec_count) *rec_count = 0;
    const std::uint32_t code = rc::memory_alloc_failed * 100u + ENOMEM;
    if (result) *result = std::int32_t(code);
    return code;
}
}  // namespace

BREL32_EXPORT std::uint32_t S_1MAINS(const char* in_names, const char* out_name, const char* control, std::int32_t* rec_count,
                                     std::int32_t* result) noexcept {
    if (!s_job_attach()) return no_job(rec_count, result);
    store(gv.in_names, gv.in_names_len, in_names, text_len(in_names));
    store(gv.out_name, gv.out_name_len, out_name, text_len(out_name));
    store(gv.ctl_text, gv.ctl_len, control, text_len(control));
    s_run_job();
    return finish(rec_count, result);
}

BREL32_EXPORT std::uint32_t S_2MAINS(void* window, const char* in_names, std::int32_t in_len, const char* out_name,
                                     std::int32_t out_len, const char* control, std::int32_t ctl_len, std::int32_t* rec_count,
                                     std::int32_t* result) noexcept {
    if (!s_job_attach()) return no_job(rec_count, result);
    gv.owner_window = window;
    store(gv.in_names, gv.in_names_len, in_names, in_len);
    store(gv.out_name, gv.out_name_len, out_name, out_len);
    store(gv.ctl_text, gv.ctl_len, control, ctl_len);
    s_run_job();
    return finish(rec_count, result);
}

BREL32_EXPORT std::uint32_t s_1mains(const char* in_names, const char* out_name, const char* control, std::int32_t* rec_count,
                                     std::int32_t* result) noexcept {
    return S_1MAINS(in_names, out_name, control, rec_count, result);
}

BREL32_EXPORT std::uint32_t s_2mains(void* window, const char* in_names, std::int32_t in_len, const char* out_name,
                                     std::int32_t out_len, const char* control, std::int32_t ctl_len, std::int32_t* rec_count,
                                     std::int32_t* result) noexcept {
    return S_2MAINS(window, in_names, in_len, out_name, out_len, control, ctl_len, rec_count, result);
}

BREL32_EXPORT std::int32_t brel32_set_record_numbers(const std::uint32_t* numbers, std::uint32_t count) noexcept {
    if (!s_job_attach()) return std::int32_t(rc::memory_alloc_failed);
    gv.given_numbers = numbers;
    gv.given_count = numbers ? count : 0;
    return 0;
}

BREL32_EXPORT void brel32_set_message_box(brel32_message_box_fn fn) noexcept { s_sys_set_message_box(fn); }
