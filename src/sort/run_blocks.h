// The reading of a run in blocks, which every merge of the sort room shares: a run's
// records lie whole in the block of its data area, and the block moves on when the next
// record (with the length field behind it) is not all there.
#pragma once
#include <cstdint>

#include "job/job_state.h"
#include "sort/loser_tree.h"

// One run being read: the run of its slot (its files, the bytes of its block, whether
// the block is its last), its data area of size bytes, and the current record: the
// run's own, or the copy a merge keeps beside its tree (nullptr once the run has ended).
struct run_block {
    run_slot& run;
    std::uint8_t* area;
    std::uint32_t size;
    std::uint8_t*& cur;
};

// The block reader of slot s's run, with the run's own current record or with cur.
inline run_block s_run_block(std::uint32_t s, std::uint8_t*& cur) {
    return {gv.runs[s], gv.data_areas[s], gv.data_area_size, cur};
}
inline run_block s_run_block(std::uint32_t s) { return s_run_block(s, gv.runs[s].cur); }

// The bytes of a run's file in front of its read position are never read again (a
// record the last block held only in part is kept in memory): they are given back to the
// system, in pieces of at least a block (or 256 KB), so that a pass holds no more of
// the disk and the memory than it has still to read, and the pages it writes take those
// its reads have left. r.given is where the bytes given back end; a file system that
// cannot give bytes back is not asked again for that run.
void s_run_give_back(run_slot& r, std::uint32_t block);

// A run is read from its slot's own file, then from the further files its write made:
// the file being read now, and a read of up to n bytes from it that takes the next
// file at the end of one (r.given starts again there). 0 comes back only at the end of
// the run's last file, -1 on failure.
int s_run_fd_now(const run_slot& r);
std::int64_t s_run_read(run_slot& r, std::uint8_t* p, std::uint32_t n);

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

// The step where the next record (and the length word behind it) lies in a block that
// is not the run's last, as nearly every record does: true when cur (the run's current
// record, or a merge's copy of it) has moved on, false when s_run_block_step is to take
// the step. The merges take it once for each record, inline, before they make the
// run's block reader.
inline bool s_run_block_ahead(std::uint8_t*& cur, const run_slot& run, const std::uint8_t* area, std::uint32_t size) {
    if (run.last_block || run.bytes != size) return false;
    std::uint8_t* next = cur + run_header + get32(cur);
    const std::uint64_t r = std::uint64_t(area + size - next);
    if (r < run_length_word || std::uint64_t(get32(next)) + run_header + run_length_word > r) return false;
    cur = next;
    __builtin_prefetch(next + run_header + get32(next) + 64);   // the run's lines a record or two ahead
    return true;
}
