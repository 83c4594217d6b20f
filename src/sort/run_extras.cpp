// The further files of a run spread over several: each slot's run is read from its own
// file, then from the files with no name that its write made, in order. A file read to
// its end is closed at once (with no name, its room goes back with it); the rest are
// closed where the slot's run is removed or the job ends.
#include "sort/run_blocks.h"
#include "sort/sort.h"

#include "platform/platform.h"

std::uint32_t s_run_extras_open() {
    std::uint32_t n = 0;
    for (std::uint32_t s = 0; s < max_slots; ++s)
        for (std::uint32_t k = 0; k < gv.run_extras[s]; ++k) n += gv.run_extra_fd[s][k] > 0;
    return n;
}

void s_run_extras_take(std::uint32_t slot, const std::int32_t* fd, std::uint32_t n) {
    s_run_extras_close(slot);
    for (std::uint32_t k = 0; k < n; ++k) gv.run_extra_fd[slot][k] = fd[k];
    gv.run_extras[slot] = std::uint8_t(n);
}

void s_run_extras_close(std::uint32_t slot) {
    const int e = s_sys_errno();
    for (std::uint32_t k = 0; k < gv.run_extras[slot]; ++k) {
        if (gv.run_extra_fd[slot][k] > 0) s_sys_close(gv.run_extra_fd[slot][k]);   // nothing of it is kept
        gv.run_extra_fd[slot][k] = 0;
    }
    gv.run_extras[slot] = 0;
    gv.run_extra_at[slot] = 0;
    s_sys_set_errno(e);
}

void s_run_extras_close_all() {
    for (std::uint32_t s = 0; s < max_slots; ++s) s_run_extras_close(s);
}

int s_run_fd_now(std::uint32_t slot) {
    const std::uint32_t at = gv.run_extra_at[slot];
    return at ? gv.run_extra_fd[slot][at - 1] : gv.run_fd[slot];
}

std::int64_t s_run_read(std::uint32_t slot, std::uint8_t* p, std::uint32_t n, std::int64_t& given) {
    for (;;) {
        const std::int64_t got = s_sys_read(s_run_fd_now(slot), p, n);
        if (got != 0 || gv.run_extra_at[slot] >= gv.run_extras[slot]) return got;
        if (const std::uint32_t at = gv.run_extra_at[slot]) {
            // Read to its end, the file is no longer needed: a failed close loses nothing.
            const int e = s_sys_errno();
            s_sys_close(gv.run_extra_fd[slot][at - 1]);
            gv.run_extra_fd[slot][at - 1] = 0;
            s_sys_set_errno(e);
        }
        ++gv.run_extra_at[slot];
        given = 0;
    }
}
