// The statement dispatcher: one scan over the control text, one keyword at a time
// looked up in kw_statements, whose index selects the handler; after the last
// statement the checks run. A token beginning with byte 26 (Ctrl-Z) ends the text.
// A failed statement leaves the place the scan stopped at (gv.parse_stop_off).
#include "parse/parse.h"

#include "job/job_state.h"
#include "job/result_codes.h"

#include <iterator>

#include "lang/lang.h"

namespace {
using stmt_handler = void (*)();

constexpr stmt_handler stmt_handlers[] = {
    s_stmt_addr,      //  0 ADDR
    s_stmt_bypass,    //  1 BYPA
    s_stmt_core,      //  2 CORE
    s_stmt_deli,      //  3 DELI
    s_stmt_file,      //  4 FILE
    s_stmt_incl,      //  5 INCL
    s_stmt_keyo,      //  6 KEYO
    s_stmt_limit,     //  7 LIMI
    s_parse_merge,    //  8 MERG
    s_stmt_omit,      //  9 OMIT
    s_stmt_outr,      // 10 OUTR
    s_stmt_pause,     // 11 PAUS
    s_stmt_reco,      // 12 RECO
    s_parse_keys,     // 13 SORT
    s_stmt_work,      // 14 WORK
    s_stmt_alts,      // 15 ALTS
    s_stmt_equa,      // 16 EQUA
    s_stmt_dupo,      // 17 DUPO
    s_stmt_dupe,      // 18 DUPE
    s_stmt_dupi,      // 19 DUPI
    s_stmt_orig,      // 20 ORIG
    s_stmt_apos,      // 21 APOS
    s_stmt_sum,       // 22 SUM
    s_stmt_limit,     // 23 LAST
    s_stmt_appe,      // 24 APPE
    s_stmt_over,      // 25 OVER
    s_stmt_open,      // 26 OPEN
    s_stmt_noyi,      // 27 NOYI
    s_stmt_verb,      // 28 VERB
    s_stmt_debug,     // 29 DEBU
    s_stmt_threads,   // 30 THRE
    s_stmt_tieb,      // 31 TIEB
    s_stmt_dupk,      // 32 DUPK
};
static_assert(std::size(stmt_handlers) == kw_count(kw_statements), "one handler per statement keyword");

// Keeps where a statement failed: the token the scan stopped at, or the end of the
// text when a wanted token was missing there.
void note_stop() {
    const std::uint8_t* text = gv.ctl_text;
    const std::uint8_t* end = gv.scan.end;
    gv.parse_stopped = 1;
    gv.parse_stop_off = std::int32_t(end - text);
    gv.parse_stop_len = 0;
    const scan_cursor& s = gv.scan;
    const bool at_token = s.tok_start != nullptr && s.tok_start >= text && s.tok_start < end && !(s.tok_len == 0 && s.cur >= end);
    if (!at_token) return;
    gv.parse_stop_off = std::int32_t(s.tok_start - text);
    gv.parse_stop_len = std::int32_t(s_token_extent());
}

// A "[" that no "]" closes ended the text early: whatever came after it would be
// dropped unseen, so the statements are refused with the place of the "[". It explains
// a statement that failed for want of a word too.
bool comment_left_open() {
    const std::uint8_t* at = gv.scan.comment_open;
    if (at == nullptr || at < gv.ctl_text || at >= gv.ctl_text + gv.ctl_len) return false;
    s_fail(rc::comment_not_closed);
    gv.parse_stopped = 1;
    gv.parse_stop_off = std::int32_t(at - gv.ctl_text);
    gv.parse_stop_len = 1;
    return true;
}
}  // namespace

int s_parse_statements() {
    gv.scan.cur = gv.ctl_text;
    gv.scan.end = gv.ctl_text != nullptr && gv.ctl_len > 0 ? gv.ctl_text + gv.ctl_len : gv.ctl_text;
    gv.alt_key_used = 0;
    gv.scan.comment_open = nullptr;
    for (;;) {
        s_next_token(gv.stmt_delims);
        if (gv.err_flag) break;
        if (gv.scan.tok_len > 0 && gv.scan.tok_start[0] == end_of_data_byte) break;
        const int index = s_find_keyword(kw_statements.data());
        if (gv.err_flag) {
            s_fail(rc::stmt_unknown);
            note_stop();
            return 1;
        }
        stmt_handlers[index]();
        if (gv.err_flag) {
            if (!comment_left_open()) note_stop();
            return 1;
        }
    }
    if (comment_left_open()) return 1;
    s_check_statements();
    return gv.err_flag ? 1 : 0;
}
