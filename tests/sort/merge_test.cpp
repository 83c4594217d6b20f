// The merge over hand-made work files in 2,048-byte blocks: the order of equal keys
// across runs, run records split across blocks or ending exactly with a block, damaged
// runs refused, sequence numbers above 2^31 compared unsigned, the intermediate pass,
// and the same passes in two levels on the job's threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "compare/compare.h"
#include "io/io.h"
#include "platform/platform.h"
#include "sort/sort.h"
#include "store/store.h"
#include "support/support.h"

namespace {
struct rec {
    std::string bytes;
    std::uint32_t seq;
};

std::string run_file(const std::vector<rec>& v) {
    std::string s;
    for (const auto& r : v) {
        const std::uint32_t l = std::uint32_t(r.bytes.size());
        for (std::uint32_t x : {l, r.seq})
            for (int i = 0; i < 4; ++i) s.push_back(char(x >> (8 * i)));
        s += r.bytes;
    }
    return s;
}

std::string key_rec(const std::string& key, std::size_t len, char fill) {
    std::string r = key;
    r.resize(len, fill);
    return r;
}

struct merge : ::testing::Test {
    t::temp_dir dir;
    std::string out;
    void SetUp() override {
        out = dir / "out.dat";
        gv.out_name = reinterpret_cast<const std::uint8_t*>(out.c_str());
        gv.out_name_len = std::int32_t(out.size());
        s_reset_job();
        const std::string w = dir.path + "/";
        std::memcpy(gv.work_dir, w.c_str(), w.size() + 1);
        gv.file_type = file_type::fix;          // FIX: no trailer
        gv.stmt_flags[flag::txt] = 0;
        gv.stmt_flags[flag::keys] = 1;
        gv.keys.count = 1;
        gv.keys.e[0] = {1, 4, ftype::cha, 0};
        s_prepare_keys();
        gv.core_k = 80;            // 2,048-byte blocks
        s_make_work_names();
        s_alloc_areas();
        ASSERT_EQ(gv.err_flag, 0);
        ASSERT_EQ(gv.data_area_size, 2048u);
    }
    void TearDown() override {
        s_close_open_files();
        s_stop_job_threads();
        s_free_areas();
        s_fault_clear();
    }
    void runs(const std::vector<std::vector<rec>>& v) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            // The job's own work files, made as a batch writer makes them.
            const std::string bytes = run_file(v[i]);
            const int fd = s_work_create(s_slot_letter(std::uint32_t(i)));
            ASSERT_GE(fd, 0);
            ASSERT_EQ(s_sys_write(fd, bytes.data(), bytes.size()), std::int64_t(bytes.size()));
            s_sys_close(fd);
        }
        gv.num_workfiles = std::uint32_t(v.size());
    }
    // A final pass over the runs that must fail with code; what it leaves goes.
    void merge_fails_with(std::uint32_t code) {
        gv.first_mergefile = 1;
        gv.err_flag = 0;
        s_merge();
        EXPECT_EQ(gv.err_flag, 1);
        EXPECT_EQ(gv.ret_code, code);
        clean_after_failure();
    }
    void clean_after_failure() {
        s_fault_clear();
        s_close_open_files();
        s_stop_job_threads();
        s_work_cleanup();
        for (const auto& n : work_files()) std::remove((dir / n).c_str());
    }
    std::vector<std::string> work_files() const {
        std::vector<std::string> v;
        for (const auto& n : dir.names())   // the lock file of the base aside
            if (n.rfind("sw", 0) == 0 && n.find(".lck") == std::string::npos) v.push_back(n);
        return v;
    }
};

std::string cat(const std::vector<rec>& v) {
    std::string s;
    for (const auto& r : v) s += r.bytes;
    return s;
}

TEST_F(merge, equal_keys_by_sequence_number_whichever_slot) {
    // Slot 0 holds the later records of each key, slot 1 the earlier ones.
    const rec a1{key_rec("AAAA", 30, '2'), 4}, b1{key_rec("BBBB", 30, '2'), 6};
    const rec a0{key_rec("AAAA", 30, '1'), 3}, b0{key_rec("BBBB", 30, '1'), 5}, c0{key_rec("CCCC", 30, '1'), 1};
    runs({{a1, b1}, {a0, b0, c0}});
    gv.first_mergefile = 1;
    s_merge();
    ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
    s_output_settle();   // the new output replaces the old one, as at the end of a job
    EXPECT_EQ(t::read_file(out), cat({a0, a1, b0, b1, c0}));
    EXPECT_EQ(gv.out_count, 5u);
    EXPECT_TRUE(work_files().empty());
    EXPECT_EQ(gv.out_fd, 0);
    for (const auto& r : gv.runs) EXPECT_EQ(r.fd, 0);
}

TEST_F(merge, sequence_numbers_above_two_to_the_31_order_unsigned) {
    const rec late{key_rec("KKKK", 20, 'L'), 0x80000002u}, early{key_rec("KKKK", 20, 'E'), 0x7FFFFFFFu};
    runs({{late}, {early}});
    gv.first_mergefile = 1;
    s_merge();
    ASSERT_EQ(gv.err_flag, 0);
    s_output_settle();   // the new output replaces the old one, as at the end of a job
    EXPECT_EQ(t::read_file(out), cat({early, late}));
}

TEST_F(merge, descending_keys_of_zero_bytes_against_exhausted_runs) {
    // Descending, a key of zero bytes has the largest prefix, the same word an
    // exhausted run holds in the merge: the records still come out, in order.
    gv.keys.e[0].order = 1;
    gv.keys_prepared = 0;
    s_prepare_keys();
    const std::string zero(4, '\0');
    const rec a{key_rec("CCCC", 9, 'a'), 1}, b{key_rec(zero, 9, 'b'), 2}, c{key_rec("DDDD", 9, 'c'), 3},
        d{key_rec(zero, 9, 'd'), 4}, f{key_rec(zero, 9, 'f'), 5};
    runs({{b}, {c, a, d, f}, {a}});
    gv.first_mergefile = 1;
    s_merge();
    ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
    s_output_settle();   // the new output replaces the old one, as at the end of a job
    EXPECT_EQ(t::read_file(out), cat({c, a, a, b, d, f}));
}

TEST_F(merge, records_across_blocks_and_ending_with_a_block) {
    // Slot 0: records of varied lengths, many straddling a 2,048-byte block, the largest
    // a whole block less its header. Slot 1: exactly one block, ending with the file.
    std::vector<rec> r0, r1;
    std::uint32_t seq = 1;
    const std::size_t lens[] = {100, 1500, 700, 2040, 13, 1999, 300, 1800, 5, 1024};
    for (int round = 0; round < 4; ++round)
        for (std::size_t l : lens) {
            char key[8];
            std::snprintf(key, sizeof key, "%04u", seq * 2);
            r0.push_back({key_rec(key, l, char('a' + seq % 26)), seq++});
        }
    r1.push_back({key_rec("0003", 1000, 'x'), 1000});
    r1.push_back({key_rec("0051", 2048 - 16 - 1000, 'y'), 1001});
    runs({r0, r1});
    s_work_path('2');
    ASSERT_EQ(t::read_file(gv.path).size(), 2048u);
    gv.first_mergefile = 1;
    s_merge();
    ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
    std::vector<rec> all = r0;
    all.insert(all.end(), r1.begin(), r1.end());
    std::stable_sort(all.begin(), all.end(), [](const rec& a, const rec& b) {
        const int c = a.bytes.compare(0, 4, b.bytes, 0, 4);
        return c != 0 ? c < 0 : a.seq < b.seq;
    });
    s_output_settle();   // the new output replaces the old one, as at the end of a job
    EXPECT_TRUE(t::read_file(out) == cat(all));
    EXPECT_EQ(gv.out_count, std::uint32_t(all.size()));
}

TEST_F(merge, damaged_runs_are_refused) {
    struct damaged_case {
        const char* name;
        std::string bytes;
    };
    std::string too_long = run_file({{key_rec("AAAA", 10, 'a'), 1}});
    too_long[1] = char(0x10);   // length 4,106: more than a block
    const std::string cut = run_file({{key_rec("AAAA", 100, 'a'), 1}}).substr(0, 60);
    std::string second_cut = run_file({{key_rec("AAAA", 10, 'a'), 1}, {key_rec("BBBB", 100, 'b'), 2}});
    second_cut.resize(second_cut.size() - 30);
    const damaged_case cases[] = {
        {"longer than a block", too_long}, {"cut", cut}, {"second cut", second_cut}, {"three bytes", "abc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runs({{{key_rec("ZZZZ", 10, 'z'), 9}}});
        s_work_path('2');
        t::write_file(gv.path, c.bytes);
        gv.num_workfiles = 2;
        merge_fails_with(rc::run_record_too_long);
    }
}

TEST_F(merge, intermediate_pass_keeps_earlier_slots) {
    // Slot 0 is the result of an earlier pass; slots 1 and 2 merge into slot 1.
    const rec k0{key_rec("MMMM", 10, '0'), 1};
    const rec x{key_rec("BBBB", 10, '1'), 3}, y{key_rec("AAAA", 10, '2'), 4}, z{key_rec("CCCC", 10, '1'), 2};
    runs({{k0}, {x, z}, {y}});
    gv.first_mergefile = 1;   // s_interm moves it on to 2
    s_interm();
    ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
    EXPECT_EQ(gv.num_workfiles, 2u);
    EXPECT_EQ(gv.first_mergefile, 2);
    EXPECT_EQ(gv.interm_pass, 0);
    s_work_path('1');
    EXPECT_EQ(t::read_file(gv.path), run_file({k0}));
    s_work_path('2');
    EXPECT_EQ(t::read_file(gv.path), run_file({y, x, z}));
    EXPECT_EQ(work_files().size(), 2u);
    // A pass that cannot remove a file it merged fails with 312.
    ASSERT_TRUE(s_work_cleanup());
    runs({{k0}, {x, z}, {y}});
    gv.first_mergefile = 1;
    s_fault_arm(fault_op::remove, 2, fault_kind::fail, EACCES);   // slot 2 stays behind
    s_interm();
    EXPECT_EQ(gv.ret_code, rc::work_remove_failed);
}

TEST_F(merge, record_at_a_time_hands_records_back_in_order) {
    gv.stmt_flags[flag::raat] = 1;
    const rec a{key_rec("AAAA", 12, 'a'), 2}, b{key_rec("BBBB", 1500, 'b'), 1}, c{key_rec("CCCC", 900, 'c'), 3};
    runs({{b}, {a, c}});
    gv.first_mergefile = 1;
    std::string got;
    for (int i = 0; i < 10; ++i) {
        s_raat_merge_next();
        ASSERT_EQ(gv.err_flag, 0);
        if (gv.raat_exhausted) break;
        got.append(reinterpret_cast<const char*>(gv.merged_elem.addr), elem_len(gv.merged_elem));
    }
    EXPECT_TRUE(gv.raat_exhausted);
    EXPECT_EQ(got, cat({a, b, c}));
    EXPECT_TRUE(work_files().empty());
}
}  // namespace

namespace {
// Seven runs of records 5 to 1,900 bytes long, many straddling a block, keys from a
// small set so that equal keys meet across runs; and their merged order (key, then
// sequence number).
std::vector<std::vector<rec>> mixed_runs(std::vector<rec>& merged) {
    std::vector<std::vector<rec>> v(7);
    std::uint64_t x = 7;
    std::uint32_t seq = 1;
    for (auto& run : v) {
        const int n = 3 + int(x % 40);
        for (int i = 0; i < n; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            char key[8];
            std::snprintf(key, sizeof key, "%04u", unsigned(x >> 33) % 30u);
            run.push_back({key_rec(key, 5 + (x >> 20) % 1900, char('a' + seq % 26)), seq++});
        }
        std::stable_sort(run.begin(), run.end(),
                         [](const rec& a, const rec& b) { return a.bytes.compare(0, 4, b.bytes, 0, 4) < 0; });
        merged.insert(merged.end(), run.begin(), run.end());
    }
    std::stable_sort(merged.begin(), merged.end(), [](const rec& a, const rec& b) {
        const int c = a.bytes.compare(0, 4, b.bytes, 0, 4);
        return c != 0 ? c < 0 : a.seq < b.seq;
    });
    return v;
}
}  // namespace

TEST_F(merge, a_pass_on_the_threads_gives_the_one_thread_order) {
    // Two threads: one stream and the runs the job's thread reads itself; more: streams
    // only, as many as the workers (at most four), of neighbouring runs.
    std::vector<rec> merged;
    const auto v = mixed_runs(merged);
    for (std::uint32_t threads : {1u, 2u, 3u, 5u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        gv.threads = threads;
        runs(v);
        gv.first_mergefile = 1;
        gv.err_flag = 0;
        s_merge();
        ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
        s_output_settle();
        EXPECT_TRUE(t::read_file(out) == cat(merged));
        EXPECT_EQ(gv.out_count, std::uint32_t(merged.size()));
        EXPECT_TRUE(work_files().empty());
        s_stop_job_threads();
    }
    // An intermediate pass on four threads over the last five runs leaves a run for
    // each of its two groups; the final merge gives the same order.
    gv.threads = 4;
    runs(v);
    gv.first_mergefile = 2;
    s_interm();
    ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
    EXPECT_EQ(gv.num_workfiles, 4u);
    EXPECT_EQ(work_files().size(), 4u);
    gv.first_mergefile = 1;
    s_merge();
    ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
    s_output_settle();
    EXPECT_TRUE(t::read_file(out) == cat(merged));
    EXPECT_TRUE(work_files().empty());
}

TEST_F(merge, a_pass_on_the_threads_stops_at_a_damaged_run_or_a_failed_read) {
    // The damaged run lies in a worker's group or among the runs of the job's thread.
    std::vector<rec> merged;
    auto v = mixed_runs(merged);
    std::string too_long = run_file({{key_rec("0001", 10, 'a'), 900}});
    too_long[1] = char(0x10);   // length 4,106: more than a block
    for (std::uint32_t threads : {2u, 4u})
        for (std::uint32_t slot : {0u, 6u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, damaged slot " + std::to_string(slot));
            gv.threads = threads;
            runs(v);
            s_work_path(s_slot_letter(slot));
            t::write_file(gv.path, run_file(v[slot]) + too_long);
            merge_fails_with(rc::run_record_too_long);
        }
    // Each read of the pass fails in turn: the pass ends with the code and the read's
    // error number, on whichever thread the read was.
    gv.threads = 4;
    runs(v);
    s_fault_clear();
    gv.first_mergefile = 1;
    s_merge();
    ASSERT_EQ(gv.err_flag, 0) << gv.ret_code;
    const std::uint64_t reads = s_fault_calls(fault_op::read);
    s_stop_job_threads();
    ASSERT_GT(reads, 7u);
    for (std::uint64_t i = 1; i <= reads; ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        runs(v);
        s_fault_arm(fault_op::read, i, fault_kind::fail, EIO);
        gv.first_mergefile = 1;
        gv.err_flag = 0;
        s_merge();
        EXPECT_EQ(gv.ret_code, rc::work_read_failed);
        EXPECT_EQ(s_sys_errno(), EIO);
        clean_after_failure();
    }
}
