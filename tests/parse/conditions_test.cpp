// INCL and OMIT statements through whole jobs: every refusal code of the condition list
// (fields, types, operators, literals, connectives, parentheses, the limits of the list
// and of the stack), the limits that are accepted, and a second statement that
// replaces the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

// Statement errors below 10000 leave a batch call as code * 100 + errno (0 here).
std::uint32_t composed(std::uint32_t code) { return code < 10000 ? code * 100 : code; }

std::string join(const std::vector<std::string>& recs) {
    std::string s;
    for (const auto& r : recs) s += r;
    return s;
}

// Text lines; positions 1-4 a word, 6-7 a number, 9-10 two letters.
const std::vector<std::string> lines = {
    "ABCD 12 ab\r\n",
    "abcd 07 xy\r\n",
    "XBCE 12 AB\r\n",
    "ABC\r\n",
};

// name becomes part of a gtest test name, so it has to be unique and may hold only letters, digits
// and underscores.
struct refusal_case {
    const char* name;
    std::string ctl;
    // The statement's own code, before composed() is applied: 202 is expected from the job as
    // 20200, while 10003 stays as it is.
    std::uint32_t code;
};

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}
// n conditions joined by n - 1 connectives.
std::string chain(int n) {
    // Conditions and connectives share the list, so n conditions take 2n - 1 entries: chain(100)
    // needs 199 and is accepted, chain(101) needs 201 and is refused with 206.
    std::string s = "INCL(";
    for (int i = 0; i < n; ++i) s += (i ? ",OR," : "") + std::string("1,1,CHA,EQ,\"A\"");
    return s + ")";
}
// Right operands nested n deep: each level holds "(", "c" and a connective on the stack.
std::string nested_right(const char* stmt, int n) {
    // One ")" closes each of the n inner groups and one more the statement, hence n + 1. With n =
    // 1 the text is INCL(1,1,CHA,EQ,"A",AND,(1,1,CHA,EQ,"A")).
    return std::string(stmt) + "(" + repeat("1,1,CHA,EQ,\"A\",AND,(", n) + "1,1,CHA,EQ,\"A\"" + repeat(")", n + 1);
}
// Has to stand above refusal_cases: both are built at start-up in the order they are written, and
// the table's rows copy from this string.
const std::string c = "1,1,CHA,EQ,\"A\"";

const std::vector<refusal_case> refusal_cases = {
    {"position_0", "INCL(0,1,CHA,EQ,\"A\")", 202},
    {"position_word", "INCL(X,1,CHA,EQ,\"A\")", 202},
    {"position_negative", "INCL(-1,1,CHA,EQ,\"A\")", 202},
    {"field_number_0", "INCL(#0,CHA,EQ,\"A\")", 202},
    {"second_position_0", "INCL(1,1,CHA,EQ,0,1)", 202},
    {"second_field_number_0", "INCL(1,1,CHA,EQ,#0)", 202},
    {"double_quotes_after_apos", "APOS INCL(1,1,CHA,EQ,\"A\")", 202},
    {"length_missing", "INCL(1", 203},
    {"second_length_missing", "INCL(1,1,CHA,EQ,5", 203},
    {"length_negative", "INCL(1,-1,CHA,EQ,\"A\")", 203},
    {"type_missing", "INCL(1,1", 204},
    {"type_unknown", "INCL(1,1,FOO,EQ,\"A\")", 204},
    {"type_sp", "INCL(1,1,SP,EQ,\"A\")", 204},
    {"type_dp", "INCL(1,1,DP,EQ,\"A\")", 204},
    {"operator_missing", "INCL(1,1,CHA", 205},
    {"operator_unknown", "INCL(1,1,CHA,XX,\"A\")", 205},
    {"co_on_bin", "INCL(1,2,BIN,CO,\"1\")", 205},
    {"nc_on_bin", "INCL(1,2,BIN,NC,\"1\")", 205},
    {"nc_on_num", "INCL(1,2,NUM,NC,\"1\")", 205},
    {"comparand_missing", "INCL(1,1,CHA,EQ", 207},
    {"comparand_number_unquoted", "INCL(#9,NUM,GE,500) SORT(1,2,CHA,A)", 10068},
    {"comparand_number_unquoted_last", "INCL(1,3,NUM,GE,500)", 10068},
    {"comparand_word_unquoted", "INCL(1,3,CHA,EQ,abc)", 10068},
    {"comparand_number_then_word", "OMIT(1,3,NUM,EQ,12,AND,1,1,CHA,EQ,\"A\")", 10068},
    {"literal_51", "INCL(1,1,CHA,EQ,\"" + std::string(51, 'A') + "\")", 207},
    {"hex_odd", "INCL(1,2,CHA,EQ,\"&H414\")", 207},
    {"hex_bad_digit", "INCL(1,1,CHA,EQ,\"&HZZ\")", 207},
    {"int_length_3", "INCL(1,3,INT,EQ,\"300\")", 207},
    {"zd_takes_no_literal", "INCL(1,3,ZD,EQ,\"300\")", 207},
    {"connective_unknown", "INCL(" + c + ",XOR," + c + ")", 208},
    {"not_closed", "INCL(" + c, 206},
    {"no_outer_parentheses", "INCL " + c, 206},
    {"close_after_line_end", "INCL(" + c + "\r\n)", 206},
    {"entries_201", chain(101), 206},
    {"empty", "INCL(", 10003},
    {"one_close_too_many", "INCL(" + c + "))", 10003},
    {"omit_one_close_too_many", "OMIT(" + c + "))", 10006},
    {"xxx_is_no_connective", "INCL(" + c + ",XXX," + c + ")", 10003},
    {"omit_xxx", "OMIT(" + c + ",XXX," + c + ")", 10006},
    {"stack_overflow_opens", "INCL" + repeat("(", 150) + c + repeat(")", 150), 10003},
    {"stack_overflow_nested", nested_right("INCL", 40), 10003},
    {"omit_stack_overflow", nested_right("OMIT", 40), 10006},
    {"incl_with_omit", "INCL(" + c + ") OMIT(" + c + ")", 10306},
};

class condition_refusals : public ::testing::TestWithParam<refusal_case> {};

// Each row is a whole job in a directory of its own. The control text is added to the message, so
// a failure shows what was parsed.
TEST_P(condition_refusals, fail_with_their_code) {
    const auto& rc = GetParam();
    t::temp_dir dir;
    t::write_file(dir / "in", join(lines));
    EXPECT_EQ(t::run(dir / "in", dir / "out", rc.ctl), composed(rc.code)) << rc.ctl;
}

// The lambda names each instance after its row instead of its index, so inserting or moving rows
// leaves the other test names unchanged.
INSTANTIATE_TEST_SUITE_P(conditions, condition_refusals, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(conditions, limits_that_are_accepted) {
    t::temp_dir dir;
    t::write_file(dir / "in", join(lines));
    // 199 entries; a literal of 50 bytes; groups nested as deep as the stack allows.
    EXPECT_EQ(t::run(dir / "in", dir / "out", chain(100)), 0u);
    EXPECT_EQ(t::run(dir / "in", dir / "out", "INCL(1,1,CHA,NE,\"" + std::string(50, 'A') + "\")"), 0u);
    // Thirty levels of three entries put about 90 on the stack, as many as the 90 plain
    // parentheses below. The refused rows use 40 levels and 150 parentheses, so the exact limit
    // lies between and is not fixed here.
    EXPECT_EQ(t::run(dir / "in", dir / "out", nested_right("INCL", 30)), 0u);
    EXPECT_EQ(t::run(dir / "in", dir / "out", "INCL" + repeat("(", 90) + c + repeat(")", 90)), 0u);
    // Reads back the last run only. Its condition holds for the lines that start with a capital A,
    // so "abcd" and "XBCE" drop out and the other two keep their order.
    EXPECT_EQ(t::read_file(dir / "out"), lines[0] + lines[3]);
}

TEST(conditions, a_second_statement_replaces_the_first) {
    t::temp_dir dir;
    t::write_file(dir / "in", join(lines));
    // The first statement alone would keep all four lines, since they start with A, a, X and A; a
    // single line left shows that its conditions are gone.
    ASSERT_EQ(
        t::run(dir / "in", dir / "out", "INCL(1,1,CHA,EQ,\"A\",OR,1,1,CHA,EQ,\"a\",OR,1,1,CHA,EQ,\"X\") INCL(1,1,CHA,EQ,\"X\")"),
        0u);
    EXPECT_EQ(t::read_file(dir / "out"), lines[2]);
}

}  // namespace
