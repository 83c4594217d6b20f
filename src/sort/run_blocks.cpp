// The reading of a run in blocks for the merges: the next block into the run's data
// area, checked before any of it is used, and the step from record to record.
#include "sort/run_blocks.h"

#include "api/result_codes.h"
#include "platform/platform.h"
#include "sort/loser_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {
constexpr std::int64_t max_piece = 256 * 1024;
constexpr std::int64_t page = 4096;
constexpr std::int64_t never = INT64_MAX;   // given back no more: the file system cannot
}  // namespace

void s_run_give_back(int fd, std::int64_t& given, std::uint32_t block) {
    if (given == never) return;
    const int e = s_sys_errno();
    const std::int64_t at = s_sys_seek(fd, 0, SEEK_CUR);
    const std::int64_t to = at & ~(page - 1);
    if (at >= 0 && to - given >= std::min<std::int64_t>(max_piece, block))
        given = s_sys_give_back(fd, given, to - given) ? to : never;
    s_sys_set_errno(e);
}

std::uint32_t s_run_block_read(const run_block& b, bool& read) {
    s_run_give_back(b.fd, b.given, b.size);
    b.cur = b.area;
    const std::int64_t got = s_sys_read(b.fd, b.area, b.size);
    if (got < 0) return rc::work_read_failed;
    read = true;
    b.bytes = std::uint32_t(got);
    if (got == 0) {
        b.cur = nullptr;
        return 0;
    }
    if (std::uint32_t(got) < b.size) {
        // The rest of the run is in memory only if the file really ends here: a read
        // cut short in the middle of a run would otherwise end the run early.
        const std::int64_t more = s_sys_read(b.fd, b.area + got, b.size - std::uint32_t(got));
        if (more < 0) return rc::work_read_failed;
        if (more > 0) return rc::work_short_read;
        b.last = 1;
    }
    // The first record must lie whole in the block; a run holding a longer one (or a
    // run cut short) is refused rather than read beyond the area.
    if (got < 8 || get32(b.area) > b.size || std::uint64_t(get32(b.area)) + 8 > std::uint64_t(got))
        return rc::run_record_too_long;
    return 0;
}

std::uint32_t s_run_block_step(const run_block& b, bool& read) {
    std::uint8_t* next = b.cur + 8 + get32(b.cur);
    if (b.last) {
        const std::uint8_t* end = b.area + b.bytes;
        if (next >= end) {
            b.cur = nullptr;
            return 0;
        }
        const std::uint64_t left = std::uint64_t(end - next);
        if (left < 8 || std::uint64_t(get32(next)) + 8 > left) return rc::run_record_too_long;
        b.cur = next;
        return 0;
    }
    if (b.bytes != b.size) return rc::work_short_read;
    const std::uint64_t r = std::uint64_t(b.area + b.size - next);
    if (r < 4 || std::uint64_t(get32(next)) + 12 > r) {
        if (s_sys_seek(b.fd, -std::int64_t(r), SEEK_CUR) < 0) return rc::reposition_failed;
        return s_run_block_read(b, read);
    }
    b.cur = next;
    __builtin_prefetch(next + 8 + get32(next) + 64);   // the run's lines a record or two ahead
    return 0;
}
