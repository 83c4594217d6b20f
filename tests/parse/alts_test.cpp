// The ALTS statement: a good table, a short file, a wrong first byte, a missing file, a
// name too long for the path buffer and a failing read; the file is never left open.
#include <gtest/gtest.h>

#include "compare/helpers.h"
#include "job/result_codes.h"
#include "parse/parse.h"
#include "platform/platform.h"
#include "support.h"

namespace {
// Runs the handler over the operand text that follows the keyword.
std::uint32_t alts(const std::string& operands) {
    gv.scan.cur = reinterpret_cast<const std::uint8_t*>(operands.data());
    gv.scan.end = gv.scan.cur + operands.size();
    gv.err_flag = 0;
    gv.ret_code = 0;
    s_stmt_alts();
    return gv.err_flag ? gv.ret_code : 0;
}

std::string table(std::size_t size, std::uint8_t first = 0xAC) {
    std::string t(size, '\0');
    if (size) t[0] = char(first);
    for (std::size_t v = 0; v < 256 && 9 + v < size; ++v) t[9 + v] = char(255 - v);   // reversed
    return t;
}
}  // namespace

TEST(Alts, LoadsTheTable) {
    t::temp_dir d;
    t::write_file(d / "good.alt", table(265));
    ct::reset();
    const int fds = t::open_fds();
    EXPECT_EQ(alts("(" + d / "good.alt" + ")"), 0u);
    EXPECT_EQ(gv.alts_given, 1);
    EXPECT_EQ(alt_weights()[0], 255);
    EXPECT_EQ(alt_weights()[255], 0);
    EXPECT_EQ(t::open_fds(), fds);
    // A quoted name may hold blanks and parentheses.
    t::write_file(d / "a (b).alt", table(265));
    ct::reset();
    EXPECT_EQ(alts("(\"" + d / "a (b).alt" + "\")"), 0u);
    EXPECT_EQ(alt_weights()['A'], 255 - 'A');
}

TEST(Alts, ShortFileKeepsTheWeightsItDoesNotReach) {
    t::temp_dir d;
    t::write_file(d / "short.alt", table(9 + 66));   // weights of bytes 0..65
    ct::reset();
    EXPECT_EQ(alts("(" + d / "short.alt" + ")"), 0u);
    EXPECT_EQ(alt_weights()[65], 255 - 65);
    EXPECT_EQ(alt_weights()[66], 0);
    EXPECT_EQ(alt_weights()[255], 0);
}

TEST(Alts, Failures) {
    t::temp_dir d;
    t::write_file(d / "wrong.alt", table(265, 0xAB));
    t::write_file(d / "empty.alt", "");
    t::write_file(d / "good.alt", table(265));
    ct::reset();
    const int fds = t::open_fds();
    EXPECT_EQ(alts("(" + d / "wrong.alt" + ")"), rc::alts_failed);
    EXPECT_EQ(alts("(" + d / "empty.alt" + ")"), rc::alts_failed);
    EXPECT_EQ(alts("(" + d / "missing.alt" + ")"), rc::alts_failed);
    EXPECT_EQ(alts(d / "good.alt"), rc::alts_failed);          // no "("
    EXPECT_EQ(alts("("), rc::alts_failed);                      // no name
    EXPECT_EQ(alts("(\"\")"), rc::alts_failed);                 // empty name
    EXPECT_EQ(alts("(\"" + std::string(5000, 'a') + "\")"), rc::alts_failed);   // too long
    EXPECT_EQ(alts("(\"" + d / "good.alt" + std::string(1, '\0') + "x\")"), rc::alts_failed);
    // A failing read closes the file before the handler reports.
    s_fault_arm(fault_op::read, 1, fault_kind::fail, 5);
    EXPECT_EQ(alts("(" + d / "good.alt" + ")"), rc::alts_failed);
    s_fault_clear();
    // A short read is read on to the end.
    s_fault_arm(fault_op::read, 1, fault_kind::short_io, 0);
    EXPECT_EQ(alts("(" + d / "good.alt" + ")"), 0u);
    s_fault_clear();
    EXPECT_EQ(alt_weights()[255], 0);
    EXPECT_EQ(t::open_fds(), fds);
}
