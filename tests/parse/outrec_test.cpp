// The OUTR statement through whole jobs and through its handler: every refusal code,
// the largest list, and the least group size that DUPC(n) sets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "parse/parse.h"
#include "support/support.h"

namespace {

// A job returns its code scaled by 100 when the code is below 10000, so the tables can list bare
// codes: 206 is expected as 20600, while 10007 stays as it is.
std::uint32_t composed(std::uint32_t code) { return code < 10000 ? code * 100 : code; }

const std::string two = "ABCDEFGHIJ\r\nKLM\r\n";   // records of 12 and 5 bytes

struct refusal_case {
    const char* name;
    std::string ctl;
    std::uint32_t code;
};

// Builds a list of n one-byte fields, with a comma before each item but the first: items(2) gives
// "OUTR(1,1,1,1)".
std::string items(int n) {
    std::string s = "OUTR(";
    for (int i = 0; i < n; ++i) s += i ? ",1,1" : "1,1";
    return s + ")";
}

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

// Each case writes the same two records, so the control text is the only thing that varies between
// them.
TEST_P(outrec_refusals, fail_with_their_code) {
    const auto& rc = GetParam();
    t::temp_dir dir;
    t::write_file(dir / "in", two);
    EXPECT_EQ(t::run(dir / "in", dir / "out", rc.ctl), composed(rc.code)) << rc.ctl;
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(outrec, outrec_refusals, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(outrec, a_hundred_items_are_accepted) {
    t::temp_dir dir;
    t::write_file(dir / "in", two);
    ASSERT_EQ(t::run(dir / "in", dir / "out", items(100)), 0u);
    // Each item copies the byte at position 1 and no item adds a line end, so the two output
    // records of 100 bytes run together.
    EXPECT_EQ(t::read_file(dir / "out"), std::string(100, 'A') + std::string(100, 'K'));
}

// The handler reads DUPC(n) into the least group size; DUPC alone sets 1.
TEST(outrec, dupc_sets_the_least_group_size) {
    for (const auto& [text, want] : {std::pair{"(DUPC(3))", 3u}, std::pair{"(DUPC)", 1u}, std::pair{"(1,1,DUPC( 12 ),RRN)", 12u}}) {
        gv.out_name = nullptr;   // the texts of earlier jobs are gone
        gv.out_name_len = 0;
        s_reset_job();
        // The scan pointers set below point into this string, so it must outlive the handler call.
        // The text starts at the parenthesis because the handler is called without the keyword.
        const std::string ctl = text;
        gv.ctl_text = reinterpret_cast<const std::uint8_t*>(ctl.data());
        gv.scan.cur = gv.ctl_text;
        gv.scan.end = gv.ctl_text + ctl.size();
        // 99 is none of the expected values, so a handler that leaves the field untouched fails
        // the test.
        gv.dupc_min = 99;
        s_stmt_outr();
        EXPECT_EQ(gv.err_flag, 0) << text;
        EXPECT_EQ(gv.dupc_min, want) << text;
        EXPECT_EQ(gv.stmt_flags[flag::outr], 1);
    }
}

}  // namespace
