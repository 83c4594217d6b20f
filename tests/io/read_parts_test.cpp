// Long reads of an input file, read in parts on the job's threads: whole jobs over files
// whose reads are cut into parts give the output, count and code of one read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/support.h"

namespace {
std::string lines(std::size_t bytes, std::size_t min_len, std::size_t max_len, std::uint64_t seed) {
    t::xorshift next{seed};
    std::string s;
    while (s.size() < bytes) {
        const std::size_t len = min_len + next() % (max_len - min_len + 1);
        std::string l = std::to_string(next() % 100000);
        while (l.size() < len) { l.push_back(char('a' + next() % 26)); }
        s += l + "\r\n";
    }
    return s;
}

// Areas of 1,536,000 bytes make every full read one of parts on the threads (of 384,000
// bytes at four threads): inputs that end inside a part or on a part's end, several
// files, records cut by the areas' ends and more records than the pointer area holds
// (the file goes back to the first record not taken) sort and copy as on one thread;
// a read cut short anywhere is read on, and one that fails fails the job with its error.
TEST(ReadParts, ReadsInPartsAreThoseOfOneRead) {
    const std::string big = lines(4'500'000, 1, 300, 4);
    struct row {
        const char* name;
        std::vector<std::string> files;
    };
    const row rows[] = {
        {"one file, ending inside a part", {big}},
        {"ending on the end of a part at four threads", {big.substr(0, 3 * 384'000)}},
        {"three files", {big.substr(0, 2'500'000), big.substr(2'500'000, 1'300'000), big.substr(3'800'000)}},
        {"more records than the pointer area", {lines(3'000'000, 1, 2, 5)}},
    };
    t::temp_dir dir;
    for (const auto& r : rows) {
        for (const char* job : {"SORT(1,4,CHA,A) ", "FILE(FIX,7) ", "FILE(FIX,7) SORT(1,3,CHA,D) "}) {
            std::string list;
            for (std::size_t f = 0; f < r.files.size(); ++f) {
                const std::string p = dir / ("in" + std::to_string(f));
                const std::string& in = r.files[f];
                t::write_file(p, job[0] == 'F' ? in.substr(0, in.size() / 7 * 7) : in);   // whole records of 7
                list += (f ? "," : "") + p;
            }
            std::string first;
            std::int32_t first_count = -1;
            for (const char* threads : {"THREADS(1)", "THREADS(4)", "THREADS(9)"}) {
                SCOPED_TRACE(std::string(r.name) + ", " + job + threads);
                const std::string ctl = std::string(job) + "CORE(60000) WORK(" + dir.path + "/) " + threads;
                std::int32_t count = -1;
                s_fault_clear();
                ASSERT_EQ(t::run(list, dir / "out", ctl, &count), 0u);
                const std::uint64_t reads = s_fault_calls(fault_op::read);
                if (first_count < 0) {
                    first = t::read_file(dir / "out"), first_count = count;
                    continue;
                }
                EXPECT_EQ(count, first_count);
                EXPECT_TRUE(t::read_file(dir / "out") == first);
                // A read cut short is read on; one that fails fails the job with its error.
                // A job may read in fewer calls than the one counted (a batch written
                // behind the fill, where the timing says so, keeps its reads whole): a
                // fault the job never reached leaves it as it was.
                if (std::string(threads) != "THREADS(4)") continue;
                for (const std::uint64_t nth : {std::uint64_t(1), reads / 2, reads}) {
                    SCOPED_TRACE(nth);
                    s_fault_arm(fault_op::read, nth, fault_kind::short_io, 0);
                    EXPECT_EQ(t::run(list, dir / "out", ctl, &count), 0u);
                    EXPECT_TRUE(t::read_file(dir / "out") == first);
                    s_fault_clear();   // counts afresh, and forgets whether the short read fired
                    s_fault_arm(fault_op::read, nth, fault_kind::fail, EIO);
                    const std::uint32_t code = t::run(list, dir / "out", ctl, &count);
                    if (s_fault_fired()) {
                        EXPECT_NE(code, 0u);
                        EXPECT_EQ(code % 100, std::uint32_t(EIO));
                    } else {
                        EXPECT_EQ(code, 0u);
                        EXPECT_TRUE(t::read_file(dir / "out") == first);
                    }
                    s_fault_clear();
                }
            }
        }
    }
}
}  // namespace
