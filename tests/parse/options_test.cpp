// The dispatcher and the job-option statements: what each stores, its errors, the
// refusal of negative numbers and the repaired cases (RECO(0), an empty WORK
// directory, a duplicate list closed by a B item).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "parse_case.h"

namespace {
struct row {
    const char* name;
    std::string text;
    std::uint32_t code;
    bool (*check)();   // fields to look at after the parse, or nullptr
};

// The rows share the global gv, so each check has to look at it before the next row is parsed. A
// failed row does not stop the ones after it.
void run_rows(const row* rows, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const row& r = rows[i];
        EXPECT_EQ(pt::parse(r.text), r.code) << r.name << ": " << r.text;
        // Also runs after an expected failure; the open_only row of the duplicate lists uses this
        // to look at the list that a refused statement leaves behind.
        if (r.check) { EXPECT_TRUE(r.check()) << r.name << ": " << r.text; }
    }
}
#define RUN_ROWS(rows) run_rows(rows, std::size(rows))

// The state of a job that sets nothing. Rows whose text must have no effect use it as their check:
// an empty text, a SORT inside square brackets, and text behind a leading control-Z. A key or a
// size left over from an earlier row would fail it too.
bool defaults() {
    return gv.file_type == file_type::txt && gv.stmt_flags[flag::txt] == 1 && gv.core_k == 20000 && gv.field_delim == ',' &&
           gv.share_mode == 64 && gv.eof_byte == 26 && gv.keys.count == 0 && gv.stmt_flags[flag::keys] == 0 &&
           gv.outrec.count == 0 && gv.dup_on == 0 && gv.bypass_bytes == 0;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(dispatcher, statements_and_keywords) {
    // Control-Z (0x1A) ends the text only where a token starts: after "PAUS " the rest is ignored,
    // but in PAUS\x1A it belongs to the keyword, which is then unknown. The DEBU row splits its
    // literal because a hex escape takes in all hex digits that follow, so \x1A and ABC written
    // together would be one escape, too large for a char. XYZ needs no split, as X is no hex
    // digit.
    const row rows[] = {
        {"empty", "", 0, defaults},
        {"separators_and_comments", " [SORT(1,2,CHA,A)], \r\n\t+ [x]", 0, defaults},
        {"ctrl_z_ends", "PAUS \x1A garbage (", 0, [] { return gv.pause == 1; }},
        {"ctrl_z_inside_a_token", "PAUS\x1A garbage", rc::stmt_unknown, nullptr},
        {"ctrl_z_first", "\x1AXYZ", 0, defaults},
        {"ctrl_z_leads_a_token",
         "DEBU \x1A"
         "ABC",
         0, [] { return gv.debug == 1; }},
        {"unknown", "FOO", rc::stmt_unknown, nullptr},
        {"core_needs_four_letters", "C(100)", rc::stmt_unknown, nullptr},
        {"sum_x", "SUMX", rc::stmt_unknown, nullptr},
        {"leftover_operand", "PAUS 5", rc::stmt_unknown, nullptr},
        {"empty_quoted_keyword", "\"\"", rc::stmt_unknown, nullptr},
        {"lower_case_abbreviation", "s(1,5,cha,a)", 0, [] { return gv.keys.count == 1 && gv.stmt_flags[flag::keys]; }},
        {"long_keyword", "SORTED(1,5,CHA,A)", 0, [] { return gv.keys.count == 1; }},
        {"unclosed_quote_is_end", "PAUS \"APPE", 0, [] { return gv.pause == 1 && gv.append == 0; }},
        {"flags_of_simple_statements", "PAUS EQUA APPE OVER NOYI VERB DEBU", 0,
         [] { return gv.pause && gv.equa_given && gv.append && gv.overwrite_input && gv.noyi_given && gv.verb_given && gv.debug; }},
        {"apos", "APOS", 0, [] { return gv.quote_char == '\'' && gv.apos_given; }},
        {"first_failure_stops", "LIMI(0) RECO(0)", rc::limit_count_missing, nullptr},
    };
    // Keywords may be shorter or longer than four letters: s and SORTED both mean SORT, while C
    // and SUMX are unknown. A quote that is not closed ends the text, so the APPE behind it is not
    // run. LIMI(0) stops the job before RECO(0) can report its own code.
    RUN_ROWS(rows);
}

// A refused operand gives the code of its own statement, but a word the statement does not take is
// read as the next keyword: the second NOQUOTE in DELI(9,NOQUOTE,NOQUOTE) gives stmt_unknown.
TEST(options, addr_keyo_bypa_core_deli) {
    // A bare BYPA names no size: it becomes one record, 80 bytes with RECO(80), and stays 0 when
    // no record length is given. A header word makes the count one of records instead of bytes,
    // and a later BYPA replaces what an earlier one set. The byte count may go past 32 bits, as
    // 99999999999 shows. In BYPA(128) PAUS the word after the count is read as the unit, so PAUS
    // is refused there and not run.
    const row rows[] = {
        {"addr", "ADDR", 0,
         [] {
             // ADDR fills the output list itself: one entry of kind 2, 4 bytes long, with the flag
             // of OUTR set although no OUTR was written.
             return gv.stmt_flags[flag::addr] && gv.stmt_flags[flag::outr] && gv.outrec.count == 1 && gv.outrec.e[0].kind == 2 &&
                    gv.outrec.e[0].len == 4;
         }},
        {"addr_rrn", "ADDR(RRN)", 0, [] { return gv.outrec.count == 1; }},
        {"addr_bad", "ADDR(XYZ)", rc::addr_operand_bad, nullptr},
        {"addr_open_only", "ADDR(", rc::addr_operand_bad, nullptr},
        {"keyo_bad", "KEYO(RR)", rc::keyo_operand_bad, nullptr},
        {"keyo_three_keys", "KEYO(RRN) SORT(1,5,CHA,A,10,2,BIN,D,20,4,ZD,A)", 0,
         [] {
             // KEYO stands before SORT in this row, so the list can be filled only when the keys
             // are known. The entry of kind 2 comes first, then one entry of kind 0 for each key
             // with its position and length: three keys make four entries, and entry 3 is the key
             // 20,4.
             return gv.stmt_flags[flag::keyo] && gv.stmt_flags[flag::outr] && gv.outrec.count == 4 && gv.outrec.e[0].kind == 2 &&
                    gv.outrec.e[0].len == 4 && gv.outrec.e[1].kind == 0 && gv.outrec.e[1].pos == 1 && gv.outrec.e[1].len == 5 &&
                    gv.outrec.e[3].pos == 20 && gv.outrec.e[3].len == 4;
         }},
        {"bypa_bare", "BYPA", 0,
         [] { return gv.stmt_flags[flag::bypa] && gv.bypass_default && gv.bypass_keep == 1 && gv.bypass_bytes == 0; }},
        {"bypa_bare_one_record", "RECO(80) BYPA", 0, [] { return gv.bypass_bytes == 80 && gv.bypass_keep == 1; }},
        {"bypa_kept", "BYPA(128,R)", 0, [] { return gv.bypass_bytes == 128 && gv.bypass_keep == 1 && !gv.bypass_default; }},
        {"bypa_dropped", "BYPA(128,drop)", 0, [] { return gv.bypass_bytes == 128 && gv.bypass_keep == 0; }},
        {"bypa_64_bit", "BYPA(99999999999,D)", 0, [] { return gv.bypass_bytes == 99999999999LL; }},
        {"bypa_past_the_range", "BYPA(99999999999999999999999,D)", rc::bypass_operand_bad, nullptr},
        {"bypa_last_wins", "RECO(80) BYPA BYPA(5,R)", 0, [] { return gv.bypass_bytes == 5; }},
        {"bypa_unit_is_next_keyword", "BYPA(128) PAUS", rc::bypass_operand_bad, nullptr},
        {"bypa_unit_bad", "BYPA(128,X)", rc::bypass_operand_bad, nullptr},
        {"bypa_records", "BYPA(3,header)", 0,
         [] { return gv.bypass_records == 3 && gv.bypass_bytes == 0 && gv.bypass_keep == 1; }},
        {"bypa_records_then_bytes", "BYPA(3,HEAD) BYPA(5,R)", 0, [] { return gv.bypass_records == 0 && gv.bypass_bytes == 5; }},
        {"bypa_dropped_long_word", "BYPA(7,DROPPED)", 0, [] { return gv.bypass_bytes == 7 && gv.bypass_keep == 0; }},
        {"bypa_head_wrong_word", "BYPA(3,HX)", rc::bypass_operand_bad, nullptr},
        {"bypa_no_count", "BYPA(", rc::bypass_operand_bad, nullptr},
        {"bypa_negative", "BYPA(-1,R)", rc::bypass_operand_bad, nullptr},
        {"deli_noquote", "DELI(59,NOQUOTE)", 0, [] { return gv.field_delim == 59 && gv.field_no_quote && !gv.field_skip_blanks; }},
        {"deli_noquote_skip", "DELI(\"|\",noq,SKIP)", 0,
         [] { return gv.field_delim == '|' && gv.field_no_quote && gv.field_skip_blanks; }},
        {"deli_skip_noquote", "DELI(9,SKIP,NOQUOTES)", 0,
         [] { return gv.field_delim == 9 && gv.field_no_quote && gv.field_skip_blanks; }},
        {"deli_noquote_once", "DELI(9,NOQUOTE,NOQUOTE)", rc::stmt_unknown, nullptr},
        {"deli_next_statement", "DELI(9) NOYI", 0, [] { return !gv.field_no_quote && gv.noyi_given; }},
        {"deli_again_quotes", "DELI(9,NOQUOTE) DELI(9)", 0, [] { return !gv.field_no_quote; }},
        {"tieb", "TIEB", 0, [] { return gv.tie_bytes == 1; }},
        {"tieb_ascending", "TIE(A)", 0, [] { return gv.tie_bytes == 1; }},
        {"tieb_descending", "TIEB(D)", 0, [] { return gv.tie_bytes == 2; }},
        {"tieb_bad", "TIEB(X)", rc::tieb_operand_bad, nullptr},
        {"tieb_not_closed", "TIEB(D", rc::tieb_operand_bad, nullptr},
        {"tieb_open_only", "TIEB(", rc::tieb_operand_bad, nullptr},
        {"core_k", "CORE(2000)", 0, [] { return gv.core_k == 2000 && gv.core_given; }},
        {"core_k_suffix", "CORE(2000K)", 0, [] { return gv.core_k == 2000; }},
        {"core_k_unit", "CORE(2000,K)", 0, [] { return gv.core_k == 2000; }},
        {"core_m_suffix", "CORE(20M)", 0, [] { return gv.core_k == 20 * 1024; }},
        {"core_m_word", "CORE(20 MEG)", 0, [] { return gv.core_k == 20 * 1024; }},
        {"core_m_lower", "CORE(20,mb)", 0, [] { return gv.core_k == 20 * 1024; }},
        {"core_m_past_the_range", "CORE(99999999M)", rc::core_operand_bad, nullptr},
        {"core_m_largest", "CORE(4194303M)", 0, [] { return gv.core_k == 4194303u * 1024u; }},
        {"core_past_the_range", "CORE(4294967296)", rc::core_operand_bad, nullptr},
        {"core_no_paren", "CORE 2000", rc::core_operand_bad, nullptr},
        {"core_no_size", "CORE(", rc::core_operand_bad, nullptr},
        {"core_unit_bad", "CORE(20,X)", rc::core_operand_bad, nullptr},
        {"core_unit_missing", "CORE(20", rc::core_operand_bad, nullptr},
        {"core_negative", "CORE(-20)", rc::core_operand_bad, nullptr},
        {"threads_default", "CORE(2000)", 0, [] { return gv.threads == 1; }},
        {"threads", "THREADS(8)", 0, [] { return gv.threads == 8; }},
        {"threads_four_letters", "THRE(64)", 0, [] { return gv.threads == 64; }},
        {"threads_three_letters", "THR(2)", rc::stmt_unknown, nullptr},
        {"threads_zero", "THREADS(0)", rc::threads_operand_bad, nullptr},
        {"threads_too_many", "THREADS(65)", rc::threads_operand_bad, nullptr},
        {"threads_no_paren", "THREADS 4", rc::threads_operand_bad, nullptr},
        {"threads_no_count", "THREADS(", rc::threads_operand_bad, nullptr},
        {"deli", "DELI(59)", 0, [] { return gv.field_delim == ';'; }},
        {"deli_tab", "DELI(9)", 0, [] { return gv.field_delim == 9; }},
        {"deli_alone", "DELI", 0, [] { return gv.field_delim == ','; }},
        // One character code, or one character in quotes; nothing else is a delimiter.
        {"deli_quoted_comma", "DELI(\",\")", 0, [] { return gv.field_delim == ','; }},
        {"deli_quoted_semicolon", "DELI(\";\")", 0, [] { return gv.field_delim == ';'; }},
        {"deli_quoted_tab", "DELI(\"\t\")", 0, [] { return gv.field_delim == 9; }},
        {"deli_quoted_apostrophes", "APOS DELI(';')", 0, [] { return gv.field_delim == ';'; }},
        {"deli_quoted_code", "DELI(\"59\")", rc::deli_operand_bad, nullptr},
        {"deli_two_characters", "DELI(\",,\")", rc::deli_operand_bad, nullptr},
        {"deli_empty_quotes", "DELI(\"\")", rc::deli_operand_bad, nullptr},
        {"deli_unquoted_character", "DELI(;)", rc::deli_operand_bad, nullptr},
        {"deli_code_with_letters", "DELI(59x)", rc::deli_operand_bad, nullptr},
        {"deli_past_a_byte", "DELI(315)", rc::deli_operand_bad, nullptr},
        {"deli_largest", "DELI(255)", 0, [] { return gv.field_delim == 255; }},
        {"deli_past_the_range", "DELI(4294967355)", rc::deli_operand_bad, nullptr},
        {"deli_no_value", "DELI(", rc::deli_operand_bad, nullptr},
        {"deli_negative", "DELI(-1)", rc::deli_operand_bad, nullptr},
        {"deli_blank", "DELI(BLANK)", 0, [] { return gv.field_blanks == 1 && gv.field_skip_blanks == 0; }},
        {"deli_blank_short", "deli(bl,sk)", 0, [] { return gv.field_blanks == 1 && gv.field_skip_blanks == 1; }},
        {"deli_code_skip", "DELI(59,SKIP)", 0, [] { return gv.field_delim == ';' && gv.field_skip_blanks == 1; }},
        {"deli_then_statement", "DELI(59 SORT(1,1,CHA,A)", 0, [] { return gv.field_delim == ';' && gv.keys.count == 1; }},
        {"deli_last_wins", "DELI(BLANK,SKIP) DELI(9)", 0,
         [] { return gv.field_blanks == 0 && gv.field_skip_blanks == 0 && gv.field_delim == 9; }},
        {"deli_word", "DELI(XYZ)", rc::deli_operand_bad, nullptr},
    };
    // A bare CORE number and one with K store the same value, while M multiplies by 1024. The
    // largest M is 4194303, which gives 4294966272; 4194304 would give 2^32, one more than 32 bits
    // can hold. The refused DELI codes would look valid if cut short: 315 is 256 + 59 and
    // 4294967355 is 2^32 + 59, and both would leave ";". THREADS takes 1 to 64.
    RUN_ROWS(rows);
}

TEST(options, limits_reco_orig_open) {
    // LIMI and LAST store into the same field and set the same flag, so the later one wins: L(3)
    // LA(4) leaves 4. LIMI, RECO and ORIG need their opening parenthesis, which SORT does not.
    // Zero is refused for these counts and lengths but is a value for OPEN, whose share mode is 64
    // when none is given. ORIG(2147483648) is 2^31, the first number past a signed 32-bit integer.
    const row rows[] = {
        {"limi", "LIMI(500)", 0, [] { return gv.last_rec == 500 && gv.stmt_flags[flag::limit]; }},
        {"last", "LAST(7)", 0, [] { return gv.last_rec == 7 && gv.stmt_flags[flag::limit]; }},
        {"limi_abbreviated", "L(3) LA(4)", 0, [] { return gv.last_rec == 4; }},
        {"limi_no_paren", "LIMI 500", rc::limit_count_missing, nullptr},
        {"limi_zero", "LIMI(0)", rc::limit_count_missing, nullptr},
        {"limi_word", "LIMI(abc)", rc::limit_count_missing, nullptr},
        {"limi_negative", "LAST(-3)", rc::limit_count_missing, nullptr},
        {"limi_open_only", "LIMI(", rc::limit_count_missing, nullptr},
        {"limi_past_the_range", "LIMI(99999999999)", rc::limit_count_missing, nullptr},
        {"orig_past_the_range", "ORIG(2147483648)", rc::orig_operand_bad, nullptr},
        {"reco", "RECO(80)", 0,
         [] {
             // RECO turns the default TXT into FIX. The TXT flag has to go and not just the type,
             // since RECO with TXT is a refused pair and a plain RECO(80) would otherwise clash
             // with the default.
             return gv.rec_len == 80 && gv.stmt_flags[flag::reco] && !gv.stmt_flags[flag::txt] && gv.stmt_flags[flag::fix] &&
                    gv.file_type == file_type::fix;
         }},
        {"reco_zero", "RECO(0)", rc::reco_length_missing, nullptr},
        {"reco_negative", "RECO(-80)", rc::reco_length_missing, nullptr},
        {"reco_no_paren", "RECO 80", rc::reco_length_missing, nullptr},
        {"reco_open_only", "RECO(", rc::reco_length_missing, nullptr},
        {"orig", "ORIG(5)", 0, [] { return gv.first_rec == 5 && gv.first_rec_given; }},
        {"orig_zero", "ORIG(0)", rc::orig_operand_bad, nullptr},
        {"orig_negative", "ORIG(-5)", rc::orig_operand_bad, nullptr},
        {"orig_no_paren", "ORIG 5", rc::orig_operand_bad, nullptr},
        {"open", "OPEN(16)", 0, [] { return gv.share_mode == 16 && gv.open_given; }},
        {"open_zero", "OPEN(0)", 0, [] { return gv.share_mode == 0; }},
        {"open_no_value", "OPEN", rc::open_operand_bad, nullptr},
        {"open_negative", "OPEN(-1)", rc::open_operand_bad, nullptr},
    };
    RUN_ROWS(rows);
}

TEST(options, work_directory) {
    // The slashes count too: 1 + 98 + 1 is 100 bytes, the longest name accepted, and one more d
    // makes 101.
    static const std::string dir100 = "/" + std::string(98, 'd') + "/";
    static const std::string dir101 = "/" + std::string(99, 'd') + "/";
    // A directory has to end in a backslash, a slash or a colon; only the empty quoted name needs
    // none, and it also replaces an earlier directory. work_dir is read as a C string, so a zero
    // byte inside would cut the name short. That row passes the length 12 to std::string, which
    // would otherwise stop at the zero byte of the literal and never hand it to the parser.
    const row rows[] = {
        {"backslash", "WORK(C:\\TEMP\\)", 0, [] { return std::strcmp(gv.work_dir, "C:\\TEMP\\") == 0 && gv.work_dir_given; }},
        {"slash", "WORK(/tmp/)", 0, [] { return std::strcmp(gv.work_dir, "/tmp/") == 0; }},
        {"colon", "WORK(D:)", 0, [] { return std::strcmp(gv.work_dir, "D:") == 0; }},
        {"no_separator", "WORK(C:\\TEMP)", rc::work_dir_bad, nullptr},
        {"100_bytes", "WORK(" + dir100 + ")", 0, [] { return std::strlen(gv.work_dir) == 100; }},
        {"101_bytes", "WORK(" + dir101 + ")", rc::work_dir_bad, nullptr},
        {"empty_is_current", "WORK(\"\")", 0, [] { return gv.work_dir[0] == 0 && gv.work_dir_given; }},
        {"empty_replaces_earlier", "WORK(/tmp/) WORK(\"\")", 0, [] { return gv.work_dir[0] == 0; }},
        {"later_replaces", "WORK(/a/b/) WORK(/c/)", 0, [] { return std::strcmp(gv.work_dir, "/c/") == 0; }},
        {"quoted_blanks", "WORK(\"/my dir/\")", 0, [] { return std::strcmp(gv.work_dir, "/my dir/") == 0; }},
        {"apostrophes_after_apos", "APOS WORK('/my dir/')", 0, [] { return std::strcmp(gv.work_dir, "/my dir/") == 0; }},
        {"zero_byte_inside", std::string("WORK(\"/a\0/\")", 12), rc::work_dir_bad, nullptr},
        {"no_paren", "WORK /tmp/", rc::work_dir_bad, nullptr},
        {"no_directory", "WORK(", rc::work_dir_bad, nullptr},
    };
    RUN_ROWS(rows);
}

// Looks at the first field only; rows with more fields test the others themselves. len0 is
// len_to_record_end for a field that runs to the end and 0 for a delimited one such as #3.
bool dup_list(std::uint32_t count, std::int32_t pos0, std::int32_t len0) {
    return gv.dup_on == 1 && gv.dup_fields.count == count && gv.dup_fields.e[0].pos == pos0 && gv.dup_fields.e[0].len == len0;
}

TEST(options, duplicate_lists) {
    // 98 repeated pairs and the closing one make 99 fields, the most a list takes. The next line
    // makes 100, which is refused here although SORT accepts 100 keys.
    static const std::string fields99 = "DUPO(" + repeat("1,2,", 98) + "1,2)";
    static const std::string fields100 = "DUPO(" + repeat("1,2,", 99) + "1,2)";
    // Without fields the whole record is compared: one entry from position 1 to the record end,
    // also when just a B item is given. A B item sets the buffer size, 1000 by default, and is no
    // field, so it may stand anywhere in the list: DUPO(1,10,B5,#4) gives two fields, the second
    // at 4, and a buffer of 5. Flags add up while the list starts again: DUPO(1,10,20,5) DUPE
    // leaves both flags set but a single entry.
    const row rows[] = {
        {"dupo_alone", "DUPO", 0,
         [] { return dup_list(1, 1, len_to_record_end) && gv.dupo && !gv.dupe && !gv.dupi && gv.dup_buf_size == 1000; }},
        {"dupe_field", "DUPE(1,10)", 0, [] { return dup_list(1, 1, 10) && gv.dupe; }},
        {"dupi_to_end", "DUPI(5,E)", 0, [] { return dup_list(1, 5, len_to_record_end) && gv.dupi; }},
        {"delimited", "DUPO(#3)", 0, [] { return dup_list(1, 3, 0); }},
        {"two_fields", "DUPO(1,10,#2)", 0,
         [] { return dup_list(2, 1, 10) && gv.dup_fields.e[1].pos == 2 && gv.dup_fields.e[1].len == 0; }},
        {"buffer_only", "DUPO(B800)", 0, [] { return dup_list(1, 1, len_to_record_end) && gv.dup_buf_size == 800; }},
        {"buffer_first", "DUPO(b800,1,10)", 0, [] { return dup_list(1, 1, 10) && gv.dup_buf_size == 800; }},
        // A B item closing the list keeps every field listed before it.
        {"buffer_closes_after_fields", "DUPO(1,10,20,5,B800)", 0,
         [] { return dup_list(2, 1, 10) && gv.dup_fields.e[1].pos == 20 && gv.dup_fields.e[1].len == 5 && gv.dup_buf_size == 800; }},
        {"buffer_between", "DUPO(1,10,B5,#4)", 0,
         [] { return dup_list(2, 1, 10) && gv.dup_fields.e[1].pos == 4 && gv.dup_buf_size == 5; }},
        {"99_fields", fields99, 0, [] { return gv.dup_fields.count == 99; }},
        {"100_fields", fields100, rc::list_full_or_open, nullptr},
        {"pos_zero", "DUPO(0,10)", rc::field_pos_bad, nullptr},
        {"pos_word", "DUPO(X,10)", rc::field_pos_bad, nullptr},
        {"pos_negative", "DUPO(-1,10)", rc::field_pos_bad, nullptr},
        {"field_no_zero", "DUPO(#0)", rc::field_pos_bad, nullptr},
        {"field_no_negative", "DUPO(#-2)", rc::field_pos_bad, nullptr},
        {"len_zero", "DUPO(1,0)", rc::field_len_missing, nullptr},
        {"len_negative", "DUPO(1,-5)", rc::field_len_missing, nullptr},
        {"len_missing", "DUPO(1", rc::field_len_missing, nullptr},
        {"buffer_negative", "DUPO(B-5)", rc::field_len_missing, nullptr},
        {"not_closed", "DUPO(1,10", rc::dup_list_not_closed, nullptr},
        // The default entry counts only when no list follows.
        {"open_only", "DUPO(", rc::dup_list_not_closed, [] { return gv.dup_fields.count == 0; }},
        {"buffer_not_closed", "DUPO(B800", rc::dup_list_not_closed, nullptr},
        // Only blanks and commas stand before a closing parenthesis.
        {"close_on_next_line", "DUPO(1,10\n)\nPAUS", rc::field_pos_bad, nullptr},
        {"close_after_blanks", "DUPO(1,10 , )", 0, [] { return dup_list(1, 1, 10); }},
        {"second_list_replaces", "DUPO(1,10,20,5) DUPE", 0, [] { return dup_list(1, 1, len_to_record_end) && gv.dupo && gv.dupe; }},
    };
    RUN_ROWS(rows);
}
}  // namespace
