// The collating table of the ALT type, loaded from the file that ALTS names into
// gv.alts_file (first byte 0xAC, then 8 unused bytes, then 256 weights). Every failure
// is 10055, and the file is closed on every path once it is open.
#include "compare/compare.h"
#include "job/result_codes.h"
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

void s_load_alts(const char* path) {
    const int fd = s_sys_open_read(path, gv.share_mode);
    if (fd < 0) return s_fail(rc::alts_failed);
    const std::int64_t got = read_image(fd);
    // The table is in memory once read; a failing close of a file only read loses nothing.
    s_sys_close(fd);
    if (got <= 0 || gv.alts_file[0] != alts_mark) return s_fail(rc::alts_failed);
    s_ok();
}
