// Every path of a job that opens or reopens its output uses the one output name it was
// given: a quoted name holding a blank or a comma, through both batch entry points,
// for the straight merge and the sort it falls back to, the last batch, the final
// merge, a copy, APPE and its undo, and a rename that fails. A file named after the
// name's first word is never touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "brel32.h"
#include "platform/platform.h"
#include "support/support.h"

namespace {
// Builds n lines, each an eight-digit key, a bar, 20 to 69 copies of one letter and CRLF. The
// values follow from the seed alone, so each run of the test sees the same data. With ordered set,
// whole lines are sorted, which also puts the keys in ascending order.
std::string lines(int n, std::uint64_t seed, bool ordered) {
    std::vector<std::string> v;
    std::uint64_t x = seed;
    for (int i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        char key[16];
        // The shift leaves 24 bits, at most 16777215, so the key is exactly the eight digits that
        // the (1,8,CHA,A) fields compare.
        std::snprintf(key, sizeof key, "%08u", unsigned(x >> 40) % 100000000u);
        v.push_back(std::string(key) + "|" + std::string(20 + (x >> 20) % 50, char('a' + i % 26)) + "\r\n");
    }
    if (ordered) std::sort(v.begin(), v.end());
    std::string s;
    for (const auto& l : v) s += l;
    return s;
}

TEST(OutputName, EveryOpeningOfTheOutputUsesItsWholeQuotedName) {
    t::temp_dir d;
    // c stays unsorted so that a merge reading it meets keys out of sequence and has to fall back
    // to sorting.
    const std::string a = lines(3000, 3, true), b = lines(2000, 4, true), c = lines(2500, 5, false);
    t::write_file(d / "a.txt", a);
    t::write_file(d / "b.txt", b);
    t::write_file(d / "c.txt", c);
    const std::string ordered = d / "a.txt" + " " + d / "b.txt", unordered = d / "a.txt" + " " + d / "c.txt";
    const std::string work = "WORK(" + d.path + "/) ";
    // The expected results come from plain sorts to names without a blank or comma. Both files are
    // removed again because each case compares the whole directory listing.
    ASSERT_EQ(t::run(ordered, d / "want_ab", "SORT(1,8,CHA,A)"), 0u);
    ASSERT_EQ(t::run(unordered, d / "want_ac", "SORT(1,8,CHA,A)"), 0u);
    const std::string want_ab = t::read_file(d / "want_ab"), want_ac = t::read_file(d / "want_ac");
    std::remove((d / "want_ab").c_str());
    std::remove((d / "want_ac").c_str());
    const std::string old = "old line\r\n";

    struct row {
        const char* name;
        std::string ins, ctl, before;
        fault_op fails;   // count_: none
        // Counts from 1. Zero suits an operation whose number of calls is not known beforehand.
        std::uint64_t nth;   // 0: the last call of a clean run
        std::uint32_t code;
        std::string after;
    };
    // Expected codes with a cause are the code times 100 plus errno: 33400 + EIO is code 334.
    const row rows[] = {
        {"straight merge", ordered, "MERG(1,8,CHA,A)", "", fault_op::count_, 0, 0, want_ab},
        {"straight merge falls back to sorting", unordered, "MERG(1,8,CHA,A)", "", fault_op::count_, 0, 0, want_ac},
        {"the fallback replaces an old output", unordered, "MERG(1,8,CHA,A)", old, fault_op::count_, 0, 0, want_ac},
        {"the fallback appends", unordered, "MERG(1,8,CHA,A) APPE", old, fault_op::count_, 0, 0, old + want_ac},
        {"the fallback's append undone", unordered, "MERG(1,8,CHA,A) APPE", old, fault_op::write, 0, 24000u + EIO, old},
        {"last batch", unordered, "SORT(1,8,CHA,A)", old, fault_op::count_, 0, 0, want_ac},
        {"final merge", unordered, work + "CORE(80) SORT(1,8,CHA,A)", old, fault_op::count_, 0, 0, want_ac},
        {"copy", d / "c.txt", "", "", fault_op::count_, 0, 0, c},
        {"the rename fails", unordered, "SORT(1,8,CHA,A)", old, fault_op::rename, 1, 33400u + EIO, old},
    };
    for (const std::string base : {"out put.dat", "out,put+2.dat"}) {
        const std::string path = d / base, quoted = "\"" + path + "\"";
        // Where a name cut at its blank or comma would lead, for both names.
        const std::string first_word = d / "out";
        for (const row& r : rows) {
            for (const bool terminated : {true, false}) {
                SCOPED_TRACE(std::string(r.name) + ", " + base + (terminated ? ", S_1MAINS" : ", S_2MAINS"));
                // Rebuilds the starting state on every call, since a case may run twice and the
                // first run leaves its output behind.
                auto run = [&] {
                    std::remove(path.c_str());
                    if (!r.before.empty()) t::write_file(path, r.before);
                    t::write_file(first_word, "decoy");
                    std::int32_t n = -1, res = -1;
                    return terminated ? S_1MAINS(r.ins.c_str(), quoted.c_str(), r.ctl.c_str(), &n, &res)
                                      : S_2MAINS(nullptr, r.ins.data(), std::int32_t(r.ins.size()), quoted.data(),
                                                 std::int32_t(quoted.size()), r.ctl.data(), std::int32_t(r.ctl.size()), &n, &res);
                };
                std::uint64_t nth = r.nth;
                // A clean run counts the calls of this operation; that count is the number of the
                // last one, which for the undone append fails after earlier writes went through.
                if (r.fails != fault_op::count_ && nth == 0) {
                    s_fault_clear();
                    ASSERT_EQ(run(), 0u);
                    nth = s_fault_calls(r.fails);
                }
                s_fault_clear();
                if (r.fails != fault_op::count_) s_fault_arm(r.fails, nth, fault_kind::fail, EIO);
                const std::uint32_t code = run();
                s_fault_clear();
                EXPECT_EQ(code, r.code);
                // Compared as a bool so that a mismatch prints the size, not the whole contents.
                EXPECT_TRUE(t::read_file(path) == r.after) << t::read_file(path).size();
                EXPECT_EQ(t::read_file(first_word), "decoy");
                // The division drops the errno, and the reported path must be the full name
                // without its quotes.
                if (r.code / 100 == 334) {
                    EXPECT_EQ(brel32_last_path(), path);
                }
                // The exact listing also catches work or temporary files left behind.
                std::vector<std::string> want = {"a.txt", "b.txt", "c.txt", "out"};
                if (t::exists(path)) want.push_back(base);
                std::sort(want.begin(), want.end());
                EXPECT_EQ(d.names(), want);
            }
        }
        // The next name's listings expect only its own output.
        std::remove(path.c_str());
    }
}
}  // namespace
