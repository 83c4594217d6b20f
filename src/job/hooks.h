// The host hooks every room may call over the job: the progress report with its
// counters, the report of each input file read, the job's cancel watch, and the pause
// and debug boxes. The callbacks are process-wide host settings; everything of a job
// stays in gv.
#pragma once
#include <cstdint>

#include "brel32.h"

struct input_cursor;   // a reader's input file (job/job_state.h)

void s_pause_prompt();     // "Ready to create output file" box
// Shows gv.debug_text in a "Debug Data" Yes/No box; the answer No clears gv.debug.
void s_debug_box();

// Progress of a batch job for the host's callback (brel32_set_progress). The engine
// calls it at the job's start, after each input read, after each sorted run written to
// a work file, before each merge pass and at a successful end; it costs one branch when
// no callback is set. It reads the input figures (gv.bytes_read, kept by the input
// reader, and gv.seq_no, or those given), gv.bytes_total (measured before the start
// when a callback is set) and gv.out_count; it keeps gv.runs_written and gv.merge_pass
// itself.
// A job cancelled meanwhile (brel32_cancel, or the callback returned nonzero) fails
// here with code 332: every caller tests gv.err_flag after it, except at the end.
enum progress_event : int { progress_start, progress_read, progress_run, progress_merge, progress_end, progress_merging };
// The input figures of a report: the bytes read and the records counted by then.
struct read_figures {
    std::int64_t bytes_read;
    std::uint32_t seq_no;
};
void s_progress(int what);   // with the figures as they stand
// With the figures of an earlier moment: a run written behind the fill that followed it
// is reported as its batch stood.
void s_progress(int what, read_figures figures);
bool s_progress_wanted();  // a progress callback is set
void s_sys_set_progress(brel32_progress_fn fn, void* user);
// The figures of the input file a reader has just read (its name, place in the list,
// bytes, records and whether its last line was given its end) for the host's input
// report, if one is set.
void s_input_report(const input_cursor& file);
void s_sys_set_input_report(brel32_input_fn fn, void* user);
// While the job's thread reads ahead of a batch that is still being sorted and written,
// the reports of its reads are held (a cancel still fails the read at once), so that
// the host sees them after that batch's run, as the one-thread job gives them.
// s_release_reports gives the held ones in their order (332 when one stops the job);
// s_drop_reports forgets them (the job failed before they would have come).
void s_hold_reports();
void s_release_reports();
void s_drop_reports();
// Takes the cancel generation in force as this job's: only a later brel32_cancel stops it.
void s_cancel_watch();
bool s_cancel_pending();   // this job has been cancelled since it started

