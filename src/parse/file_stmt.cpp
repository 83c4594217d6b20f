// The FILE statement: the type of the input and output files (gv.file_type and its
// statement flag) and the operands the type needs: the record length of FIX and PRE,
// the end byte of FE, the two terminator lists of GP. Also a control text of one FILE
// statement alone, as the host gives its default record type.
#include "parse/parse.h"

#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/lang.h"

namespace {
bool type_flag(std::int32_t type) { return gv.stmt_flags[flag::of_file_type(type)] != 0; }

void record_length() {
    if (!s_operand()) return s_fail(rc::file_length_missing);
    const std::int32_t n = s_token_i32();
    if (n <= 0) return s_fail(rc::file_length_missing);
    gv.rec_len = n;
    s_ok();
}

// FILE(FE) ends the data at byte 26; FILE(FE,n) at byte n.
void end_byte() {
    s_expect_close();
    if (!gv.err_flag) {
        gv.eof_byte = end_of_data_byte;
        return s_ok();
    }
    if (!s_operand()) return s_fail(rc::file_fe_byte_bad);
    const std::int32_t n = s_token_i32();
    if (n <= 0 || n > 255) return s_fail(rc::file_fe_byte_bad);   // a byte, never the low byte of more
    gv.eof_byte = std::uint8_t(n);
    s_ok();
}

// One parenthesized list of byte values into list (room bytes); len gets the count.
// A list longer than its room is refused rather than written past its end.
void byte_list(std::uint8_t* list, std::int32_t room, std::int32_t& len) {
    len = 0;
    s_expect_open();
    if (gv.err_flag) return s_fail(rc::file_gp_list_bad);
    for (;;) {
        s_expect_close();
        if (!gv.err_flag) return s_ok();
        if (!s_operand()) return s_fail(rc::file_gp_list_bad);
        const std::int32_t v = s_token_i32();
        if (v < 0 || v > 255 || len >= room) return s_fail(rc::file_gp_list_bad);
        list[len++] = std::uint8_t(v);
    }
}

void gp_lists() {
    byte_list(gv.gp_rec_end, std::int32_t(sizeof(gv.gp_rec_end)), gv.gp_rec_end_len);
    if (gv.err_flag) return;
    byte_list(gv.gp_data_end, std::int32_t(sizeof(gv.gp_data_end)), gv.gp_data_end_len);
}
}  // namespace

// The host's default record type leaves the job: its flag, and the layout it set.
void s_drop_default_file() {
    if (gv.default_file_flag == 0) return;
    gv.stmt_flags[gv.default_file_flag] = 0;
    const job_state start{};
    gv.file_type = start.file_type;
    gv.rec_len = start.rec_len;
    gv.eof_byte = start.eof_byte;
    gv.gp_rec_end_len = 0;
    gv.gp_data_end_len = 0;
    gv.default_file_flag = 0;
}

void s_stmt_file() {
    gv.stmt_flags[flag::txt] = 0;   // TXT is only the default: any FILE statement replaces it
    s_drop_default_file();          // and so does it replace the host's default
    if (!s_operand()) return s_fail(rc::file_type_bad);
    const int type = s_find_keyword(kw_file_types.data());
    if (gv.err_flag) return s_fail(rc::file_type_bad);
    gv.file_type = type;
    gv.stmt_flags[flag::of_file_type(type)] = 1;
    // The first type flag set decides, a flag of an earlier FILE statement included.
    if (type_flag(file_type::fix)) return record_length();
    if (type_flag(file_type::fe)) return end_byte();
    if (type_flag(file_type::bt)) return s_fail(rc::file_bt_refused);
    if (type_flag(file_type::pre)) return record_length();
    if (type_flag(file_type::gp)) return gp_lists();
    s_ok();
}

namespace {
constexpr int stmt_file_index = 4;   // FILE in kw_statements
static_assert(kw_statements[1 + stmt_file_index * 5 + 1] == 'F');
}  // namespace

// The control text holds exactly one FILE statement, which the checks after the last
// statement accept alone (so FILE FE, which needs a RECO, is refused).
void s_parse_lone_file() {
    gv.scan.cur = gv.ctl_text;
    gv.scan.end = gv.ctl_text != nullptr && gv.ctl_len > 0 ? gv.ctl_text + gv.ctl_len : gv.ctl_text;
    s_next_token(gv.stmt_delims);
    if (gv.err_flag) return s_fail(rc::file_type_bad);
    if (s_find_keyword(kw_statements.data()) != stmt_file_index) return s_fail(rc::file_type_bad);
    s_stmt_file();
    if (gv.err_flag) return;
    s_next_token(gv.stmt_delims);
    if (!gv.err_flag) return s_fail(rc::file_type_bad);
    s_check_statements();
}
