// The one job-state record. It holds the start values of a job at load, as after a reset.
#include "api/job_state.h"

constinit job_state gv;
