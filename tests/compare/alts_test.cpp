// The ALT order over whole jobs: a collating table from the file ALTS names, letters
// that weigh alike, weights all equal, and a table that is missing.
#include <gtest/gtest.h>

#include "job/result_codes.h"
#include "support.h"

namespace {
std::string table(std::size_t size, std::uint8_t first = 0xAC) {
    std::string t(size, '\0');
    if (size) t[0] = char(first);
    for (std::size_t v = 0; v < 256 && 9 + v < size; ++v) t[9 + v] = char(255 - v);   // reversed
    return t;
}
}  // namespace

TEST(Alts, WholeJobs) {
    t::temp_dir d;
    std::string w = table(265);
    for (int v = 0; v < 256; ++v) w[9 + v] = 0;
    w[9 + 'a'] = w[9 + 'A'] = 1;   // a and A equal, the blank ignored
    w[9 + 'b'] = w[9 + 'B'] = 2;
    w[9 + 'c'] = w[9 + 'C'] = 3;
    t::write_file(d / "t.alt", w);
    t::write_file(d / "in.txt", "c1\r\nB2\r\n a3\r\nA4\r\nb5\r\n");
    const std::string ctl = "ALTS(" + d / "t.alt" + ") SORT(1,2,ALT,A)";
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", ctl), 0u);
    // Digits and the blank weigh 0; " a" and "A4" are equal and keep their input order.
    EXPECT_EQ(t::read_file(d / "out.txt"), " a3\r\nA4\r\nB2\r\nb5\r\nc1\r\n");

    // All weights equal: every key is equal and the input order stays.
    std::string flat = table(265);
    for (int v = 0; v < 256; ++v) flat[9 + v] = 7;
    t::write_file(d / "flat.alt", flat);
    EXPECT_EQ(t::run(d / "in.txt", d / "out2.txt", "ALTS(" + d / "flat.alt" + ") SORT(1,2,ALT,D)"), 0u);
    EXPECT_EQ(t::read_file(d / "out2.txt"), "c1\r\nB2\r\n a3\r\nA4\r\nb5\r\n");

    EXPECT_EQ(t::run(d / "in.txt", d / "out3.txt", "ALTS(" + d / "nope.alt" + ") SORT(1,2,ALT,A)"), rc::alts_failed);
}
