// The ALTS statement: the name of the file that holds the collating table of the ALT
// type, read into gv.path; the comparison room loads the table from it.
#include "parse/parse.h"

#include <cstring>

#include "compare/compare.h"
#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/lang.h"

// ALTS(file)
void s_stmt_alts() {
    gv.alts_given = 1;
    s_expect_open();
    if (!gv.err_flag) s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::alts_failed);
    // The name goes into the job's path buffer with its terminator; a name that does not
    // fit, an empty one or one holding a zero byte names no file this job can open.
    const std::uint32_t n = gv.scan.tok_len;
    if (n == 0 || n >= sizeof(gv.path) || std::memchr(gv.scan.tok_start, 0, n)) return s_fail(rc::alts_failed);
    std::memcpy(gv.path, gv.scan.tok_start, n);
    gv.path[n] = 0;
    s_load_alts(gv.path);
}
