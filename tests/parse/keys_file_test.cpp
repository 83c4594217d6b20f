// SORT/MERG keys, the FILE statement, the conflict table and the settings the checks
// derive (FIX from RECO, FE without RECO, SUM's duplicate comparison), in batch and in
// record-at-a-time mode.
#include <gtest/gtest.h>

#include <string>

#include "parse_case.h"
#include "support.h"

namespace {
// name only labels failure messages. code is compared with the result of pt::parse as it stands,
// without the factor of 100 that a whole batch job applies to small codes.
struct row {
    const char* name;
    std::string text;
    std::uint32_t code;
    // A plain function pointer, so the lambdas in the tables cannot capture anything and read what
    // they need from the global gv; nullptr means that only the code matters.
    bool (*check)();
};

// Parses the rows one after another, each into the same gv, and looks at the result before the
// next parse replaces it. The EXPECT macros let the loop go on after a failed row, so one bad row
// does not hide the others.
void run_rows(const row* rows, std::size_t n, bool raat = false) {
    for (std::size_t i = 0; i < n; ++i) {
        const row& r = rows[i];
        EXPECT_EQ(pt::parse(r.text, raat), r.code) << r.name << ": " << r.text;
        // Runs even when the code did not match, so a check must not rely on a successful parse.
        if (r.check) { EXPECT_TRUE(r.check()) << r.name << ": " << r.text; }
    }
}
// The ## in front of __VA_ARGS__ drops the comma when no mode is given, so RUN_ROWS(rows) leaves
// raat at false and RUN_ROWS(rows, true) sets it. std::size needs the array itself; a pointer to
// the rows would not compile.
#define RUN_ROWS(rows, ...) run_rows(rows, std::size(rows), ##__VA_ARGS__)

// Compares entry i, counted from 0, of the parsed keys. The order is 0 for A and 1 for D. The
// length also tells the kind of field: 0 for a delimited field such as #2, len_to_zero_byte for Z,
// len_span for SPAN. gv.keys.count is not tested here, so a row that cares about the number of
// keys has to do it.
bool key(std::uint32_t i, std::int32_t pos, std::int32_t len, std::uint8_t type, std::uint8_t order) {
    const key_desc& k = gv.keys.e[i];
    return k.pos == pos && k.len == len && k.type == type && k.order == order;
}

// Makes n one-byte keys at positions 1 to n, so a position tells which key it is: keys(2) is
// SORT(1,1,CHA,A,2,1,CHA,A). n has to be at least 1, as the closing parenthesis comes with the
// last key.
std::string keys(int n) {
    std::string s = "SORT(";
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + ",1,CHA,A" + (i < n ? "," : ")");
    return s;
}

TEST(keys, statements) {
    static const std::string keys100 = keys(100), keys101 = keys(101);
    // The refusals follow the order in which a key is read: SORT(1 lacks a length, SORT(1,10 a
    // type, SORT(1,10,CHA an order, and a complete key without ")" gives keys_not_closed. After a
    // line break the next token is taken as a position, so both PAUS and a ")" there give
    // field_pos_bad.
    const row rows[] = {
        {"sort", "SORT(1,10,CHA,A)", 0,
         [] { return gv.stmt_flags[flag::keys] && gv.keys.count == 1 && key(0, 1, 10, ftype::cha, 0); }},
        {"merg", "MERG(1,10,CHA,A)", 0,
         [] { return gv.stmt_flags[flag::keys] && gv.keys.count == 1 && key(0, 1, 10, ftype::cha, 0); }},
        {"no_open_paren", "SORT 1 5 CHA A)", 0, [] { return gv.keys.count == 1 && key(0, 1, 5, ftype::cha, 0); }},
        {"blanks_inside", "SORT(1 5 CHA A)", 0, [] { return gv.keys.count == 1; }},
        {"delimited", "SORT(#2,NUM,D)", 0, [] { return key(0, 2, 0, ftype::num, 1); }},
        {"to_zero_byte", "SORT(5,Z,CHA,A)", 0, [] { return key(0, 5, len_to_zero_byte, ftype::cha, 0); }},
        {"three_keys", "SORT(1,4,BIN,D,#3,ZD,A,9,z,T,d)", 0,
         [] {
             // #3 takes no length operand, so the words after it are already its type and order,
             // and the third key starts at the 9. Lower-case z and d count like Z and D.
             return gv.keys.count == 3 && key(0, 1, 4, ftype::bin, 1) && key(1, 3, 0, ftype::zd, 0) &&
                    key(2, 9, len_to_zero_byte, ftype::t, 1);
         }},
        {"abbreviated_words", "SORT(1,4,CHARACTER,ascending,5,4,F,DESC,9,4,I,a)", 0,
         [] { return key(0, 1, 4, ftype::cha, 0) && key(1, 5, 4, ftype::fi, 1) && key(2, 9, 4, ftype::int_, 0); }},
        {"second_statement_replaces", "SORT(1,2,CHA,A,3,4,CHA,A) MERG(5,6,BIN,D)", 0,
         [] { return gv.keys.count == 1 && key(0, 5, 6, ftype::bin, 1); }},
        {"100_keys", keys100, 0, [] { return gv.keys.count == 100; }},
        {"101_keys", keys101, rc::list_full_or_open, nullptr},
        {"alt_without_alts", "SORT(1,10,ALT,A)", rc::alt_key_without_alts, nullptr},
        // Keys of the sort command: SPAN(start[,end]) with F[.C] and B at either end.
        {"span_to_the_end", "SORT(SPAN(2),LEX,A)", 0,
         [] {
             // For a SPAN key, pos is not a record position but the index of its entry in
             // gv.spans, here 0, and len_span marks it as such. LEX gives the same type as CHA.
             const key_span& s = gv.spans.e[0];
             return gv.spans.count == 1 && key(0, 0, len_span, ftype::cha, 0) && s.f1 == 2 && s.c1 == 1 && s.f2 == 0 && !s.b1;
         }},
        {"span_both_ends", "SORT(#1,CHA,A,SPAN(2.3b,4.0B),VER-F,D,span(1,1),DEC,A)", 0,
         [] {
             // Spans are counted apart from the keys: the first key is a plain field, so key 1
             // refers to span 0 and key 2 to span 1.
             const key_span &s = gv.spans.e[0], &t = gv.spans.e[1];
             return gv.spans.count == 2 && key(1, 0, len_span, ftype::ver_f, 1) && key(2, 1, len_span, ftype::dec, 0) &&
                    s.f1 == 2 && s.c1 == 3 && s.b1 && s.f2 == 4 && s.c2 == 0 && s.b2 && t.f1 == 1 && t.f2 == 1 && t.c2 == 0;
         }},
        {"span_end_char", "SORT(SPAN(1.2,3.4),CHA,A)", 0, [] { return gv.spans.e[0].c2 == 4 && gv.spans.e[0].f2 == 3; }},
        {"span_second_statement_restarts", "SORT(SPAN(1),CHA,A) MERG(SPAN(2),CHA,A)", 0,
         [] { return gv.spans.count == 1 && gv.spans.e[0].f1 == 2 && key(0, 0, len_span, ftype::cha, 0); }},
        {"span_field_zero", "SORT(SPAN(0),CHA,A)", rc::span_operand_bad, nullptr},
        {"span_start_char_zero", "SORT(SPAN(1.0),CHA,A)", rc::span_operand_bad, nullptr},
        {"span_letter", "SORT(SPAN(1,2n),CHA,A)", rc::span_operand_bad, nullptr},
        {"span_no_paren", "SORT(SPAN 1,CHA,A)", rc::span_operand_bad, nullptr},
        {"span_not_closed", "SORT(SPAN(1,2,CHA,A)", rc::span_operand_bad, nullptr},
        {"span_past_the_range", "SORT(SPAN(2147483648),CHA,A)", rc::span_operand_bad, nullptr},
        {"span_no_type", "SORT(SPAN(1))", rc::field_type_bad, nullptr},
        {"not_closed", "SORT(1,10,CHA,A", rc::keys_not_closed, nullptr},
        {"no_keys", "SORT", rc::keys_not_closed, nullptr},
        {"open_only", "SORT(", rc::keys_not_closed, nullptr},
        {"next_statement_as_position", "SORT(1,10,CHA,A\nPAUS", rc::field_pos_bad, nullptr},
        {"close_on_next_line", "SORT(1,10,CHA,A\n)\nPAUS", rc::field_pos_bad, nullptr},
        {"pos_zero", "SORT(0,10,CHA,A)", rc::field_pos_bad, nullptr},
        {"pos_word", "SORT(X,10,CHA,A)", rc::field_pos_bad, nullptr},
        {"pos_negative", "SORT(-1,10,CHA,A)", rc::field_pos_bad, nullptr},
        {"field_no_zero", "SORT(#0,CHA,A)", rc::field_pos_bad, nullptr},
        {"field_no_negative", "SORT(#-3,CHA,A)", rc::field_pos_bad, nullptr},
        // A number past the integer range is refused with its operand's code, not clamped.
        {"pos_past_the_range", "SORT(18446744073709551617,10,CHA,A)", rc::field_pos_bad, nullptr},
        {"pos_just_past_the_range", "SORT(2147483648,10,CHA,A)", rc::field_pos_bad, nullptr},
        {"pos_largest", "SORT(2147483647,10,CHA,A)", 0, [] { return key(0, 2147483647, 10, ftype::cha, 0); }},
        {"len_past_the_range", "SORT(1,99999999999,CHA,A)", rc::field_len_missing, nullptr},
        {"field_no_past_the_range", "SORT(#4294967297,CHA,A)", rc::field_pos_bad, nullptr},
        {"len_zero", "SORT(1,0,CHA,A)", rc::field_len_missing, nullptr},
        {"len_negative", "SORT(1,-10,CHA,A)", rc::field_len_missing, nullptr},
        {"len_missing", "SORT(1", rc::field_len_missing, nullptr},
        {"type_unknown", "SORT(1,10,XYZ,A)", rc::field_type_bad, nullptr},
        {"type_float_word", "SORT(1,4,FLOAT,A)", rc::field_type_bad, nullptr},
        {"type_missing", "SORT(1,10", rc::field_type_bad, nullptr},
        // SP and DP have no comparison, so they cannot order records.
        {"type_sp", "SORT(1,10,SP,A)", rc::field_type_bad, nullptr},
        {"type_dp", "SORT(1,8,DP,D)", rc::field_type_bad, nullptr},
        {"order_bad", "SORT(1,10,CHA,X)", rc::key_order_bad, nullptr},
        {"order_missing", "SORT(1,10,CHA", rc::key_order_bad, nullptr},
    };
    RUN_ROWS(rows);
}

// The ALT key and its table may come in either order, so the lack of a table can be judged only
// once the whole text has been read.
TEST(keys, alt_key_with_alts_anywhere) {
    t::temp_dir dir;
    // 265 bytes are the 9 in front of the weights plus 256 weights. The first byte has to be 0xAC
    // for the table to load; the weights may stay 0, as no record is compared here.
    std::string image(265, '\0');
    image[0] = char(0xAC);
    t::write_file(dir / "alt.tab", image);
    const std::string alts = "ALTS(\"" + (dir / "alt.tab") + "\")";
    EXPECT_EQ(pt::parse("SORT(1,10,ALT,A) " + alts), 0u);
    EXPECT_EQ(gv.alt_key_used, 1);
    EXPECT_EQ(pt::parse(alts + " SORT(1,10,ALT,A)"), 0u);
    // The missing table is reported before any conflict.
    EXPECT_EQ(pt::parse("ADDR KEYO SORT(1,10,ALT,A)"), rc::alt_key_without_alts);
    // The next job starts without the ALT key.
    EXPECT_EQ(pt::parse("SORT(1,10,CHA,A)"), 0u);
    EXPECT_EQ(gv.alt_key_used, 0);
}

TEST(file, types_and_operands) {
    // The first list has room for 16 bytes and the second for 15; each limit is tried at its last
    // accepted length and at one more.
    static const std::string gp16 = "FILE(GP,(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16),())";
    static const std::string gp17 = "FILE(GP,(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17),())";
    static const std::string gp2_15 = "FILE(GP,(),(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15))";
    static const std::string gp2_16 = "FILE(GP,(),(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16))";
    // Order matters for TXT, which is also the default: a RECO or FILE(VS) after it takes its
    // place, while a TXT after either of them is a conflict. The numbers past a byte would look
    // valid if cut to 8 bits: 282 is 256 + 26, the default end byte of FE, and 266 is 256 + 10.
    const row rows[] = {
        {"default_txt", "", 0, [] { return gv.file_type == file_type::txt && gv.stmt_flags[flag::txt]; }},
        {"reco_alone_is_fix", "RECO(80)", 0, [] { return gv.file_type == file_type::fix && gv.rec_len == 80; }},
        {"reco_then_txt", "RECO(80) FILE TXT", rc::conflict(9, 13), nullptr},
        {"txt_then_reco", "FILE TXT RECO(80)", 0, [] { return gv.file_type == file_type::fix && gv.rec_len == 80; }},
        {"fe_with_reco", "FILE(FE) RECO(128)", 0,
         [] { return gv.file_type == file_type::fe && gv.rec_len == 128 && gv.eof_byte == 26 && !gv.stmt_flags[flag::fix]; }},
        {"fe_byte", "FILE(FE,255) RECO(10)", 0, [] { return gv.eof_byte == 255; }},
        {"fe_without_reco", "FILE(FE)", rc::fe_without_reco_or_sum_with_dup, nullptr},
        {"fe_zero", "FILE(FE,0)", rc::file_fe_byte_bad, nullptr},
        {"fe_past_a_byte", "FILE(FE,282) RECO(10)", rc::file_fe_byte_bad, nullptr},
        {"fe_negative", "FILE(FE,-1)", rc::file_fe_byte_bad, nullptr},
        {"fe_word", "FILE FE RECO(128)", rc::file_fe_byte_bad, nullptr},
        {"fix", "FILE(FIX,80)", 0, [] { return gv.file_type == file_type::fix && gv.rec_len == 80 && gv.stmt_flags[flag::fix]; }},
        {"fix_length_is_next_keyword", "FILE(FIX) PAUS", rc::file_length_missing, nullptr},
        {"fix_negative", "FILE(FIX,-80)", rc::file_length_missing, nullptr},
        {"fix_twice", "FILE(FIX,80) FILE(FIX,90)", 0, [] { return gv.rec_len == 90; }},
        {"pre", "FILE(PRE,12)", 0, [] { return gv.file_type == file_type::pre && gv.rec_len == 12; }},
        {"pre_without_length", "FILE(PRE)", rc::file_length_missing, nullptr},
        {"vs", "FILE(VS)", 0, [] { return gv.file_type == file_type::vs && gv.stmt_flags[flag::vs] && !gv.stmt_flags[flag::txt]; }},
        {"rv", "FILE(RV)", 0, [] { return gv.file_type == file_type::rv; }},
        {"cvs", "f(cvs)", 0, [] { return gv.file_type == file_type::cvs; }},
        {"db3_abbreviated", "FILE(DB)", 0, [] { return gv.file_type == file_type::db3 && gv.stmt_flags[flag::db3]; }},
        {"gp", "FILE(GP,(13,10),(10))", 0,
         [] {
             // The first list goes to gp_rec_end and the second to gp_data_end, in the order
             // written. The separate lengths tell how many entries count, so an empty list is a
             // length of 0.
             return gv.file_type == file_type::gp && gv.gp_rec_end_len == 2 && gv.gp_rec_end[0] == 13 && gv.gp_rec_end[1] == 10 &&
                    gv.gp_data_end_len == 1 && gv.gp_data_end[0] == 10;
         }},
        {"gp_empty_lists", "FILE(GP,(),())", 0, [] { return gv.gp_rec_end_len == 0 && gv.gp_data_end_len == 0; }},
        {"gp_past_a_byte", "FILE(GP,(266),( 1 ))", rc::file_gp_list_bad, nullptr},
        {"gp_largest_byte", "FILE(GP,(255),( 1 ))", 0, [] { return gv.gp_rec_end[0] == 255 && gv.gp_data_end[0] == 1; }},
        {"gp_16", gp16, 0, [] { return gv.gp_rec_end_len == 16 && gv.gp_rec_end[15] == 16; }},
        {"gp_15", gp2_15, 0, [] { return gv.gp_data_end_len == 15 && gv.gp_data_end[14] == 15; }},
        // Lists longer than their room are refused, nothing is written past them.
        {"gp_17", gp17, rc::file_gp_list_bad, nullptr},
        {"gp_second_16", gp2_16, rc::file_gp_list_bad, nullptr},
        {"gp_without_lists", "FILE GP", rc::file_gp_list_bad, nullptr},
        {"gp_second_missing", "FILE(GP,(13,10))", rc::file_gp_list_bad, nullptr},
        {"gp_not_closed", "FILE(GP,(1,2", rc::file_gp_list_bad, nullptr},
        {"gp_negative", "FILE(GP,(-1),())", rc::file_gp_list_bad, nullptr},
        // A type flag of an earlier FILE statement decides what the next one reads.
        {"earlier_gp_flag_counts", "FILE(GP,(13),()) FILE(VS)", rc::file_gp_list_bad, nullptr},
        {"earlier_gp_flag_then_conflict", "FILE(GP,(13),()) FILE(VS,(10),())", rc::conflict(14, 19), nullptr},
        {"bt", "FILE(BT)", rc::file_bt_refused, nullptr},
        {"no_type", "FILE", rc::file_type_bad, nullptr},
        {"type_unknown", "FILE(XYZ)", rc::file_type_bad, nullptr},
        {"type_abbreviation_too_short", "FILE(F)", rc::file_type_bad, nullptr},
        {"vs_then_txt", "FILE(VS) FILE(TXT)", rc::conflict(13, 14), nullptr},
        {"txt_then_vs", "FILE(TXT) FILE(VS)", 0, [] { return gv.file_type == file_type::vs; }},
        {"earlier_fix_flag_wants_length", "FILE(FIX,80) FILE(TXT)", rc::file_length_missing, nullptr},
        {"fix_then_txt", "FILE(FIX,80) FILE(TXT,80)", rc::conflict(11, 13), nullptr},
        {"fix_then_db3", "FILE(FIX,80) FILE(DB3,80)", rc::conflict(11, 20), nullptr},
    };
    // An earlier FIX works like the earlier GP: in FILE(FIX,80) FILE(TXT) the second statement
    // still wants a length. Only when it gets one, as in FILE(TXT,80), is the pair 11 and 13
    // reported as a conflict.
    RUN_ROWS(rows);
}

// The blank at the end lets another statement follow directly. Both texts are character pointers,
// which cannot be added, so the row that joins them turns one into a std::string first.
constexpr const char* incl = "INCL(1,1,CHA,EQ,\"A\") ";
constexpr const char* omit = "OMIT(1,1,CHA,EQ,\"B\") ";

TEST(checks, conflicts) {
    // The lower number comes first in an expected pair, whatever the order of the statements:
    // FILE(DB3) ADDR gives 1 and 20. One pair is reported even if several clash: OUTR, KEYO and
    // ADDR hold 1-4, 1-7 and 4-7, and 1-4 is expected. In the row with 99 keys the record number
    // takes entry 0, so key 99 sits in entry 99 with position 99.
    const row rows[] = {
        {"incl_omit", std::string(incl) + omit, rc::conflict(3, 6), nullptr},
        {"incl_alone", incl, 0, [] { return gv.stmt_flags[flag::incl] == 1; }},
        {"addr_outr", "ADDR OUTR(1,5)", rc::conflict(1, 7), nullptr},
        {"addr_keyo", "ADDR KEYO", rc::conflict(1, 4), nullptr},
        {"first_pair_reported", "OUTR(1,5) KEYO ADDR", rc::conflict(1, 4), nullptr},
        {"keyo_outr", "KEYO OUTR(1,5)", rc::conflict(4, 7), nullptr},
        {"addr_rv", "ADDR FILE(RV)", rc::conflict(1, 16), nullptr},
        {"addr_cvs", "ADDR FILE(CVS)", rc::conflict(1, 17), nullptr},
        {"addr_db3", "FILE(DB3) ADDR", rc::conflict(1, 20), nullptr},
        {"bypa_cvs", "BYPA FILE(CVS)", rc::conflict(2, 17), nullptr},
        {"bypa_db3", "BYPA(4,D) FILE(DB3)", rc::conflict(2, 20), nullptr},
        {"keyo_rv", "KEYO FILE(RV)", rc::conflict(4, 16), nullptr},
        // The record number and 99 keys fill the output list; a 100th key has no room.
        {"keyo_99_keys", "KEYO " + keys(99), 0, [] { return gv.outrec.count == 100 && gv.outrec.e[99].pos == 99; }},
        {"keyo_100_keys", keys(100) + " KEYO", rc::list_full_or_open, nullptr},
        {"outr_rv", "OUTR(1,5) FILE(RV)", rc::conflict(7, 16), nullptr},
        {"outr_db3", "OUTR(1,5) FILE(DB3)", rc::conflict(7, 20), nullptr},
        {"reco_rv", "RECO(10) FILE(RV)", rc::conflict(9, 16), nullptr},
        {"reco_cvs", "FILE(CVS) RECO(10)", rc::conflict(9, 17), nullptr},
        {"reco_pre", "RECO(10) FILE(PRE,10)", rc::conflict(9, 18), nullptr},
        {"reco_db3", "RECO(10) FILE(DB3)", rc::conflict(9, 20), nullptr},
        {"reco_vs_allowed", "RECO(10) FILE(VS)", 0, [] { return gv.file_type == file_type::fix && gv.rec_len == 10; }},
        {"reco_gp_allowed", "FILE(GP,(10),()) RECO(10)", 0, [] { return gv.file_type == file_type::fix; }},
        {"reco_fix_allowed", "FILE(FIX,20) RECO(10)", 0, [] { return gv.rec_len == 10; }},
        {"fix_vs", "FILE(FIX,80) FILE(VS,80)", rc::conflict(11, 14), nullptr},
        {"rv_cvs", "FILE(RV) FILE(CVS)", rc::conflict(16, 17), nullptr},
        {"outr_with_sort_batch", "OUTR(1,5) SORT(1,5,CHA,A)", 0, [] { return gv.stmt_flags[flag::outr] == 1; }},
        {"limi_batch", "LIMI(5) BYPA ADDR", 0, nullptr},
    };
    RUN_ROWS(rows);
}

TEST(checks, record_at_a_time_mode) {
    // The mode itself takes part in the conflict table as number 8, so ADDR gives 1 and 8 but RECO
    // gives 8 and 9. An empty text already means FIX, yet a written FILE(FIX,10) is refused.
    // FILE(BT) keeps the code it has in batch mode. OUTR is accepted until keys join it, which has
    // a code of its own.
    const row rows[] = {
        {"empty", "", 0, [] { return gv.stmt_flags[flag::raat] && gv.file_type == file_type::fix; }},
        {"sort", "SORT(1,5,CHA,A)", 0, nullptr},
        {"file_txt", "FILE(TXT)", rc::conflict(8, 13), nullptr},
        {"file_fix", "FILE(FIX,10)", rc::conflict(8, 11), nullptr},
        {"file_vs", "FILE(VS)", rc::conflict(8, 14), nullptr},
        {"file_db3", "FILE(DB3)", rc::conflict(8, 20), nullptr},
        {"file_bt", "FILE(BT)", rc::file_bt_refused, nullptr},
        {"reco", "RECO(10)", rc::conflict(8, 9), nullptr},
        {"addr", "ADDR", rc::conflict(1, 8), nullptr},
        {"bypa", "BYPA(4,D)", rc::conflict(2, 8), nullptr},
        {"keyo", "KEYO", rc::conflict(4, 8), nullptr},
        {"limi", "LIMI(5)", rc::conflict(5, 8), nullptr},
        {"outr_with_sort", "OUTR(1,5) SORT(1,5,CHA,A)", rc::raat_outrec_with_keys, nullptr},
        {"outr_without_sort", "OUTR(1,5)", 0, [] { return gv.stmt_flags[flag::outr] == 1; }},
        {"incl", incl, 0, nullptr},
    };
    RUN_ROWS(rows, true);
}

TEST(checks, sum_sets_up_duplicates) {
    // SUM takes its duplicate fields from the keys, so it needs a SORT or MERG, before or after
    // it, and it cannot stand with a DUPO or DUPI. It also doubles the buffer: 2000, against 1000
    // for DUPO alone.
    const row rows[] = {
        {"sum_two_keys", "SORT(1,4,CHA,A,10,2,BIN,D) SUM(20,4,ZD)", 0,
         [] {
             // Each key gives one duplicate field with its position and length, here 1,4 and 10,2.
             // The 20,4 of SUM itself is not among them, so the count stays 2.
             return gv.dup_on && gv.dupo && gv.dup_buf_size == 2000 && gv.dup_fields.count == 2 && gv.dup_fields.e[0].pos == 1 &&
                    gv.dup_fields.e[0].len == 4 && gv.dup_fields.e[1].pos == 10 && gv.dup_fields.e[1].len == 2;
         }},
        {"sum_delimited_key", "SORT(#2,CHA,A) SUM", 0,
         [] { return gv.dup_fields.count == 1 && gv.dup_fields.e[0].pos == 2 && gv.dup_fields.e[0].len == 0; }},
        {"sum_before_sort", "SUM MERG(3,4,CHA,A)", 0, [] { return gv.dup_fields.count == 1 && gv.dup_fields.e[0].pos == 3; }},
        {"sum_with_dupo", "SORT(1,4,CHA,A) DUPO SUM", rc::fe_without_reco_or_sum_with_dup, nullptr},
        {"dupi_after_sum", "SUM SORT(1,4,CHA,A) DUPI(1,4)", rc::fe_without_reco_or_sum_with_dup, nullptr},
        {"sum_without_sort", "SUM", rc::sum_without_keys, nullptr},
        {"dupo_alone_is_not_sum", "DUPO", 0, [] { return gv.dup_buf_size == 1000 && gv.sum_given == 0; }},
    };
    RUN_ROWS(rows);
}

// Two jobs in a row start from the same defaults.
TEST(checks, next_job_starts_fresh) {
    // Moves every value tested below away from its default. If this parse stopped early the rest
    // would prove nothing, hence ASSERT.
    ASSERT_EQ(pt::parse("APOS RECO(80) SORT(1,4,CHA,A) CORE(5) DUPO(1,2)"), 0u);
    ASSERT_EQ(pt::parse(""), 0u);
    EXPECT_EQ(gv.quote_char, '"');
    EXPECT_EQ(gv.file_type, file_type::txt);
    EXPECT_EQ(gv.rec_len, 0);
    EXPECT_EQ(gv.keys.count, 0u);
    EXPECT_EQ(gv.core_k, 20000u);
    EXPECT_EQ(gv.dup_on, 0);
    EXPECT_EQ(gv.stmt_flags[flag::reco], 0);
    EXPECT_EQ(gv.stmt_flags[flag::txt], 1);
}
}  // namespace
