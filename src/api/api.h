// Interface of the run-control room: the job state, the result codes, the statement
// dispatcher and checks, the job reset, the run driver and its stages.
#pragma once
#include "job/job_state.h"
#include "job/result_codes.h"

// An entry point of the library: C linkage, and visible outside the shared library,
// which hides every other name.
#define BREL32_EXPORT extern "C" __attribute__((visibility("default")))

// The host's default record type (default_file.cpp, a process-wide setting):
// s_set_default_file takes the one FILE statement of gv.ctl_text as the default of
// later jobs (err_flag 1 and ret_code when it is refused: TXT stays the default);
// s_apply_default_file puts it into a job just reset.
void s_set_default_file();
void s_clear_default_file();
void s_apply_default_file();

// Parses and checks a control text as a job would, in the job state j (a key list's,
// or one for the call alone), and returns 0 or the code; only the place where the parse
// stopped reaches the calling thread's job.
std::uint32_t s_parse_apart(job_state& j, const char* control, std::int32_t len);

void s_reset_job();        // defaults, delimiter sets, quote characters, output-name trim
void s_run_job();          // the batch driver: parse, check, allocate, loop, merge, clean up
void s_check_names();      // output against input names (211, 213)
void s_choose_dest();      // destination of the next batch; err_flag 1 = nothing to write
void s_free_job();         // frees the memory areas; removes the header file after success
void s_close_open_files(); // closes whatever input, output, header or run file is still open

// Sums the sizes of the input files into gv.bytes_total for the progress report; the
// names are walked with a cursor of their own (the job's scan stays where it is), and the
// system error number is kept.
void s_measure_inputs();

// Read-ahead and write-behind of the batch loop: with THREADS(n), n > 1, a sort whose
// input does not fit memory cuts the memory into two banks (half the data areas and half
// the pointer area each), and the job's thread fills one bank while the batch of the
// other is sorted and written to its run on the workers. It does so only where the fill
// of the first batch took at least three quarters as long as its sort and write (a pipe,
// a cold disk): a fill from the cache saves too little to pay for the runs of half the
// memory. Nothing the fill writes is read
// behind: the batch behind keeps its own elements, work file and result, and the job's
// thread takes its run in (count, progress, failure) only after the next fill.
struct behind_batch {
    rec_elem* e;             // the batch's elements, at the start of its bank's pointer area
    std::uint32_t n;         // their count
    std::uint32_t room;      // elements of the bank's pointer area
    std::int32_t fd;         // its new work file
    std::uint8_t* buf;       // the output buffer
    std::uint32_t size;      // its size
    std::uint32_t code;      // 0, or the code of the failure behind
    std::int32_t err;        // its system error number, -1 none of its own
    std::int64_t bytes_read; // the input read when it was handed on, and the records:
    std::uint32_t seq_no;    //   the figures its run is reported with
    char path[path_max];     // the work file's path, for the failure
};
struct read_ahead {
    bool wanted = false;     // the job may use the banks
    bool on = false;         // the fills use the banks
    bool decided = false;    // the first batch has shown whether its fill is worth hiding
    std::int64_t fill_ns = 0;        // how long the first fill took
    std::int64_t filled_at = 0;      // when it ended
    bool pending = false;    // a batch is being sorted and written behind
    std::uint32_t bank = 0;  // the bank of the next fill
    rec_elem* ptrs = nullptr;        // the whole pointer area
    std::uint32_t num_ptrs = 0;      // its elements
    std::uint32_t last_area = 0;     // index of the last data area
    behind_batch b;
};
void s_read_ahead_start(read_ahead& ra);
// The fill into the next bank, then the batch behind taken in: its run counted in runs
// and reported. err_flag 1 when the fill or the batch failed.
void s_read_ahead_fill(read_ahead& ra, std::uint32_t& runs);
// Hands the batch just filled (and selected) on to be sorted and written behind; false
// when it is for the one-thread loop (the last batch, one that fills the last slots, no
// banks). err_flag 1 when its work file could not be made.
bool s_read_ahead_hand_on(read_ahead& ra);
void s_read_ahead_whole(read_ahead& ra);   // the whole memory for the one-thread steps and the merges
// A run written by the one-thread loop: the first decides whether the later fills take
// the banks, from how long its fill took beside its sort and write.
void s_read_ahead_wrote_run(read_ahead& ra);
void s_read_ahead_stop(read_ahead& ra);    // waits for any batch behind; the whole memory again
