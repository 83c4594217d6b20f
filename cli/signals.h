// The tool's signals during a job: SIGINT, SIGTERM, SIGHUP and SIGPIPE cancel the job,
// which removes its files and leaves the output as it was; then the tool dies of the
// same signal, so the shell sees the usual status (128 + n).
#pragma once
#include "brel32.h"

namespace cli {

// Installs the handlers for the job about to run.
void signals_catch();
// The progress callback of a job: shows the progress line when show is set, and stops
// the job once a signal was caught (also one caught before the job began).
int signals_progress(void* show, const brel32_progress* p);
// Stops the job that runs or is about to run (from any thread): its next progress call
// and the library's cancel end it, its output left as it was.
void signals_stop_job();
// After the job has returned: when a signal was caught, restores its default action and
// raises it again (the process ends here); otherwise puts the default actions back.
void signals_release();

}  // namespace cli
