// The one job-state record. Zero at load apart from the capacity words of its tables.
#include "api/job_state.h"

constinit job_state gv;
