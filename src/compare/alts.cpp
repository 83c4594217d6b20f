// The ALTS statement: loads the collating table of the ALT type from a file into
// gv.alts_file (first byte 0xAC, then 8 unused bytes, then 256 weights). Every failure
// is 10055, and the file is closed on every path once it is open.
#include <cstring>

#include "job/result_codes.h"
#include "compare/compare.h"
#include "lang/lang.h"
#include "platform/platform.h"

namespace {
constexpr std::uint8_t alts_mark = 0xAC;

// Reads up to the size of the image; a file shorter than that leaves the weights it
// does not reach as they were. Returns the bytes read, or -1 after a read error.
std::int64_t read_image(int fd) {
    std::int64_t got = 0;
    const std::int64_t want = sizeof(gv.alts_file);
    while (got < want) {
        const std::int64_t r = s_sys_read(fd, gv.alts_file + got, std::size_t(want - got));
        if (r < 0) return -1;
        if (r == 0) break;
        got += r;
    }
    return got;
}
}  // namespace

// ALTS(file)
void s_stmt_alts() {
    gv.alts_given = 1;
    s_expect_open();
    if (!gv.err_flag) s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::alts_failed);
    // The name goes into the job's path buffer with its terminator; a name that does not
    // fit, an empty one or one holding a zero byte names no file this job can open.
    const std::uint32_t n = gv.scan.tok_len;
    if (n == 0 || n >= sizeof(gv.path) || std::memchr(gv.scan.tok_start, 0, n)) return s_fail(rc::alts_failed);
    std::memcpy(gv.path, gv.scan.tok_start, n);
    gv.path[n] = 0;
    const int fd = s_sys_open_read(gv.path, gv.share_mode);
    if (fd < 0) return s_fail(rc::alts_failed);
    const std::int64_t got = read_image(fd);
    // The table is in memory once read; a failing close of a file only read loses nothing.
    s_sys_close(fd);
    if (got <= 0 || gv.alts_file[0] != alts_mark) return s_fail(rc::alts_failed);
    s_ok();
}
