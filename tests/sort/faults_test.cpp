// Faults over a job that reads two inputs and merges through work files: each file
// operation fails in turn, each read and write comes back short once, each allocation
// is refused in turn. Every run ends with a code or with the complete output, and
// leaves no descriptor open and no work file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "job/job_state.h"
#include "job/test_switches.h"
#include "platform/platform.h"
#include "sort/sort.h"
#include "support/support.h"

namespace {
std::string lines(int n, std::uint64_t seed) {
    std::string s;
    std::uint64_t x = seed;
    for (int i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        char key[16];
        std::snprintf(key, sizeof key, "%010u", unsigned(x >> 40) % 5000u);
        s += std::string(key) + "|" + std::to_string(i) + std::string(20 + (x >> 20) % 60, 'p') + "\r\n";
    }
    return s;
}

struct merge_faults : ::testing::Test {
    t::temp_dir dir;
    std::string ins, out, ctl, want;
    std::uint32_t count_want = 0;

    void prepare(int n_each, const char* core) {
        t::write_file(dir / "a.txt", lines(n_each, 11));
        t::write_file(dir / "b.txt", lines(n_each, 12));
        ins = dir / "a.txt" + " " + dir / "b.txt";
        out = dir / "out.txt";
        ctl = std::string(core) + " WORK(" + dir.path + "/) SORT(1,10,CHA,A)";
        std::int32_t n = 0;
        ASSERT_EQ(t::run(ins, out, ctl, &n), 0u);
        want = t::read_file(out);
        count_want = std::uint32_t(n);
    }
    void clean() {
        for (const auto& n : dir.names())
            if (n.rfind("sw", 0) == 0 || n == "out.txt") std::remove((dir / n).c_str());
    }
    // One faulty run: a code, or success with the whole output; nothing left open.
    void run_once(const std::string& what) {
        clean();
        const int fds = t::open_fds();
        std::int32_t n = -1;
        const std::uint32_t code = t::run(ins, out, ctl, &n);
        const bool fired = s_fault_fired();
        s_fault_clear();
        SCOPED_TRACE(what);
        EXPECT_EQ(t::open_fds(), fds);
        if (code == 0) {
            EXPECT_TRUE(t::read_file(out) == want);
            EXPECT_EQ(std::uint32_t(n), count_want);
        } else {
            EXPECT_TRUE(fired);
        }
        // Success or failure, the job leaves no file of its own; only a lock file whose
        // own removal failed (312) can stay.
        for (const auto& f : dir.names()) {
            if (f.rfind("sw", 0) != 0) continue;
            EXPECT_TRUE(code / 100 == 312 && f.substr(8) == ".lck") << f << " code " << code;
        }
    }
    std::uint64_t calls(fault_op op) {
        clean();
        s_fault_clear();
        EXPECT_EQ(t::run(ins, out, ctl), 0u);
        const auto c = s_fault_calls(op);
        s_fault_clear();
        return c;
    }
};

constexpr fault_op file_ops[] = {fault_op::open,  fault_op::read,   fault_op::write, fault_op::seek,
                                 fault_op::close, fault_op::rename, fault_op::remove};

TEST_F(merge_faults, each_file_operation_fails_in_turn) {
    // About 130 KB: a few runs and a final merge; on three threads the final merge reads
    // its runs on the workers.
    for (const char* core : {"CORE(80)", "CORE(80) THREADS(3)"}) {
        prepare(1200, core);
        for (fault_op op : file_ops) {
            const auto n = calls(op);
            for (std::uint64_t i = 1; i <= n; ++i) {
                s_fault_arm(op, i, fault_kind::fail, EIO);
                run_once(std::string(core) + ": op " + std::to_string(int(op)) + " call " + std::to_string(i));
            }
        }
    }
}

TEST_F(merge_faults, short_reads_and_writes) {
    // On four threads the runs are written over several files each, and read across them.
    for (const char* core : {"CORE(80)", "CORE(80) THREADS(4)"}) {
        const bool spread = core[8] != 0;
        s_test_set_switches({.run_share = spread ? 4096u : 0u});
        prepare(1200, core);
        if (spread) { ASSERT_GT(gv.runs_spread, 0u); }
        for (fault_op op : {fault_op::read, fault_op::write}) {
            const auto n = calls(op);
            for (std::uint64_t i = 1; i <= n; ++i) {
                s_fault_arm(op, i, fault_kind::short_io, 0);
                run_once(std::string(core) + ": short op " + std::to_string(int(op)) + " call " + std::to_string(i));
            }
        }
        s_test_set_switches({});
    }
}

TEST_F(merge_faults, one_batch_sorted_as_it_is_written_fails_cleanly) {
    // One batch that goes straight to the output, on four threads, in shares of 4 KB: its
    // pieces are sorted and written side by side; every write, seek and allocation fails
    // or is cut short in turn.
    s_test_set_switches({.run_share = 4096u, .wide_cut = true});
    prepare(3000, "THREADS(4)");
    for (fault_op op : {fault_op::write, fault_op::seek, fault_op::alloc, fault_op::close}) {
        const auto n = calls(op);
        for (std::uint64_t i = 1; i <= n; ++i) {
            s_fault_arm(op, i, fault_kind::fail, op == fault_op::alloc ? ENOMEM : EIO);
            run_once("op " + std::to_string(int(op)) + " call " + std::to_string(i));
            if (op != fault_op::write) continue;
            s_fault_arm(op, i, fault_kind::short_io, 0);
            run_once("short op " + std::to_string(int(op)) + " call " + std::to_string(i));
        }
    }
    s_test_set_switches({});
}

TEST_F(merge_faults, allocations_refused_in_turn) {
    prepare(1200, "CORE(80)");
    const auto n = calls(fault_op::alloc);
    for (std::uint64_t i = 1; i <= n; ++i) {
        s_fault_arm(fault_op::alloc, i, fault_kind::fail_from, ENOMEM);
        run_once("alloc from " + std::to_string(i));
    }
}

TEST_F(merge_faults, intermediate_pass_operations_fail_in_turn) {
    // About 2 MB: 35 runs, so the pass renames its X file (on three or four threads, a
    // file for each of two groups, merged side by side; on four, the runs written over
    // several files each); the many reads and writes are sampled, the rest fail one by one.
    for (const char* core : {"CORE(80)", "CORE(80) THREADS(3)", "CORE(80) THREADS(4)"}) {
        const bool spread = std::string(core).find("(4)") != std::string::npos;
        s_test_set_switches({.run_share = spread ? 4096u : 0u});
        prepare(11000, core);
        if (spread) { ASSERT_GT(gv.runs_spread, 0u); }
        for (fault_op op : file_ops) {
            const auto n = calls(op);
            const std::uint64_t step = n > 80 ? n / 40 : 1;
            for (std::uint64_t i = 1; i <= n; i += step) {
                s_fault_arm(op, i, fault_kind::fail, EIO);
                run_once(std::string(core) + ": op " + std::to_string(int(op)) + " call " + std::to_string(i));
            }
        }
        s_test_set_switches({});
    }
}

TEST_F(merge_faults, a_failing_job_repeated_leaks_no_descriptor) {
    prepare(1200, "CORE(80)");
    const int fds = t::open_fds();
    for (int i = 0; i < 100; ++i) {
        clean();
        s_fault_arm(fault_op::read, 40, fault_kind::fail, EIO);   // inside the merge
        EXPECT_NE(t::run(ins, out, ctl), 0u);
        s_fault_clear();
    }
    EXPECT_EQ(t::open_fds(), fds);
}

TEST(merge_devices, work_directory_missing_or_unwritable) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines(3000, 13));
    const std::string ctl = " CORE(80) SORT(1,10,CHA,A)";
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "WORK(" + d.path + "/none/)" + ctl) / 100, 210u);
    EXPECT_EQ(t::run(d / "in.txt", "/dev/full", "WORK(" + d.path + "/)" + ctl) / 100, 240u);
}
}  // namespace
