// Jobs on many threads at once: every thread runs its own job, and what the library
// answers about a job belongs to the thread that ran it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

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
}  // namespace
