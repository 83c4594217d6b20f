// The reading of a run in blocks for the merges: the next block into the run's data
// area, checked before any of it is used, and the step from record to record.
#include "sort/run_blocks.h"

#include "job/result_codes.h"
#include "platform/platform.h"
#include "sort/loser_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
constexpr std::int64_t max_piece = 256 * 1024;
constexpr std::int64_t page = 4096;
constexpr std::int64_t never = INT64_MAX;   // given back no more: the file system cannot
}  // namespace

void s_run_give_back(run_slot& r, std::uint32_t block) {
    if (r.given == never) return;
    const int fd = s_run_fd_now(r);
    const int e = s_sys_errno();
    const std::int64_t at = s_sys_seek(fd, 0, SEEK_CUR);
    const std::int64_t to = at & ~(page - 1);
    if (at >= 0 && to - r.given >= std::min<std::int64_t>(max_piece, block))
        r.given = s_sys_give_back(fd, r.given, to - r.given) ? to : never;
    s_sys_set_errno(e);
}

namespace {
// The record at the start of a full block is longer than the block: it is read whole
// into a room of its own (its run's current record until the step past it, which
// reads the next block from behind it), up to the most a record may be.
std::uint32_t read_room(const run_block& b, bool& read) {
    const std::uint64_t n = run_header + std::uint64_t(get32(b.area));
    if (n > 0x7FFFFFFFu) return rc::run_record_too_long;
    s_sys_free(b.run.room);
    b.run.room = static_cast<std::uint8_t*>(s_sys_alloc(std::size_t(n) + run_length_word));
    if (!b.run.room) return rc::memory_alloc_failed;
    std::memcpy(b.run.room, b.area, b.size);
    std::uint64_t have = b.size;
    while (have < n) {
        const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(n - have, 1u << 30));
        const std::int64_t got = s_run_read(b.run, b.run.room + have, want);
        if (got < 0) return rc::work_read_failed;
        read = true;
        if (got == 0) return rc::run_record_too_long;   // the run ends inside the record
        have += std::uint64_t(got);
    }
    b.cur = b.run.room;
    b.run.bytes = 0;   // no block: the step past the record reads the next
    return 0;
}

// The next block: the kept bytes (a record the block before held only in part) moved
// to the front of the area, then read on from the run until the area is full or the
// run ends. A read that returns fewer bytes is read on, so only the end ends it early.
std::uint32_t block_read(const run_block& b, bool& read, std::uint32_t kept) {
    s_run_give_back(b.run, b.size);
    if (kept) std::memmove(b.area, b.area + b.size - kept, kept);
    b.cur = b.area;
    std::uint32_t have = kept;
    while (have < b.size) {
        const std::int64_t got = s_run_read(b.run, b.area + have, b.size - have);
        if (got < 0) return rc::work_read_failed;
        read = true;
        if (got == 0) {
            b.run.last_block = 1;
            break;
        }
        have += std::uint32_t(got);
    }
    b.run.bytes = have;
    if (have == 0) {
        b.cur = nullptr;
        return 0;
    }
    // The first record must lie whole in the block, or have a room of its own; a run
    // cut short is refused rather than read beyond the area.
    if (have == b.size && !b.run.last_block && std::uint64_t(get32(b.area)) + run_header > b.size) return read_room(b, read);
    if (have < run_header || get32(b.area) > b.size || std::uint64_t(get32(b.area)) + run_header > std::uint64_t(have))
        return rc::run_record_too_long;
    return 0;
}
}  // namespace

std::uint32_t s_run_block_read(const run_block& b, bool& read) { return block_read(b, read, 0); }

std::uint32_t s_run_block_step(const run_block& b, bool& read) {
    if (b.run.room) {   // past a record of a room of its own: the next block follows it
        s_sys_free(b.run.room);
        b.run.room = nullptr;
        return block_read(b, read, 0);
    }
    std::uint8_t* next = b.cur + run_header + get32(b.cur);
    if (b.run.last_block) {
        const std::uint8_t* end = b.area + b.run.bytes;
        if (next >= end) {
            b.cur = nullptr;
            return 0;
        }
        const std::uint64_t left = std::uint64_t(end - next);
        if (left < run_header || std::uint64_t(get32(next)) + run_header > left) return rc::run_record_too_long;
        b.cur = next;
        return 0;
    }
    if (b.run.bytes != b.size) return rc::work_short_read;
    const std::uint64_t r = std::uint64_t(b.area + b.size - next);
    if (r < run_length_word || std::uint64_t(get32(next)) + run_header + run_length_word > r)
        return block_read(b, read, std::uint32_t(r));
    b.cur = next;
    __builtin_prefetch(next + run_header + get32(next) + 64);   // the run's lines a record or two ahead
    return 0;
}
