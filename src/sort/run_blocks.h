// The reading of a run in blocks, which every merge of the sort room shares: a run's
// records lie whole in the block of its data area, and the block moves on when the next
// record (with the length field behind it) is not all there.
#pragma once
#include <cstdint>

#include "sort/loser_tree.h"

// One run being read: its slot (whose files are the merge's), its data area of size
// bytes, the bytes of the block in it, whether the block is the run's last, and the
// current record (nullptr once the run has ended).
struct run_block {
    std::uint32_t slot;
    std::uint8_t* area;
    std::uint32_t size;
    std::uint32_t& bytes;
    std::uint8_t& last;
    std::uint8_t*& cur;
    std::int64_t& given;
};

// The bytes of a run's file in front of its read position are never read again (a
// record the last block held only in part is kept in memory): they are given back to the
// system, in pieces of at least a block (or 256 KB), so that a pass holds no more of
// the disk and the memory than it has still to read, and the pages it writes take those
// its reads have left. given is where the bytes given back end; a file system that
// cannot give bytes back is not asked again for that run.
void s_run_give_back(int fd, std::int64_t& given, std::uint32_t block);

// A run is read from its slot's own file, then from the further files its write made:
// the file being read now, and a read of up to n bytes from it that takes the next
// file at the end of one (given starts again there). 0 comes back only at the end of
// the run's last file, -1 on failure.
int s_run_fd_now(std::uint32_t slot);
std::int64_t s_run_read(std::uint32_t slot, std::uint8_t* p, std::uint32_t n, std::int64_t& given);

// The further files of a slot's run (unnamed, so gone with their descriptors): how many
// the job holds open, the n that a run write made taken for the slot, and those of the
// slot closed (where its run is removed).
std::uint32_t s_run_extras_open();
void s_run_extras_take(std::uint32_t slot, const std::int32_t* fd, std::uint32_t n);
void s_run_extras_close(std::uint32_t slot);

// Each answers 0 or the code of its failure (a failed call leaves its errno); read is
// set when a block came in from the file, failed checks or not.
std::uint32_t s_run_block_read(const run_block& b, bool& read);   // the next block, from its first record
std::uint32_t s_run_block_step(const run_block& b, bool& read);   // cur moves on to the next record

// The step where the next record (and the length field behind it) lies in a block
// that is not the run's last, as nearly every record does: true when cur has moved on,
// false when s_run_block_step is to take the step. The merges take it once for each
// record, inline, with the run's fields as they keep them.
inline bool s_run_block_ahead(std::uint8_t*& cur, const std::uint8_t* area, std::uint32_t size, std::uint32_t bytes, bool last) {
    if (last || bytes != size) return false;
    std::uint8_t* next = cur + 8 + get32(cur);
    const std::uint64_t r = std::uint64_t(area + size - next);
    if (r < 4 || std::uint64_t(get32(next)) + 12 > r) return false;
    cur = next;
    __builtin_prefetch(next + 8 + get32(next) + 64);   // the run's lines a record or two ahead
    return true;
}
