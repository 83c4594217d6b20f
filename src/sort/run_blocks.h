// The reading of a run in blocks, which every merge of the sort room shares: a run's
// records lie whole in the block of its data area, and the block moves on when the next
// record (with the length field behind it) is not all there.
#pragma once
#include <cstdint>

// One run being read: its data area of size bytes, the bytes of the block in it, whether
// the block is the run's last, and the current record (nullptr once the run has ended).
struct run_block {
    int fd;
    std::uint8_t* area;
    std::uint32_t size;
    std::uint32_t& bytes;
    std::uint8_t& last;
    std::uint8_t*& cur;
};

// Each answers 0 or the code of its failure (a failed call leaves its errno); read is
// set when a block came in from the file, failed checks or not.
std::uint32_t s_run_block_read(const run_block& b, bool& read);   // the next block, from its first record
std::uint32_t s_run_block_next(const run_block& b, bool& read);   // cur moves on to the next record
