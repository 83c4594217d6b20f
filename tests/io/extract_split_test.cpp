// The lines of a TXT or LF-ended GP input found on the job's threads: for a table of inputs whose
// records end anywhere against the threads' slices (lone LF and lone CR in the data,
// records longer than a slice, a CR LF cut by the end of a read), an end-of-data byte,
// a last line without its end, more records than the pointer area holds, a file and a
// pipe, copy and sort give the output, count and code of one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/support.h"

namespace {
std::string lines(std::size_t bytes, std::size_t min_len, std::size_t max_len, std::uint64_t seed, bool odd_bytes) {
    t::xorshift next{seed};
    std::string s;
    while (s.size() < bytes) {
        const std::size_t len = min_len + next() % (max_len - min_len + 1);
        std::string l = std::to_string(next() % 100000);
        while (l.size() < len) {
            const std::uint64_t r = next() % 40;
            l.push_back(odd_bytes && r == 0 ? '\n' : odd_bytes && r == 1 ? '\r' : char('a' + r % 26));
        }
        s += l + "\r\n";
    }
    return s;
}

TEST(ExtractSplit, LinesFoundOnTheThreadsAreThoseOfOneThread) {
    const std::string mixed = lines(3'000'000, 1, 300, 1, true);
    std::string marker = mixed;
    marker[1'612'345] = char(26);   // within the second read, ahead of its last slices
    std::string cr_end = mixed;
    cr_end.pop_back();   // the file ends in the CR of its last line end
    struct row {
        const char* name;
        std::string in;
    };
    const row rows[] = {
        {"lone LF and CR in the data", mixed},
        {"records longer than a slice", lines(3'000'000, 60'000, 200'000, 2, true)},
        {"no final line end", mixed.substr(0, mixed.size() - 2)},
        {"ends in a CR", cr_end},
        {"an end-of-data byte", marker},
        {"more records than the pointer area", lines(5'000'000, 1, 3, 3, false)},
        {"one long line", std::string(400'000, 'x') + "\r\n" + mixed.substr(0, 500'000)},
    };
    t::temp_dir dir;
    for (const auto& r : rows) {
        t::write_file(dir / "in.txt", r.in);
        for (const char* job : {"", "SORT(1,4,CHA,A) ", "FILE(GP,(10),()) ", "FILE(GP,(10),()) SORT(1,4,CHA,A) "})
            for (const bool piped : {false, true}) {
                std::string first;
                std::int32_t first_count = -1;
                std::uint32_t first_code = ~0u;
                for (const char* threads : {"THREADS(1)", "THREADS(4)", "THREADS(9)"}) {
                    SCOPED_TRACE(std::string(r.name) + ", " + job + threads + (piped ? ", piped" : ""));
                    // Reads of 1,536,000 bytes: long enough to be cut into slices.
                    const std::string ctl = std::string(job) + "CORE(60000) WORK(" + dir.path + "/) " + threads;
                    std::int32_t count = -1;
                    const std::uint32_t code = piped ? t::run_piped({r.in}, dir / "out.txt", ctl, &count)
                                                     : t::run(dir / "in.txt", dir / "out.txt", ctl, &count);
                    const std::string out = t::read_file(dir / "out.txt");
                    if (first_code == ~0u) {
                        first = out, first_count = count, first_code = code;
                        ASSERT_EQ(code, 0u);
                        ASSERT_GT(count, 0);
                        continue;
                    }
                    EXPECT_EQ(code, first_code);
                    EXPECT_EQ(count, first_count);
                    EXPECT_TRUE(out == first);
                }
            }
    }
}
}  // namespace
