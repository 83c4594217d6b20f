// Jobs on many threads at once: every thread runs its own job, and what the library
// answers about a job belongs to the thread that ran it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "brel32.h"
#include "support/support.h"

namespace {
// Each thread answers the last path of its own job; a thread that ran none answers "".
TEST(Reentrancy, LastPathBelongsToTheCallingThread) {
    t::temp_dir d;
    const std::string a = d / "a.out", b = d / "b.out";
    t::write_file(d / "in", "b\r\na\r\n");
    std::string seen_a, seen_b, seen_none = "x";
    std::thread ta([&] { t::run(d / "in", a, "SORT(1,1,CHA,A)"); seen_a = brel32_last_path(); });
    ta.join();
    std::thread tb([&] { t::run(d / "in", b, "SORT(1,1,CHA,A)"); seen_b = brel32_last_path(); });
    tb.join();
    std::thread tn([&] { seen_none = brel32_last_path(); });
    tn.join();
    EXPECT_EQ(seen_a, a);
    EXPECT_EQ(seen_b, b);
    EXPECT_EQ(seen_none, "");
}

// Jobs of different keys, selections and merges on threads at once each write what
// they write alone: the comparison plan, the condition program and the merge tree
// belong to the job.
TEST(Reentrancy, JobsOfDifferentKeysAtOnceWriteWhatTheyWriteAlone) {
    t::temp_dir d;
    std::string in;
    std::uint32_t s = 5;
    for (int i = 0; i < 20000; ++i) {
        s = s * 1103515245u + 12345u;
        const std::string n = std::to_string(s >> 8);
        in += n + std::string(12 - n.size() % 12, ' ') + char('a' + (s >> 3) % 26) + "," + std::to_string(i % 97) + "\n";
    }
    t::write_file(d / "in", in);
    const char* jobs[] = {
        "FILE(GP,(10),()) SORT(1,12,CHA,A)",
        "FILE(GP,(10),()) SORT(#2,NUM,D,1,12,CHA,A) CORE(200)",   // work files and a merge
        "FILE(GP,(10),()) INCL(13,1,CHA,GT,\"m\") SORT(13,1,CHA,D,1,5,NUM,A)",
        "FILE(GP,(10),()) OMIT(13,1,CHA,LT,\"f\",OR,1,1,CHA,EQ,\"9\") SORT(5,3,CHA,A) CORE(200)",
    };
    const std::size_t n = std::size(jobs);
    std::vector<std::string> alone(n);
    for (std::size_t j = 0; j < n; ++j) {
        ASSERT_EQ(t::run(d / "in", d / ("alone" + std::to_string(j)), jobs[j]), 0u) << jobs[j];
        alone[j] = t::read_file(d / ("alone" + std::to_string(j)));
    }
    std::vector<int> wrong(n * 3, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < n * 3; ++t)
        threads.emplace_back([&, t] {
            const std::string out = d / ("at-once" + std::to_string(t));
            for (int round = 0; round < 3; ++round)
                if (t::run(d / "in", out, jobs[t % n]) != 0 || t::read_file(out) != alone[t % n]) ++wrong[t];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(n * 3, 0));
}
}  // namespace
