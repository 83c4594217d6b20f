// INCL and OMIT through whole jobs: each operator and type family, the grouping of AND
// and OR, the literal forms, second and delimited fields, the selection per memory load
// of a job that spills to work files, and the quick path against the general one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

std::string join(const std::vector<std::string>& recs) {
    std::string s;
    for (const auto& r : recs) s += r;
    return s;
}

struct select_case {
    const char* name;
    std::string ctl;
    std::vector<std::string> recs;
    std::vector<int> kept;   // indexes of the records expected in the output, in order
};

// Text lines; positions 1-4 a word, 6-7 a number, 9-10 two letters.
const std::vector<std::string> lines = {
    "ABCD 12 ab\r\n",
    "abcd 07 xy\r\n",
    "XBCE 12 AB\r\n",
    "ABC\r\n",
};
const std::vector<std::string> csv = {
    "a,b,c\r\n",
    "x,\"b,c\",d\r\n",
    "a,,z\r\n",
    "q,r,q\r\n",
};
// Fixed records of 4 bytes (RECO(4)).
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += char(b);
    return s;
}
const std::vector<std::string> binary = {
    bytes({0x2C, 0x01, 0x01, 0x2D}),   // INT 300 | PD -12
    bytes({0xFF, 0xFF, 0x00, 0x5C}),   // INT -1  | PD +5
    bytes({0x01, 0x00, 0x00, 0x5D}),   // INT 1   | PD -5
    bytes({0xC1, 0xC2, 0x00, 0x1C}),   // EBCDIC "AB"
};
std::string float_rec(float f) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &f, 4);
    return s;
}
const std::vector<std::string> floats = {float_rec(0.5f), float_rec(1.5f), float_rec(-2.0f)};
const std::vector<std::string> addresses = {"9.1.1.1   \r\n", "10.1.1.1  \r\n", "10.1.1.10 \r\n"};
// Two packed fields of 2 bytes; two zoned fields of 2 bytes (0x73: zone 7, negative).
const std::vector<std::string> packed = {
    bytes({0x01, 0x2D, 0x00, 0x5C}),   // -12 | +5
    bytes({0x00, 0x5C, 0x01, 0x2D}),   // +5  | -12
    bytes({0x01, 0x2D, 0x00, 0x5D}),   // -12 | -5
};
const std::vector<std::string> zoned = {"1213", "201\x73"};
// A hexadecimal literal shorter than its fixed-width field is followed by zero bytes,
// never by what is left of its own text ("00" of "0001" after the two decoded bytes).
const std::vector<std::string> short_hex = {bytes({0x00, 0x01, '0', '0'}), bytes({0x00, 0x01, 0x00, 0x00})};

const std::vector<select_case> select_cases = {
    // the eight operators on a CHA field (a short record's field is cut at its end)
    {"cha_eq", "INCL(1,4,CHA,EQ,\"ABCD\")", lines, {0}},
    {"cha_ne", "INCL(1,4,CHA,NE,\"ABCD\")", lines, {1, 2, 3}},
    {"cha_gt", "INCL(1,4,CHA,GT,\"ABCD\")", lines, {1, 2}},
    {"cha_ge", "INCL(1,4,CHA,GE,\"ABCD\")", lines, {0, 1, 2}},
    {"cha_lt", "INCL(1,4,CHA,LT,\"ABCD\")", lines, {3}},
    {"cha_le", "INCL(1,4,CHA,LE,\"ABCD\")", lines, {0, 3}},
    {"cha_co", "INCL(1,4,CHA,CO,\"BC\")", lines, {0, 2, 3}},
    {"cha_nc", "INCL(1,4,CHA,NC,\"BC\")", lines, {1}},
    {"cha_co_empty_is_true", "INCL(1,4,CHA,CO,\"\")", lines, {0, 1, 2, 3}},
    {"cha_co_longer_than_field", "INCL(1,2,CHA,CO,\"ABC\")", lines, {}},
    {"omit", "OMIT(1,4,CHA,EQ,\"ABCD\")", lines, {1, 2, 3}},
    // letters without case, "*" as a wildcard in CO
    {"alp_eq", "INCL(1,4,ALP,EQ,\"abcd\")", lines, {0, 1}},
    {"alp_co_wildcard", "INCL(1,4,ALP,CO,\"b*d\")", lines, {0, 1}},
    {"alp_nc_wildcard", "INCL(1,4,ALP,NC,\"b*d\")", lines, {2, 3}},
    {"cha_co_star_is_a_byte", "INCL(1,4,CHA,CO,\"b*d\")", lines, {}},
    // numeric text and addresses
    {"num_gt", "INCL(6,2,NUM,GT,\"10\")", lines, {0, 2}},
    {"num_le", "INCL(6,2,NUM,LE,\"7.0\")", lines, {1, 3}},
    {"ip_lt", "INCL(1,10,IP,LT,\"10.1.1.1\")", addresses, {0}},
    {"ip_ge", "INCL(1,10,IP,GE,\"10.1.1.1\")", addresses, {1, 2}},
    // binary types with converted literals, packed decimal against a second field
    {"int_eq_300", "RECO(4) INCL(1,2,INT,EQ,\"300\")", binary, {0}},
    {"int_lt_1", "RECO(4) INCL(1,2,INT,LT,\"1\")", binary, {1, 3}},
    {"bin_gt", "RECO(4) INCL(1,2,BIN,GT,\"256\")", binary, {0, 1, 3}},
    {"w_gt", "RECO(4) INCL(1,2,W,GT,\"300\")", binary, {1, 3}},
    {"pd_second_field", "RECO(4) INCL(1,2,PD,LT,3,2)", packed, {0, 2}},
    {"zd_second_field", "RECO(4) INCL(1,2,ZD,LT,3,2)", zoned, {0}},
    {"fl_gt", "RECO(4) INCL(1,4,FL,GT,\"1.0\")", floats, {1}},
    {"e_le", "RECO(4) INCL(1,4,E,LE,\"0.5\")", floats, {0, 2}},
    // literal forms
    {"hex_upper", "INCL(1,2,CHA,EQ,\"&H4142\")", lines, {0, 3}},
    {"hex_lower_prefix", "INCL(1,2,CHA,EQ,\"&h6162\")", lines, {1}},
    {"hex_shorter_than_fixed_field", "RECO(4) INCL(1,4,BIN,EQ,\"&H0001\")", short_hex, {1}},
    {"ebcdic", "RECO(4) INCL(1,2,CHA,EQ,\"&EAB\")", binary, {3}},
    {"ebcdic_lower_prefix", "RECO(4) INCL(1,2,CHA,EQ,\"&eAB\")", binary, {3}},
    {"apostrophes", "APOS INCL(1,1,CHA,EQ,'X')", lines, {2}},
    // second fields
    {"second_field_cha", "INCL(2,1,CHA,EQ,10,1)", lines, {2}},
    {"second_field_alp", "INCL(2,1,ALP,EQ,10,1)", lines, {0, 2}},
    {"second_field_delimited", "INCL(#1,CHA,EQ,#3)", csv, {3}},
    // delimited fields, with "#" and with length 0
    {"delimited_eq", "INCL(#2,CHA,EQ,\"b\")", csv, {0}},
    {"delimited_quoted", "INCL(#2,CHA,EQ,\"b,c\")", csv, {1}},
    {"delimited_len0", "INCL(2,0,CHA,EQ,\"b\")", csv, {0}},
    {"delimited_empty", "INCL(#2,CHA,EQ,\"\")", csv, {2}},
    {"delimited_missing", "INCL(#9,CHA,EQ,\"\")", csv, {0, 1, 2, 3}},
    // grouping: AND and OR group from the left; parentheses change it
    {"x_or_y_and_z", "INCL(1,1,CHA,EQ,\"a\",OR,1,1,CHA,EQ,\"A\",AND,6,2,CHA,EQ,\"12\")", lines, {0}},
    {"x_or_paren_y_and_z", "INCL(1,1,CHA,EQ,\"a\",OR,(1,1,CHA,EQ,\"A\",AND,6,2,CHA,EQ,\"12\"))", lines, {0, 1}},
    {"x_and_y_or_z", "INCL(1,1,CHA,EQ,\"A\",AND,6,2,CHA,EQ,\"12\",OR,9,1,CHA,EQ,\"x\")", lines, {0, 1}},
    {"abbreviated_connectives", "INCL(1,1,CHA,EQ,\"X\",O,1,1,CHA,EQ,\"a\",A,9,1,CHA,EQ,\"x\")", lines, {1}},
    {"nested_groups", "INCL(((1,1,CHA,EQ,\"X\")),OR,((6,2,NUM,LT,\"10\")))", lines, {1, 2, 3}},
    {"omit_group", "OMIT((1,1,CHA,EQ,\"X\",OR,1,1,CHA,EQ,\"a\"))", lines, {0, 3}},
    {"sorted_after_selection", "SORT(1,4,CHA,D) INCL(6,2,CHA,EQ,\"12\")", lines, {2, 0}},
};

class select_jobs : public ::testing::TestWithParam<select_case> {};

TEST_P(select_jobs, keeps_the_expected_records) {
    const auto& c = GetParam();
    t::temp_dir dir;
    t::write_file(dir / "in", join(c.recs));
    std::int32_t count = -1;
    ASSERT_EQ(t::run(dir / "in", dir / "out", c.ctl, &count), 0u) << c.ctl;
    std::string want;
    for (int k : c.kept) want += c.recs[std::size_t(k)];
    EXPECT_EQ(t::read_file(dir / "out"), want) << c.ctl;
    EXPECT_EQ(count, std::int32_t(c.kept.size()));
}

INSTANTIATE_TEST_SUITE_P(conditions, select_jobs, ::testing::ValuesIn(select_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Selection runs on every memory load: with CORE(80) the pointer area holds 1280
// elements, so 6000 records make several sorted runs in work files. Rejected records
// reach neither the runs nor the output nor the count.
TEST(conditions, selection_per_memory_load_through_work_files) {
    t::temp_dir dir;
    std::string in;
    std::vector<std::string> kept;
    for (int i = 0; i < 6000; ++i) {
        char rec[32];
        std::snprintf(rec, sizeof rec, "%05d %c\r\n", (i * 7919) % 6000, "KXY"[i % 3]);
        in += rec;
        if (i % 3 == 0) kept.push_back(rec);
    }
    std::sort(kept.begin(), kept.end(), std::greater<>());
    t::write_file(dir / "in", in);
    std::int32_t count = -1;
    const std::string work = "WORK(" + dir.path + "/) ";
    ASSERT_EQ(t::run(dir / "in", dir / "out", work + "CORE(80) SORT(1,5,CHA,D) INCL(7,1,CHA,EQ,\"K\")", &count), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), join(kept));
    EXPECT_EQ(count, std::int32_t(kept.size()));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in", "out"}));   // no work file left

    // The same with OMIT keeps the complement; without SORT the input order stays.
    std::string rest;
    for (std::size_t at = 0; at < in.size(); at += 9)
        if (in[at + 6] != 'K') rest += in.substr(at, 9);
    ASSERT_EQ(t::run(dir / "in", dir / "out", work + "CORE(80) OMIT(7,1,CHA,EQ,\"K\")", &count), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), rest);
    EXPECT_EQ(count, 4000);
}

// Rejected records never reach the duplicate step: the group sizes count kept records.
TEST(conditions, rejected_records_are_not_counted_in_groups) {
    t::temp_dir dir;
    t::write_file(dir / "in", "A 1\r\nA 2\r\nA 1\r\nB 1\r\nB 2\r\n");
    ASSERT_EQ(t::run(dir / "in", dir / "out", "SORT(1,1,CHA,A) DUPO(1,1) INCL(3,1,CHA,EQ,\"1\") OUTR(1,1,DUPC,CRLF)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "A0000002\r\nB0000001\r\n");
}

// A positional CHA or ALP field against a literal takes a quick path; against the same
// bytes held in the record (a second field) it takes the general one. Both must keep
// the same records, for every operator, short fields cut at the record's end and
// connectives whose left side decides them.
TEST(select_paths, literal_and_second_field_agree) {
    std::vector<std::string> recs;
    unsigned seed = 7;
    const char alphabet[] = "aAbB*~ ";
    for (int i = 0; i < 400; ++i) {
        std::string r = "aB";   // the comparand, at positions 1 and 2
        seed = seed * 1103515245u + 12345u;
        const unsigned tail = (seed >> 16) % 8;
        for (unsigned k = 0; k < tail; ++k) {
            seed = seed * 1103515245u + 12345u;
            r += alphabet[(seed >> 16) % 7];
        }
        recs.push_back(r + "\r\n");
    }
    t::temp_dir dir;
    t::write_file(dir / "in", join(recs));
    auto run = [&](const std::string& ctl) {
        std::int32_t count = -1;
        EXPECT_EQ(t::run(dir / "in", dir / "out", ctl, &count), 0u) << ctl;
        return t::read_file(dir / "out");
    };
    for (const char* type : {"CHA", "ALP"}) {
        for (const char* op : {"EQ", "NE", "GT", "GE", "LT", "LE", "CO", "NC"}) {
            const std::string head = std::string("INCL(3,4,") + type + "," + op + ",";
            const std::string quick = run(head + "\"aB\")");
            EXPECT_EQ(quick, run(head + "1,2)")) << type << " " << op;
            const std::string both = head + "\"aB\",OR,4,1,CHA,EQ,\"b\",AND,5,3,ALP,GT,";
            EXPECT_EQ(run(both + "\"aB\")"), run(both + "1,2)")) << both;
        }
    }
}

}  // namespace
