// Interface of the sort room: the in-memory sort of a batch, its run output and the
// merge passes. The memory areas and work files it uses are the store room's.
#pragma once
#include <cstdint>
#include "job/job_state.h"
#include "store/store.h"   // the job's worker threads, which every pass splits its work over

// Writes the batch as run records into its work file on the job's threads; false (and
// nothing done) where the one-thread writer must do it. A failure sets its code.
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
// The sort of e[0..n), which lie at the start of room elements of pointer area (the
// prefix keys go behind them), and the run write of sorted elements into the new work
// file fd through buf (size bytes): both touch nothing of gv but its settings, so they
// may run behind the job's thread. The write returns 0, or the code of its failure
// with the system error number in err (-1: the one in force stands).
void s_sort_elems(rec_elem* e, std::uint32_t n, std::uint32_t room);
std::uint32_t s_write_run(const rec_elem* e, std::uint32_t n, int fd, std::uint8_t* buf, std::uint32_t size, int& err);

void s_interm();
// An intermediate pass over leaves runs split over the job's threads: how many groups
// it takes (1: it is not split), and the pass itself, leaving one run per group where
// the runs it read were (false: nothing done, the one-thread pass is to run).
std::uint32_t s_interm_groups(std::uint32_t leaves);
bool s_interm_split(std::uint32_t groups);
void s_merge();
void s_merge_open();
void s_merge_end();
void s_raat_merge_next();   // next merged record in gv.merged_elem
// The merge loop of a pass split over the job's threads, in key ranges, the output in
// the order of the one-thread merge; false (and nothing done) where the pass merges on
// one thread. A job takes the ranges where their threads write the records themselves,
// each range at its place in the destination: a destination that can be written at
// any offset, records that go out as they stand (no duplicate step, no OUTR), and
// blocks and buffers of a megabyte or so. Elsewhere the ranges measured slower than
// the one-thread merge; tests ask for them all the same (the test switch ranged_merge), with
// blocks and buffers of any size.
bool s_merge_ranged();
// The merge loop of a pass in two levels: the workers merge groups of neighbouring runs
// into streams in memory, the job's thread merges the streams into the destination as
// the one-thread merge does (any destination, any statement); false (nothing done)
// where the pass has too few runs or the job no worker.
bool s_merge_streamed();
