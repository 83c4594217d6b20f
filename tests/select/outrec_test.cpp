// OUTR, ADDR and KEYO through whole jobs: every item kind and its width, the record
// numbers after selection, ORIG, sort and merge, items that reach past the record,
// reformatting only on the way to the final output, and every refusal code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/api.h"
#include "lang/lang.h"
#include "parse/parse.h"
#include "select/select.h"
#include "support/support.h"

namespace {

// The tables may give a code below 10000 in short form. The short form is multiplied by 100, so
// 323 is expected as 32300, while 10007 is already the full value and passes unchanged.
std::uint32_t composed(std::uint32_t code) { return code < 10000 ? code * 100 : code; }

// Builds the four bytes low byte first, so u32(1) is 01 00 00 00. The braces make a string from a
// list of characters, which keeps the zero bytes that a C string would end at.
std::string u32(std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string u16(std::uint32_t v) { return std::string{char(v), char(v >> 8)}; }

// One whole job: control text, input bytes and the exact output bytes. The name becomes part of
// the test name, so it must be unique in the table and use only letters, digits and underscores.
struct outrec_case {
    const char* name;
    std::string ctl;
    std::string in;
    std::string out;
};

const std::string two = "ABCDEFGHIJ\r\nKLM\r\n";   // records of 12 and 5 bytes
// The comma inside the quotes is data, so the first record has three fields, not four. The second
// record has an empty quoted field in the middle, and the expected output keeps the quotes of
// both.
const std::string csv = "a,b,\"X,Y\"\r\nc,\"\",d\r\n";

// RECL counts the bytes that follow it, not its own two. In "mixed", the first record gives 2 for
// "AB", 8 for 1,8, 2 for CRLF and 5 for bytes 8 to 12, so 17; the second has nothing from position
// 8 on and gives 12. Fixed lengths are padded with blanks, while E stops at the record's end, so
// it adds nothing there. The split literal in "keyo_vs" keeps the letters A and B from being read
// as more hex digits of the escape before them.
const std::vector<outrec_case> outrec_cases = {
    {"field", "OUTR(1,3)", two, "ABCKLM"},
    {"field_past_the_end_is_blanks", "OUTR(3,6)", two, "CDEFGHM\r\n   "},
    {"field_beyond_the_end_is_all_blanks", "OUTR(20,2,CRLF)", two, "  \r\n  \r\n"},
    {"to_end", "OUTR(6,E)", two, "FGHIJ\r\n"},
    {"to_end_lower_case", "OUTR(4,e)", two, "DEFGHIJ\r\n\r\n"},
    {"to_end_at_the_last_byte", "OUTR(5,E)", two, "EFGHIJ\r\n\n"},
    {"recl", "OUTR(RECL,1,10)", two, u16(10) + "ABCDEFGHIJ" + u16(10) + "KLM\r\n     "},
    {"recl_with_to_end", "OUTR(RECL,1,E)", two, u16(12) + two.substr(0, 12) + u16(5) + "KLM\r\n"},
    {"rrn_and_rba", "OUTR(RRN,RBA)", two, u32(1) + u32(1) + u32(2) + u32(2)},
    {"arrn", "OUTR(ARRN,CRLF)", two, "0000001\r\n0000002\r\n"},
    {"dupc_without_duplicates", "OUTR(DUPC)", two, "00000000000000"},
    {"bt_r_and_hl_r_are_blanks", "OUTR(\"<\",BT-R,HL-R,\">\")", two, "<       ><       >"},
    {"literal_and_crlf", "OUTR(\"AB\",CRLF)", two, "AB\r\nAB\r\n"},
    {"hex_literal", "OUTR(1,1,\"&H0D0A\")", two, "A\r\nK\r\n"},
    {"hex_literal_lower", "OUTR(\"&h4142\")", two, "ABAB"},
    {"ebcdic_literal", "OUTR(\"&EAB\")", two, "\xC1\xC2\xC1\xC2"},
    {"empty_literal", "OUTR(\"\",1,1)", two, "AK"},
    {"literal_20", "OUTR(\"12345678901234567890\")", "x\r\n", "12345678901234567890"},
    {"apostrophes", "APOS OUTR('a',1,1)", two, "aAaK"},
    {"delimited", "OUTR(#1,\"|\",#2,\"|\",#3,CRLF)", csv, "a|b|\"X,Y\"\r\nc|\"\"|d\r\n"},
    {"delimited_missing_field", "OUTR(\"[\",#7,\"]\")", csv, "[][]"},
    {"delimited_quoted_first_field", "OUTR(#1,#2,CRLF)", "\"p\",q\r\n\"\",r\r\n", "\"p\"q\r\n\"\"r\r\n"},
    {"recl_counts_bt_r_and_hl_r", "OUTR(RECL,BT-R,HL-R)", "x\r\n", u16(7) + "       "},
    {"mixed", "OUTR(RECL,\"AB\",1,8,CRLF,8,E)", two, u16(17) + "ABABCDEFGH\r\nHIJ\r\n" + u16(12) + "ABKLM\r\n   \r\n"},
    // literals with more items behind them than their text area, fields cut short
    {"literals_between_long_fields", "OUTR(\"ab\",1,10,\"|\",3,20)", two,
     "abABCDEFGHIJ|CDEFGHIJ\r\n" + std::string(10, ' ') + "abKLM\r\n     |M\r\n" + std::string(17, ' ')},
    {"addr", "ADDR", two, u32(1) + u32(2)},
    {"addr_rrn", "ADDR(RRN)", two, u32(1) + u32(2)},
    {"keyo", "SORT(2,2,CHA,D,1,1,CHA,A) KEYO", two, u32(2) + "LMK" + u32(1) + "BCA"},
    {"keyo_delimited_key", "SORT(#1,CHA,D) KEYO", csv, u32(2) + "c" + u32(1) + "a"},
    // a key up to a zero byte is output up to that byte, as the sort compared it
    {"keyo_key_to_a_zero_byte", "RECO(5) SORT(2,Z,CHA,A) KEYO", std::string("xB\0yzxA\0\0\0", 10), u32(2) + "A" + u32(1) + "B"},
    {"keyo_vs_key_past_every_record", "FILE(VS) SORT(2147483647,1,CHA,A) KEYO", std::string("\x01\x00X", 3), u32(1) + " "},
    {"keyo_vs", "FILE(VS) SORT(1,2,CHA,A) KEYO",
     std::string("\x03\x00XYZ\x02\x00"
                 "AB",
                 9),
     u32(2) + "AB" + u32(1) + "XY"},
};

class outrec_jobs : public ::testing::TestWithParam<outrec_case> {};

// Each row gets its own directory, so no output file from another row can be read by mistake. The
// return code is asserted first because the output means nothing after a failed job.
TEST_P(outrec_jobs, build_the_expected_records) {
    const auto& c = GetParam();
    t::temp_dir dir;
    t::write_file(dir / "in", c.in);
    ASSERT_EQ(t::run(dir / "in", dir / "out", c.ctl), 0u) << c.ctl;
    EXPECT_EQ(t::read_file(dir / "out"), c.out) << c.ctl;
}

INSTANTIATE_TEST_SUITE_P(outrec, outrec_jobs, ::testing::ValuesIn(outrec_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The code is written in the short or the full form that composed() accepts.
struct refusal_case {
    const char* name;
    std::string ctl;
    std::uint32_t code;
};

// Builds a list of n one-byte items, for example OUTR(1,1,1,1) for n = 2. It is called with 100
// and 101 to test both sides of the item limit.
std::string items(int n) {
    std::string s = "OUTR(";
    for (int i = 0; i < n; ++i) s += i ? ",1,1" : "1,1";
    return s + ")";
}

// Some rows sit one step past an accepted case: the literal of 21 characters against the accepted
// 20, and 101 items against the accepted 100. Code 206 covers both a list that ends too early and
// one with too many items.
const std::vector<refusal_case> refusal_cases = {
    {"no_parenthesis", "OUTR 1,5", 10007},
    {"length_0", "OUTR(1,0)", 10007},
    {"length_word", "OUTR(1,X)", 10007},
    {"length_negative", "OUTR(1,-5)", 10007},
    {"position_0", "OUTR(0,5)", 10007},
    {"position_word", "OUTR(ABC,5)", 10007},
    {"position_negative", "OUTR(-2,5)", 10007},
    {"field_number_0", "OUTR(#0)", 10007},
    {"field_number_word", "OUTR(#X)", 10007},
    {"xxxx", "OUTR(XXXX)", 323},
    {"dupc_open_at_the_end", "OUTR(DUPC(", 323},
    {"dupc_not_closed", "OUTR(DUPC(3", 323},
    {"dupc_0", "OUTR(DUPC(0))", 323},
    {"literal_21", "OUTR(\"123456789012345678901\")", 207},
    {"hex_bad", "OUTR(\"&H41Z0\")", 207},
    {"hex_odd", "OUTR(\"&H414\")", 207},
    {"not_closed", "OUTR(1,5", 206},
    {"length_missing", "OUTR(1", 206},
    {"empty_list", "OUTR(", 206},
    {"items_101", items(101), 206},
    {"addr_with_outr", "ADDR OUTR(1,1)", 10107},
};

class outrec_refusals : public ::testing::TestWithParam<refusal_case> {};

// All rows share a valid input file, so the control text is what causes the refusal. Only the
// return code is checked, not what the output file holds.
TEST_P(outrec_refusals, fail_with_their_code) {
    const auto& rc = GetParam();
    t::temp_dir dir;
    t::write_file(dir / "in", two);
    EXPECT_EQ(t::run(dir / "in", dir / "out", rc.ctl), composed(rc.code)) << rc.ctl;
}

INSTANTIATE_TEST_SUITE_P(outrec, outrec_refusals, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each item copies byte 1 of the record and no CRLF is requested, so the output is 100 times A
// from the first record followed directly by 100 times K from the second.
TEST(outrec, a_hundred_items_are_accepted) {
    t::temp_dir dir;
    t::write_file(dir / "in", two);
    ASSERT_EQ(t::run(dir / "in", dir / "out", items(100)), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), std::string(100, 'A') + std::string(100, 'K'));
}

// The handler reads DUPC(n) into the least group size; DUPC alone sets 1.
TEST(outrec, dupc_sets_the_least_group_size) {
    // The texts start at the parenthesis because the handler is called directly, with the keyword
    // taken as already read. The last text puts DUPC between other items and blanks around its
    // number.
    for (const auto& [text, want] : {std::pair{"(DUPC(3))", 3u}, std::pair{"(DUPC)", 1u}, std::pair{"(1,1,DUPC( 12 ),RRN)", 12u}}) {
        gv.out_name = nullptr;   // the texts of earlier jobs are gone
        gv.out_name_len = 0;
        s_reset_job();
        // gv.ctl_text and the scan range point into this string instead of copying it, so it has
        // to stay alive until the handler returns.
        const std::string ctl = text;
        gv.ctl_text = reinterpret_cast<const std::uint8_t*>(ctl.data());
        gv.scan.cur = gv.ctl_text;
        gv.scan.end = gv.ctl_text + ctl.size();
        // 99 is none of the expected values, so a handler that leaves the field untouched fails
        // the check, even for plain DUPC, which must store 1.
        gv.dupc_min = 99;
        s_stmt_outr();
        EXPECT_EQ(gv.err_flag, 0) << text;
        EXPECT_EQ(gv.dupc_min, want) << text;
        EXPECT_EQ(gv.stmt_flags[flag::outr], 1);
    }
}

// DUPC shows the size of the group whose first record is written; DUPC(3) writes only
// groups of at least three.
TEST(outrec, dupc_under_duplicate_handling) {
    t::temp_dir dir;
    // Group A has two records, B three and C one, interleaved in the input. The record written for
    // a group is the first one read, hence A1 and B1.
    t::write_file(dir / "in", "B1\r\nA1\r\nB2\r\nA2\r\nB3\r\nC1\r\n");
    ASSERT_EQ(t::run(dir / "in", dir / "out", "SORT(1,1,CHA,A) DUPO(1,1) OUTR(1,2,DUPC,CRLF)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "A10000002\r\nB10000003\r\nC10000001\r\n");
    // With a least size of 3, groups A and C vanish completely, while B still shows its true count
    // of 3.
    ASSERT_EQ(t::run(dir / "in", dir / "out", "SORT(1,1,CHA,A) DUPO(1,1) OUTR(1,2,DUPC(3),CRLF)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "B10000003\r\n");
}

// Record numbers count every record read: those INCL or OMIT dropped, those before
// the ORIG start, across input files; the number stays with the record through a sort.
TEST(outrec, record_numbers_count_dropped_records) {
    t::temp_dir dir;
    // The records are numbered c=1, x=2, a=3, x=4 and b=5. Dropping both x records leaves 1, 3 and
    // 5, where counting only the kept ones would give 1, 2 and 3.
    t::write_file(dir / "in", "c\r\nx\r\na\r\nx\r\nb\r\n");
    ASSERT_EQ(t::run(dir / "in", dir / "out", "INCL(1,1,CHA,NE,\"x\") OUTR(1,1,ARRN,CRLF)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "c0000001\r\na0000003\r\nb0000005\r\n");
    ASSERT_EQ(t::run(dir / "in", dir / "out", "SORT(1,1,CHA,A) OMIT(1,1,CHA,EQ,\"x\") OUTR(1,1,RRN)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), std::string("a") + u32(3) + "b" + u32(5) + "c" + u32(1));
    ASSERT_EQ(t::run(dir / "in", dir / "out", "ORIG(3) OUTR(1,1,ARRN,CRLF)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "a0000003\r\nx0000004\r\nb0000005\r\n");
}

TEST(outrec, reformatting_after_merge) {
    t::temp_dir dir;
    t::write_file(dir / "a", "a\r\nc\r\ne\r\n");
    t::write_file(dir / "b", "b\r\nd\r\n");
    // Several input files are passed as one string joined by plus signs. Numbering follows this
    // order: the first file holds records 1 to 3 and the second 4 and 5, although the merge
    // alternates between them.
    const std::string ins = dir / "a" + "+" + dir / "b";
    ASSERT_EQ(t::run(ins, dir / "out", "MERG(1,1,CHA,A) OUTR(ARRN,\":\",1,1,CRLF)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "0000001:a\r\n0000004:b\r\n0000002:c\r\n0000005:d\r\n0000003:e\r\n");
}

// Runs in work files keep the whole record; only the final output is rebuilt, after
// the merge of the runs. CORE(80) holds 1280 records per load.
TEST(outrec, reformatting_after_work_files) {
    t::temp_dir dir;
    std::string in;
    std::vector<std::string> want;
    for (int i = 0; i < 4000; ++i) {
        char rec[32], out[32];
        // 7919 and 4000 have no common factor, so each key from 0 to 3999 occurs exactly once, in
        // scattered order. Without equal keys only one output order is correct. For i = 1 the key
        // is 3919.
        const int key = (i * 7919) % 4000;
        std::snprintf(rec, sizeof rec, "%05d-%03d\r\n", key, i % 1000);
        // This is the rebuilt record: the three digits after the dash, then the key, then the
        // record number, which starts at 1. For i = 1 it reads 001, 03919, 0000002.
        std::snprintf(out, sizeof out, "%03d%05d%07d\r\n", i % 1000, key, i + 1);
        in += rec;
        want.push_back(out);
    }
    // In the rebuilt form the key starts at offset 3, so the comparison looks there and not at the
    // front of the string.
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) { return a.compare(3, 5, b, 3, 5) < 0; });
    std::string joined;
    for (const auto& w : want) joined += w;
    t::write_file(dir / "in", in);
    // Starting from -1 shows that the job really stored a count. The 4000 records need four loads
    // of at most 1280, so runs have to be merged.
    std::int32_t count = -1;
    ASSERT_EQ(t::run(dir / "in", dir / "out", "WORK(" + dir.path + "/) CORE(80) SORT(1,5,CHA,A) OUTR(7,3,1,5,ARRN,CRLF)", &count),
              0u);
    EXPECT_EQ(count, 4000);
    EXPECT_EQ(t::read_file(dir / "out"), joined);
}

}  // namespace
