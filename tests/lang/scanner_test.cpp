// The scanner: tokens, comments, quotes, both delimiter sets, keyword lookup with
// abbreviations, the parenthesis routines and the number conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "parse_case.h"

namespace {
// Chooses which table of gv all_tokens passes to s_next_token. Under name, parentheses belong to
// the token and a bracket opens a comment only where a token would start: a[1].txt stays whole,
// while [c] is skipped.
enum class set { stmt, name };

// The expected tokens are listed in order and without their quotes. An empty list means that the
// first call already raises err_flag, as for empty text or a quote or comment that is never
// closed.
struct token_case {
    const char* name;
    std::string text;
    set delims;
    std::uint8_t quote;
    std::vector<std::string> tokens;
};

// Reads until err_flag rises, which is how s_next_token reports the end of the text as well as an
// unclosed quote or comment. The three look alike here, so a case tells them apart only by the
// tokens collected before.
std::vector<std::string> all_tokens(const std::string& text, set delims, std::uint8_t quote) {
    s_reset_job();
    // Set after the reset and before the first token is read, so the case's own quote is the one
    // in force.
    gv.quote_char = quote;
    pt::scan(text);
    std::vector<std::string> out;
    const char* d = delims == set::stmt ? gv.stmt_delims : gv.name_delims;
    // The flag is tested before a token is taken, so the failing call adds nothing. The length
    // cannot serve as the end test: '' is a real token of length 0.
    for (s_next_token(d); !gv.err_flag; s_next_token(d)) {
        EXPECT_LE(gv.scan.cur, gv.scan.end);
        out.emplace_back(reinterpret_cast<const char*>(gv.scan.tok_start), gv.scan.tok_len);
        // Stops a scanner that never raises err_flag. The longest case has 5 tokens, so a list of
        // 101 fails the comparison instead of hanging the run.
        if (out.size() > 100) break;
    }
    EXPECT_EQ(gv.scan.tok_len, 0u);
    return out;
}

using strs = std::vector<std::string>;

TEST(scanner, tokens) {
    // A quote counts only as the first byte of a token: AB"C keeps it, while "AB"CD ends at the
    // closing quote and gives two tokens with no separator between. Texts holding a zero byte are
    // built with an explicit length, since construction from a plain literal would stop at that
    // byte.
    const token_case cases[] = {
        {"parens_and_commas", "SORT(1,5,CHA,A)", set::stmt, '"', strs{"SORT", "1", "5", "CHA", "A"}},
        {"blanks", "SORT 1 5 CHA A", set::stmt, '"', strs{"SORT", "1", "5", "CHA", "A"}},
        {"tab_cr_lf_plus_brackets", "A\tB\r\nC+D]E", set::stmt, '"', strs{"A", "B", "C", "D", "E"}},
        {"comment_first", "[a, (b) c] SORT", set::stmt, '"', strs{"SORT"}},
        {"comment_between", "A[x]B", set::stmt, '"', strs{"A", "B"}},
        {"comment_never_closed", "[a, (b) SORT", set::stmt, '"', strs{}},
        {"comment_open_after_token", "SORT [x", set::stmt, '"', strs{"SORT"}},
        {"apostrophes", "'X Y,Z'", set::stmt, '\'', strs{"X Y,Z"}},
        {"empty_quotes", "''", set::stmt, '\'', strs{""}},
        {"quote_never_closed", "'abc", set::stmt, '\'', strs{}},
        {"quote_then_token", "\"AB\"CD", set::stmt, '"', strs{"AB", "CD"}},
        {"brackets_inside_quotes", "\"[a](b)\" c", set::stmt, '"', strs{"[a](b)", "c"}},
        {"quote_inside_plain", "AB\"C D", set::stmt, '"', strs{"AB\"C", "D"}},
        {"apostrophe_plain_under_double", "'A B'", set::stmt, '"', strs{"'A", "B'"}},
        {"zero_byte_separates", std::string("AB\0CD", 5), set::stmt, '"', strs{"AB", "CD"}},
        {"only_separators", " ,,\t\r\n", set::stmt, '"', strs{}},
        {"empty", "", set::stmt, '"', strs{}},
        {"names_with_parens", "a(1).txt+b.txt", set::name, '"', strs{"a(1).txt", "b.txt"}},
        {"name_with_blank", "my file.txt", set::name, '"', strs{"my", "file.txt"}},
        {"quoted_name", "\"my file.txt\",x", set::name, '"', strs{"my file.txt", "x"}},
        {"bracket_inside_name", "a[1].txt [c] b", set::name, '"', strs{"a[1].txt", "b"}},
        {"zero_byte_in_names", std::string("a\0b", 3), set::name, '"', strs{"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(all_tokens(c.text, c.delims, c.quote), c.tokens) << c.name;
}

TEST(scanner, token_at_end_of_text_then_end) {
    s_reset_job();
    pt::scan("  AB");
    s_next_token(gv.stmt_delims);
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.scan.tok_len, 2u);
    // The last token reaches the end of the text with err_flag still 0; only the following call
    // raises it. A final word with no delimiter behind it is therefore not lost.
    EXPECT_EQ(gv.scan.cur, gv.scan.end);
    EXPECT_EQ(gv.scan.delims, gv.stmt_delims);
    s_next_token(gv.stmt_delims);
    EXPECT_EQ(gv.err_flag, 1);
}

TEST(scanner, plain_token_leaves_the_delimiter) {
    s_reset_job();
    pt::scan("AB)C");
    s_next_token(gv.stmt_delims);
    ASSERT_EQ(gv.err_flag, 0);
    // The scan stops on the delimiter instead of passing it, which is what lets s_expect_close
    // find the parenthesis right after a token.
    EXPECT_EQ(*gv.scan.cur, ')');
    s_expect_close();
    EXPECT_EQ(gv.err_flag, 0);
    EXPECT_EQ(*gv.scan.cur, 'C');
}

struct kw_case {
    const char* token;
    const std::uint8_t* table;
    int index;   // -1 = not found
};

// A longer token may pick another entry than its own beginning: D finds nothing, DE gives 3 and
// DEB gives 29. The table matters as well: F is 17 among the field types but unknown among the sum
// types.
TEST(scanner, keyword_lookup) {
    const auto* st = kw_statements.data();
    const auto* ft = kw_field_types.data();
    const kw_case cases[] = {
        {"S", st, 13},
        {"so", st, 13},
        {"SORTED", st, 13},
        {"L", st, 7},
        {"LA", st, 23},
        {"DE", st, 3},
        {"DEB", st, 29},
        {"D", st, -1},
        {"C", st, -1},
        {"APP", st, -1},
        {"SU", st, -1},
        {"SUM", st, 22},
        {"sum", st, 22},
        {"SUMX", st, -1},
        {"CORE", st, 2},
        {"COR", st, -1},
        {"ap", st, 21},
        {"DUP", st, -1},
        {"dupi", st, 19},
        {"OP", st, 26},
        {"F", ft, 17},
        {"FL", ft, 18},
        {"FLOAT", ft, -1},
        {"I", ft, 9},
        {"IP", ft, 20},
        {"CHARACTER", ft, 0},
        {"A", ft, -1},
        {"AL", ft, -1},
        {"ALT", ft, 12},
        {"alp", ft, 1},
        {"SP", ft, 15},
        {"S", ft, -1},
        {"DB", kw_file_types.data(), 9},
        {"F", kw_file_types.data(), -1},
        {"FE", kw_file_types.data(), 1},
        {"FEX", kw_file_types.data(), -1},
        {"MEG", kw_core_units.data(), 0},
        {"MB", kw_core_units.data(), 0},
        {"m", kw_core_units.data(), 0},
        {"kb", kw_core_units.data(), 1},
        {"x", kw_core_units.data(), -1},
        {"ASC", kw_orders.data(), 0},
        {"descending", kw_orders.data(), 1},
        {"RR", kw_rrn.data(), -1},
        {"rrn", kw_rrn.data(), 0},
        {"OR", kw_connectors.data(), 2},
        {"XXX", kw_connectors.data(), 0},
        {"BT-R", kw_outrec_items.data(), 5},
        {"FIX", kw_sum_types.data(), 7},
        {"F", kw_sum_types.data(), -1},
        {"GE", kw_operators.data(), 4},
    };
    for (const auto& c : cases) {
        s_reset_job();
        const std::string t = c.token;
        pt::scan(t);
        s_next_token(gv.stmt_delims);
        ASSERT_EQ(gv.err_flag, 0) << c.token;
        EXPECT_EQ(s_find_keyword(c.table), c.index) << c.token;
        // A miss is reported twice, by -1 and by err_flag. Index 0 is a hit, so a result must be
        // tested for being negative, not for being zero.
        EXPECT_EQ(gv.err_flag, c.index < 0 ? 1 : 0) << c.token;
    }
}

TEST(scanner, lookup_shortens_a_long_token) {
    s_reset_job();
    pt::scan("SORTED");
    s_next_token(gv.stmt_delims);
    EXPECT_EQ(s_find_keyword(kw_statements.data()), 13);
    // The lookup changes the scan state: tok_len falls from 6 to the 4 bytes that matched. Code
    // that needs the whole token must take it before the lookup.
    EXPECT_EQ(gv.scan.tok_len, 4u);
}

// Zero bytes are a prefix of every keyword, so without a rule of its own an empty quoted token
// could pass as an abbreviation.
TEST(scanner, empty_token_matches_nothing) {
    s_reset_job();
    pt::scan("\"\"");
    s_next_token(gv.stmt_delims);
    ASSERT_EQ(gv.err_flag, 0);
    ASSERT_EQ(gv.scan.tok_len, 0u);
    for (const std::uint8_t* table : {kw_statements.data(), kw_field_types.data(), kw_orders.data(), kw_file_types.data(),
                                      kw_core_units.data(), kw_sum_types.data()}) {
        // Set again for each table because a lookup may alter tok_len.
        gv.scan.tok_len = 0;
        EXPECT_EQ(s_find_keyword(table), -1);
    }
}

// Both routines skip blanks and commas, but a TAB stops s_expect_close although s_next_token
// treats it as a separator. On failure the cursor stays on the byte that did not fit.
TEST(scanner, parenthesis_routines) {
    s_reset_job();
    pt::scan("  , )X");
    s_expect_close();
    EXPECT_EQ(gv.err_flag, 0);
    EXPECT_EQ(*gv.scan.cur, 'X');

    pt::scan("\t)");
    const auto* start = gv.scan.cur;
    s_expect_close();
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.scan.cur, start);   // left on the TAB

    pt::scan(" , ");
    s_expect_open();
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.scan.cur, gv.scan.end);   // nothing read beyond the end

    pt::scan(" ((");
    s_expect_open();
    // The failures above left err_flag at 1 and no s_reset_job came between, so this also shows
    // that a new scan and a successful open start from a clear flag.
    EXPECT_EQ(gv.err_flag, 0);
    // The open took just one parenthesis; the close meets the second and must not consume it.
    s_expect_close();
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(*gv.scan.cur, '(');
}

// Numbers beyond the type read as its smallest value, which no operand takes; the
// conversion stops at the end of the token even when digits follow it in the text.
TEST(scanner, number_conversion) {
    constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
    constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    struct row {
        const char* text;
        std::int32_t i32;
        std::int64_t i64;
    };
    // The smallest value is ambiguous: -2147483648 and 2147483648 both read as i32min. The last
    // row is 2^64 + 1, which would become 1 if the sum simply wrapped. Tokens without a leading
    // number give 0, just as a written zero does.
    const row rows[] = {
        {"123", 123, 123},
        {"-5", -5, -5},
        {"+7", 7, 7},
        {"12ab", 12, 12},
        {"abc", 0, 0},
        {"-", 0, 0},
        {"\"\"", 0, 0},
        {"\"12\"3", 12, 12},
        {"007", 7, 7},
        {"2147483647", i32max, 2147483647},
        {"2147483648", i32min, 2147483648LL},
        {"-2147483648", i32min, -2147483648LL},
        {"-2147483649", i32min, -2147483649LL},
        {"99999999999999999999999", i32min, i64min},
        {"-99999999999999999999999", i32min, i64min},
        {"9223372036854775807", i32min, i64max},
        {"9223372036854775808", i32min, i64min},
        {"-9223372036854775808", i32min, i64min},
        {"18446744073709551617", i32min, i64min},
    };
    for (const auto& r : rows) {
        s_reset_job();
        pt::scan(r.text);
        s_next_token(gv.stmt_delims);
        ASSERT_EQ(gv.err_flag, 0) << r.text;
        // Both conversions run on the same token, so the first must leave it unchanged for the
        // second.
        EXPECT_EQ(s_token_i32(), r.i32) << r.text;
        EXPECT_EQ(s_token_i64(), r.i64) << r.text;
    }
}

TEST(scanner, number_after_the_first_byte) {
    s_reset_job();
    pt::scan("#12");
    s_next_token(gv.stmt_delims);
    EXPECT_EQ(s_token_i32_from(1), 12);
    // An offset equal to the token's length, or beyond it as with 9, leaves no digits and gives 0.
    EXPECT_EQ(s_token_i32_from(3), 0);
    EXPECT_EQ(s_token_i32_from(9), 0);
    pt::scan("B-4");
    s_next_token(gv.stmt_delims);
    // The sign is accepted at the offset too, not only at the token's first byte.
    EXPECT_EQ(s_token_i32_from(1), -4);
}
}  // namespace
