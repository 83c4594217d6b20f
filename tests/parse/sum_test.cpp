// The SUM statement: the codes of its field list (positions, lengths, types, the list's
// end and size) and of its combinations, and what it stores: the fields, and the
// duplicate comparison over the keys that the checks set up for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "api/api.h"
#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/lang.h"
#include "parse/parse.h"
#include "support.h"

namespace {
// Finds the index of a type in the keyword table, which the tests compare with the type stored for
// a field. t[0] is the size of an entry and the entries follow it; the first byte of an entry is
// skipped and the rest is its name, padded with blanks. With a size of 4, entry 2 would have its
// letters at t[10] to t[12].
std::uint8_t sum_type(const char* name) {
    const auto& t = kw_sum_types;
    for (std::size_t i = 0; i < kw_count(t); ++i) {
        std::string letters(reinterpret_cast<const char*>(&t[1 + i * t[0] + 1]), t[0] - 1);
        // For a name of blanks only, find_last_not_of returns npos, and adding 1 wraps to 0, so
        // the whole name is erased.
        letters.erase(letters.find_last_not_of(' ') + 1);
        if (letters == name) return std::uint8_t(i);
    }
    // ADD_FAILURE does not leave the function, and the 0 returned after it is also a valid index;
    // only the recorded failure tells the two apart.
    ADD_FAILURE() << "no sum type " << name;
    return 0;
}

// Returns the code as the parser stores it, without the factor of 100 that whole jobs apply. The
// results stay in gv for the caller to inspect until the next parse, but gv.ctl_text points into
// ctl and is valid only while that string lives.
std::uint32_t parse(const std::string& ctl) {
    gv = job_state{};
    gv.ctl_text = reinterpret_cast<const std::uint8_t*>(ctl.data());
    gv.ctl_len = std::int32_t(ctl.size());
    s_reset_job();
    s_parse_statements();
    return gv.err_flag ? gv.ret_code : 0u;
}

// fields_text(2) gives "SORT(1,2,CHA,A) SUM(1,2,ZD,1,2,ZD)".
std::string fields_text(std::uint32_t n, const char* each = "1,2,ZD") {
    std::string s = "SORT(1,2,CHA,A) SUM(";
    for (std::uint32_t i = 0; i < n; ++i) s += std::string(i ? "," : "") + each;
    return s + ")";
}

// When the text ends early, the code depends on what was due next: "SUM(1" lacks a length,
// "SUM(1,2" a type and "SUM(1,2,ZD" the closing parenthesis.
TEST(sum_stmt, codes) {
    struct {
        const char* ctl;
        std::uint32_t code;
    } rows[] = {
        {"SORT(1,2,CHA,A) SUM", 0},
        {"SORT(1,2,CHA,A) SUM()", 0},
        {"SORT(1,2,CHA,A) SUM ( )", 0},
        {"SORT(1,2,CHA,A) SUM(1,2,ZD)", 0},
        {"SORT(1,2,CHA,A) SUM(1,2,z,3,4,bi,7,4,I,11,2,P,13,4,E,17,8,FL,25,2,W,27,2,FI,29,5,N)", 0},
        {"SORT(1,2,CHA,A) SUM(1,0,ZD)", rc::field_len_missing},
        {"SORT(1,2,CHA,A) SUM(1,-2,ZD)", rc::field_len_missing},
        {"SORT(1,2,CHA,A) SUM(1", rc::field_len_missing},
        {"SORT(1,2,CHA,A) SUM(#1,2,ZD)", rc::field_pos_bad},
        {"SORT(1,2,CHA,A) SUM(0,2,ZD)", rc::field_pos_bad},
        {"SORT(1,2,CHA,A) SUM(-1,2,ZD)", rc::field_pos_bad},
        {"SORT(1,2,CHA,A) SUM(X,2,ZD)", rc::field_pos_bad},
        {"SORT(1,2,CHA,A) SUM(1,2,XX)", rc::field_type_bad},
        {"SORT(1,2,CHA,A) SUM(1,2,F)", rc::field_type_bad},          // FL and FIX need two letters
        {"SORT(1,2,CHA,A) SUM(1,2", rc::field_type_bad},
        {"SORT(1,2,CHA,A) SUM(", rc::sum_list_not_closed},
        {"SORT(1,2,CHA,A) SUM(1,2,ZD", rc::sum_list_not_closed},
        {"SUM(1,2,ZD)", rc::sum_without_keys},
        {"SUM", rc::sum_without_keys},
        {"SORT(1,2,CHA,A) DUPO SUM", rc::fe_without_reco_or_sum_with_dup},
        {"SORT(1,2,CHA,A) SUM DUPI", rc::fe_without_reco_or_sum_with_dup},
    };
    for (const auto& r : rows) EXPECT_EQ(parse(r.ctl), r.code) << r.ctl;
    EXPECT_EQ(parse(fields_text(100)), 0u);
    // This reads the state left by the parse of 100 fields, so it must come before the next parse,
    // which clears gv.
    EXPECT_EQ(gv.sum_fields.count, 100u);
    EXPECT_EQ(parse(fields_text(101)), rc::list_full_or_open);
    gv = job_state{};
}

TEST(sum_stmt, stores_the_fields_and_sets_up_duplicate_handling) {
    ASSERT_EQ(parse("SORT(3,2,CHA,A,1,1,ZD,D) SUM(5,3,PD,9,4,FIX)"), 0u);
    EXPECT_EQ(gv.sum_given, 1);
    ASSERT_EQ(gv.sum_fields.count, 2u);
    EXPECT_EQ(gv.sum_fields.e[0].pos, 5);
    EXPECT_EQ(gv.sum_fields.e[0].len, 3);
    EXPECT_EQ(gv.sum_fields.e[0].type, sum_type("PD"));
    EXPECT_EQ(gv.sum_fields.e[1].type, sum_type("FIX"));
    // The key fields become the comparison fields of DUPO, with a 2000-byte buffer.
    EXPECT_EQ(gv.dup_on, 1);
    // SUM switches this on by itself, although a DUPO statement written next to SUM is refused.
    EXPECT_EQ(gv.dupo, 1);
    EXPECT_EQ(gv.dup_buf_size, 2000u);
    // The comparison fields follow the order of the SORT keys, not their positions: (3,2) comes
    // before (1,1).
    ASSERT_EQ(gv.dup_fields.count, 2u);
    EXPECT_EQ(gv.dup_fields.e[0].pos, 3);
    EXPECT_EQ(gv.dup_fields.e[0].len, 2);
    EXPECT_EQ(gv.dup_fields.e[1].pos, 1);
    EXPECT_EQ(gv.dup_fields.e[1].len, 1);
    gv = job_state{};
}
}  // namespace
