// The further files of a run spread over several: each slot's run is read from its own
// file, then from the files with no name that its write made, in order. A file read to
// its end is closed at once (with no name, its room goes back with it); the rest are
// closed where the slot's run is removed or the job ends.
#include "sort/run_blocks.h"
#include "sort/sort.h"

#include "platform/platform.h"

std::uint32_t s_run_extras_open() {
    std::uint32_t n = 0;
    for (const run_slot& r : gv.runs)
        for (std::uint32_t k = 0; k < r.extras; ++k) n += r.extra_fd[k] > 0;
    return n;
}

void s_run_extras_take(std::uint32_t slot, const std::int32_t* fd, std::uint32_t n) {
    s_run_extras_close(slot);
    run_slot& r = gv.runs[slot];
    for (std::uint32_t k = 0; k < n; ++k) r.extra_fd[k] = fd[k];
    r.extras = std::uint8_t(n);
}

void s_run_extras_close(std::uint32_t slot) {
    run_slot& r = gv.runs[slot];
    const int e = s_sys_errno();
    for (std::uint32_t k = 0; k < r.extras; ++k) {
        if (r.extra_fd[k] > 0) s_sys_close(r.extra_fd[k]);   // nothing of it is kept
        r.extra_fd[k] = 0;
    }
    r.extras = 0;
    r.extra_at = 0;
    s_sys_set_errno(e);
}

void s_run_extras_close_all() {
    for (std::uint32_t s = 0; s < max_slots; ++s) s_run_extras_close(s);
}

int s_run_fd_now(const run_slot& r) { return r.extra_at ? r.extra_fd[r.extra_at - 1] : r.fd; }

std::int64_t s_run_read(run_slot& r, std::uint8_t* p, std::uint32_t n) {
    for (;;) {
        const std::int64_t got = s_sys_read(s_run_fd_now(r), p, n);
        if (got != 0 || r.extra_at >= r.extras) return got;
        if (r.extra_at) {
            // Read to its end, the file is no longer needed: a failed close loses nothing.
            const int e = s_sys_errno();
            s_sys_close(r.extra_fd[r.extra_at - 1]);
            r.extra_fd[r.extra_at - 1] = 0;
            s_sys_set_errno(e);
        }
        ++r.extra_at;
        r.given = 0;
    }
}
