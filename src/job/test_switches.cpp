// The one call that sets the test switches of the calling thread's job; the tests
// alone make it.
#include "job/test_switches.h"

#include "job/job_state.h"

void s_test_set_switches(const test_switches& s) { gv.tests = s; }
