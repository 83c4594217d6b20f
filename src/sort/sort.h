// Interface of the sort room: the in-memory sort of a batch, its run output and the
// merge passes. The memory areas and work files it uses are the store room's.
//
// The external sort as a whole. The input is read a batch at a time: as many records
// as the data areas and the pointer area hold (a 16-byte element per record). A batch
// is sorted in memory by its elements (a radix sort of key prefixes, the full
// comparison where they tie). When the whole input was one batch, it goes straight to
// the output; otherwise each batch goes as a run into the work file of the next slot
// (one of 30, named by the job's base name and the slot's letter), as run records: the
// record's length and its sequence number (run_header), then its bytes. A run written
// on several threads may be spread over up to 16 files, its slot's own first, then
// files with no name that vanish with their descriptors.
//
// When the runs fill all but two slots while input is still to come, an intermediate
// pass merges some of them into the "X" file, which then takes the slot of the first
// run it merged: all of them from a pipe, from a file only as many of the last runs as
// the input still to come needs slots for. The final pass merges every run left into
// the output, through the duplicate step, SUM, OUTR and the record writer, or back to a
// record-at-a-time caller; the order of equal keys is that of the input (the sequence
// numbers, then the earlier slot). Each pass reads its runs a block at a time, a block
// of a slot's data area per run (run_blocks.h). A MERG job whose inputs are already in
// order skips the batches: the straight merge reads each input once and merges them
// into the output.
//
// Where the threads join (THREADS(n), n > 1), each stage asks the pool whether it may
// split its work (s_split_width): the first touch of the memory, the reads of the input
// in parts and the lines found in them, the batch sort, and the run write (and the
// write of a whole input's batch straight to a plain output), laid out in slices that
// are written side by side. The driver may read the next batch while the
// batch before is sorted and written behind it, and the output is written behind the
// job's thread while it fills the other half of the buffer. Each merge pass is planned
// at its start (s_plan_pass): the group pass of an intermediate pass (groups of runs
// merged into work files of their own on the workers), rounds of key ranges merged on
// the threads and written at their places, two levels (the workers merge groups of runs
// into streams, the job's thread the streams), or the one-thread loop; all give the
// order of the one-thread merge.
#pragma once
#include <cstdint>
#include "job/job_state.h"
#include "store/store.h"   // the job's worker threads, which every pass splits its work over

// Writes the batch on the job's threads, as run records into its work file or as the
// records stand into the output; false (and nothing done) where the one-thread writer
// must do it. A failure sets its code.
bool s_write_run_split();

// Closes the further files of every slot's run (unnamed: nothing of them is left).
void s_run_extras_close_all();

// The straight merge of inputs already in order (a MERG job): whether the job may try
// it, and the try: merged into the output, out_of_order (nothing is left of it, and
// the job is to run on the sorted path from the start), or failed (the code is set).
enum class straight_end : std::uint8_t { merged, out_of_order, failed };
bool s_straight_usable();
straight_end s_straight_merge();

// Touches, on the job's threads, the memory areas that input_bytes of input will fill
// (nothing with THREADS(1) or an input of unknown size).
void s_warm_areas(std::int64_t input_bytes);

void s_sort_batch();
void s_write_batch();
// Two steps that read nothing of gv but its settings, so that they may run behind the
// job's thread on a batch of their own. s_sort_elems sorts the n elements at e, the
// start of a pointer area of room elements (the prefix keys are laid behind them).
// s_write_run writes n sorted elements as a run into the new work file fd, through
// the buffer buf of size bytes; it returns 0, or the code of its failure with the
// system error number in err (-1: the one in force stands).
void s_sort_elems(rec_elem* e, std::uint32_t n, std::uint32_t room);
std::uint32_t s_write_run(const rec_elem* e, std::uint32_t n, int fd, std::uint8_t* buf, std::uint32_t size, int& err);

void s_interm();
void s_merge();
void s_merge_open();
void s_merge_end();
void s_raat_merge_next();   // next merged record in gv.merged_elem

// The plan of the pass about to run (gv.plan), with its line in gv.pass_lines (and in a
// debug box under DEBU): which merge runs it and on how many threads, and why. An
// intermediate pass is planned before anything of it opens, since the groups it may be
// cut into decide which runs it merges (gv.first_mergefile), and its destination is a
// new work file, written from its start; the final pass once its runs' first blocks are
// in and its destination is open, since whether that takes writes at any offset is
// learnt from its descriptor.
void s_plan_pass();
inline constexpr std::uint32_t max_pass_groups = 3;    // work files of a group pass ("X", "x", "y")
inline constexpr std::uint32_t max_pass_streams = 4;   // streams of a two-level merge
inline constexpr std::uint32_t stream_buffers = 2;     // buffers of a stream: one is filled while the other is merged
// The buffers the threads of a ranged pass over the runs of slots base .. base + k - 1
// lay their records into, on threads threads: the output buffer and the data areas of
// the slots the pass does not read, cut into about two per thread. The size of each, and
// the records of each run one round may list (0: no room).
inline constexpr std::uint32_t ranged_min_buffer = 64 * 1024;   // smaller ones cost more in writes than the threads save
std::uint32_t s_ranged_buffer_size(std::uint32_t threads, std::uint32_t base, std::uint32_t k);
std::uint32_t s_ranged_share(bool in_place, std::uint32_t k);

// The merge loops of the passes on the threads, each the pass its plan names, all in the
// order of the one-thread merge. In key ranges: rounds of the records whole in the runs'
// blocks, cut at sampled splitters and merged on the threads; where they write the
// records themselves, each range at its place in the destination, else (tests only,
// the test switch ranged_merge) into lists the job's thread hands to the writer. In two levels:
// the workers merge groups of neighbouring runs into streams in memory, and the job's
// thread merges the streams into the destination as the one-thread merge does (any
// destination, any statement). The group pass: an intermediate pass whose groups of
// runs are merged by the workers into work files of their own, leaving one run per
// group where the runs it read were. The last two answer false (nothing done) only where
// the workers the plan counted cannot be had; the one-thread loop then merges.
void s_merge_ranged(const pass_plan& plan);
bool s_merge_streamed(const pass_plan& plan);
bool s_interm_split(const pass_plan& plan);
