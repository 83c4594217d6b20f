// Interface of the run-control room: the job state, the result codes, the statement
// dispatcher and checks, the job reset, the run driver and its stages.
#pragma once
#include "api/job_state.h"
#include "api/result_codes.h"

// An entry point of the library: C linkage, and visible outside the shared library,
// which hides every other name.
#define BREL32_EXPORT extern "C" __attribute__((visibility("default")))

// The control statements: the dispatcher reads them all, then the checks run.
int s_parse_statements();  // 0 = parsed and checked; 1 = failed (ret_code set)
void s_check_statements();
void s_check_conflicts();
// Whether statement flags a < b (1..20) may not both be set.
bool s_flags_conflict(int a, int b);

// The host's default record type (default_file.cpp, a process-wide setting):
// s_set_default_file takes the one FILE statement of gv.ctl_text as the default of
// later jobs (err_flag 1 and ret_code when it is refused: TXT stays the default);
// s_apply_default_file puts it into a job just reset.
void s_set_default_file();
void s_clear_default_file();
void s_apply_default_file();

void s_reset_job();        // defaults, delimiter sets, quote characters, output-name trim
void s_run_job();          // the batch driver: parse, check, allocate, loop, merge, clean up
void s_check_names();      // output against input names (211, 213)
void s_choose_dest();      // destination of the next batch; err_flag 1 = nothing to write
void s_free_job();         // frees the memory areas; removes the header file after success
void s_close_open_files(); // closes whatever input, output, header or run file is still open

// Sums the sizes of the input files into gv.bytes_total for the progress report; the
// scan position and the system error number are kept.
void s_measure_inputs();
