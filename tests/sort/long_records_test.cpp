// Records longer than a data area: random lines, some of them many areas long, sorted
// and merged at a small CORE (so that they go through runs and merge passes) and
// compared with the sort program of the machine, and with the same job at CORE(0),
// where every record fits a data area, for OUTR and SUM. A record longer than the
// whole memory of the job fails with 245 and words that name it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brel32.h"
#include "support/support.h"

namespace {
std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string joined(const std::vector<std::string>& v, std::size_t from = 0, std::size_t step = 1) {
    std::string s;
    for (std::size_t i = from; i < v.size(); i += step) s += v[i];
    return s;
}

std::string sort_program(const std::string& args, const std::string& out) {
    const std::string cmd = "LC_ALL=C /usr/bin/sort -s -k1.1,1.10 " + args + " > " + quoted(out);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return t::read_file(out);
}

struct long_records : ::testing::Test {
    t::temp_dir dir;
    std::string job(const std::string& ins, const std::string& ctl) {
        const std::string out = dir / "out.txt";
        const std::uint32_t code = t::run(ins, out, "WORK(" + dir.path + "/) " + ctl);
        EXPECT_EQ(code, 0u) << ctl << ": " << brel32_result_text(code);
        return t::read_file(out);
    }
};

TEST_F(long_records, sort_and_merge_as_the_sort_program) {
    for (const std::uint64_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        const auto lines = t::long_lines(seed, 400, 3000, 30'000);
        const std::string in = dir / "in.txt";
        t::write_file(in, joined(lines));
        const std::string sorted = sort_program(quoted(in), dir / "want.txt");
        const std::string uniq = dir / "uniq.txt";
        ASSERT_EQ(std::system(("uniq " + quoted(dir / "want.txt") + " > " + quoted(uniq)).c_str()), 0);
        for (const char* front : {"CORE(0) ", "CORE(80) THREADS(1) ", "CORE(80) THREADS(4) ", "CORE(200) THREADS(4) "}) {
            SCOPED_TRACE(front);
            EXPECT_TRUE(job(in, std::string(front) + "SORT(1,10,CHA,A)") == sorted);
            // The held record's buffer (B) bounds the records a data area holds.
            EXPECT_TRUE(job(in, std::string(front) + "SORT(1,10,CHA,A) DUPO(B30100)") == t::read_file(uniq));
        }
        // Three sorted inputs merged.
        std::string names;
        for (int f = 0; f < 3; ++f) {
            const std::string part = dir / ("part" + std::to_string(f));
            t::write_file(dir / "raw", joined(lines, std::size_t(f), 3));
            sort_program(quoted(dir / "raw"), part);
            names += (f ? " " : "") + quoted(part);
        }
        const std::string merged = sort_program("-m " + names, dir / "merged.txt");
        const std::string ins = dir / "part0," + dir / "part1," + dir / "part2";
        for (const char* front : {"CORE(80) THREADS(1) ", "CORE(80) THREADS(4) "})
            EXPECT_TRUE(job(ins, std::string(front) + "MERG(1,10,CHA,A)") == merged) << front;
    }
}

// SUM against a model over the sort program's order: the first record of each key
// holds the sum of the group's counts, right-aligned in the field (one alone keeps it).
TEST_F(long_records, sum_as_a_model_over_the_sort_program) {
    const auto lines = t::long_lines(41, 400, 3000, 30'000);
    const std::string in = dir / "in.txt";
    t::write_file(in, joined(lines));
    const std::string sorted = sort_program(quoted(in), dir / "want.txt");
    std::vector<std::string> recs;
    for (std::size_t at = 0; at < sorted.size();) {
        const std::size_t end = sorted.find('\n', at) + 1;
        recs.push_back(sorted.substr(at, end - at));
        at = end;
    }
    std::string want;
    for (std::size_t i = 0; i < recs.size();) {
        std::size_t j = i;
        int sum = 0;
        for (; j < recs.size() && recs[j].compare(0, 10, recs[i], 0, 10) == 0; ++j) sum += std::stoi(recs[j].substr(10, 4));
        std::string first = recs[i];
        if (j - i > 1) {
            char field[8];
            std::snprintf(field, sizeof field, "%4d", sum);
            first.replace(10, 4, field);
        }
        want += first;
        i = j;
    }
    for (const char* front : {"CORE(80) THREADS(1) ", "CORE(80) THREADS(4) "})
        EXPECT_TRUE(job(in, std::string(front) + "SORT(1,10,CHA,A) SUM(11,4,NUM)") == want) << front;
}

// Where every record fits a data area (CORE(0)) the job takes the paths of records of
// any other length: the small CORE must give the same bytes.
TEST_F(long_records, outrec_and_duplicates_as_with_areas_that_hold_them) {
    const auto lines = t::long_lines(21, 400, 3000, 30'000);
    const std::string in = dir / "in.txt";
    t::write_file(in, joined(lines));
    for (const char* stmts : {"SORT(1,10,CHA,A) OUTR(11,E,\"|\",1,10)", "SORT(1,10,CHA,D) DUPE(B30100)",
                              "SORT(1,10,CHA,A) OUTR(1,12,CRLF)", "SORT(1,10,CHA,A) DUPI(B30100) OUTR(1,14,CRLF)"}) {
        SCOPED_TRACE(stmts);
        const std::string want = job(in, std::string("CORE(0) ") + stmts);
        ASSERT_FALSE(want.empty());
        for (const char* front : {"CORE(80) THREADS(1) ", "CORE(80) THREADS(4) "})
            EXPECT_TRUE(job(in, std::string(front) + stmts) == want) << front;
    }
}

// A pipe cannot be read again: the bytes of a long record a fill could not keep are
// carried, however long.
TEST_F(long_records, piped_input) {
    const auto lines = t::long_lines(31, 200, 3000, 30'000);
    const std::string out = dir / "out.txt";
    t::write_file(dir / "in.txt", joined(lines));
    const std::string want = sort_program(quoted(dir / "in.txt"), dir / "want.txt");
    for (const char* front : {"CORE(80) THREADS(1) ", "CORE(80) THREADS(4) "}) {
        ASSERT_EQ(t::run_piped({joined(lines)}, out, "WORK(" + dir.path + "/) " + front + "SORT(1,10,CHA,A)"), 0u) << front;
        EXPECT_TRUE(t::read_file(out) == want) << front;
    }
}

TEST_F(long_records, longer_than_the_whole_memory_fails_with_its_words) {
    const std::string in = dir / "in.txt";
    t::write_file(in, "bbb\r\naaa\r\n" + std::string(100'000, 'x') + "\r\nccc\r\n");
    const std::string out = dir / "out.txt";
    const std::uint32_t code = t::run(in, out, "WORK(" + dir.path + "/) CORE(80) SORT(1,3,CHA,A)");
    EXPECT_EQ(code, 24500u);
    EXPECT_EQ(std::string(brel32_result_text(code)),
              "record 3 of " + in + ", of 81920 to 100007 bytes, is longer than the memory of the job: CORE(138) would hold it (-S 138K)");
    // So much memory holds it.
    EXPECT_EQ(t::run(in, out, "WORK(" + dir.path + "/) CORE(138) SORT(1,3,CHA,A)"), 0u);
    EXPECT_EQ(t::read_file(out), "aaa\r\nbbb\r\nccc\r\n" + std::string(100'000, 'x') + "\r\n");
}
}  // namespace
