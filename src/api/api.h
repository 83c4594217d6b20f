// Interface of the run-control room: the job state, the result codes, the job reset,
// the run driver and its helpers that other rooms call (pause prompt, debug windows).
#pragma once
#include "api/job_state.h"
#include "api/result_codes.h"

// The control statements: the dispatcher reads them all, then the checks run.
int s_parse_statements();  // 0 = parsed and checked; 1 = failed (ret_code set)
void s_check_statements();
void s_check_conflicts();
// Whether statement flags a < b (1..20) may not both be set.
bool s_flags_conflict(int a, int b);

void s_reset_job();        // defaults, delimiter sets, quote characters, output-name trim
void s_run_job();          // the batch driver: parse, check, allocate, loop, merge, clean up
void s_check_names();      // output against input names (211, 213)
void s_choose_dest();      // destination of the next batch; err_flag 1 = nothing to write
void s_pause_prompt();     // "Ready to create output file" box
void s_free_job();         // frees the memory areas; removes the header file after success
void s_close_open_files(); // closes whatever input, output, header or run file is still open

// Shows gv.debug_text in a "Debug Data" Yes/No box; the answer No clears gv.debug.
void s_debug_box();

// Progress of a batch job for the host's callback (brel32_set_progress). The engine
// calls it at the job's start, after each input read, after each sorted run written to
// a work file, before each merge pass and at a successful end; it costs one branch when
// no callback is set. It reads gv.bytes_read (kept by the input reader), gv.seq_no and
// gv.out_count; it keeps gv.bytes_total, gv.runs_written and gv.merge_pass itself.
// A job cancelled meanwhile (brel32_cancel, or the callback returned nonzero) fails
// here with code 332: every caller tests gv.err_flag after it, except at the end.
enum progress_event : int { progress_start, progress_read, progress_run, progress_merge, progress_end,
                            progress_merging };
void s_progress(int what);
// Takes the cancel generation in force as this job's: only a later brel32_cancel stops it.
void s_cancel_watch();
