// The life of a job that is cut short: a failure or a cancel at each phase of a sort
// through work files, reached through the progress callback, ends with its code, no
// file of the job left in the work directory and the old output as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "brel32.h"
#include "support/support.h"

namespace {
// Lines of 60 to 100 bytes with scrambled keys; about 2 MB for 22000 of them.
std::string lines(int n) {
    std::string s;
    std::uint64_t x = 7;
    for (int i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        char key[16];
        std::snprintf(key, sizeof key, "%010u", unsigned(x >> 33) % 1000000u);
        s += std::string(key) + "|" + std::string(48 + (x >> 20) % 40, 'a' + char(i % 26)) + "\r\n";
    }
    return s;
}

// Where the job is when the callback acts.
enum class phase { start, first_fill, first_run, interm_pass, final_merge };
// What the callback does there.
enum class act { cancel_call, cancel_return, fail_write, nothing };

struct trigger {
    static inline phase at = phase::start;
    static inline act what = act::cancel_call;
    static inline bool done = false;

    static bool reached(const brel32_progress* p) {
        switch (at) {
        case phase::start: return p->event == BREL32_PROGRESS_START;
        case phase::first_fill: return p->event == BREL32_PROGRESS_READ;
        case phase::first_run: return p->event == BREL32_PROGRESS_RUN;
        // Inside a pass: it has read its first blocks and written some records.
        case phase::interm_pass:
            return p->event == BREL32_PROGRESS_MERGING && p->merge_pass == 1 && p->records_written > 0;
        // Far into the final merge: many blocks of the output are written already.
        case phase::final_merge:
            return p->event == BREL32_PROGRESS_MERGING && p->merge_pass == 2 && p->records_written > 5000;
        }
        return false;
    }
    static int fn(void*, const brel32_progress* p) {
        if (done || !reached(p)) return 0;
        done = true;
        switch (what) {
        case act::cancel_call: brel32_cancel(); return 0;
        case act::cancel_return: return 1;
        case act::fail_write: s_fault_arm(fault_op::write, 1, fault_kind::fail, ENOSPC); return 0;
        case act::nothing: return 0;
        }
        return 0;
    }
};

struct lifecycle : ::testing::Test {
    t::temp_dir dir, work;
    const std::string old_output = "the old output\r\n";
    std::string in = dir / "in.txt", out = dir / "out.txt";
    std::string ctl = "SORT(1,10,CHA,A) CORE(80) WORK(\"" + work.path + "/\")";
    void SetUp() override { t::write_file(in, lines(22000)); }
    void TearDown() override {
        brel32_set_progress(nullptr, nullptr);
        s_fault_clear();
    }
    std::uint32_t run_with(phase at, act what) {
        trigger::at = at;
        trigger::what = what;
        trigger::done = false;
        brel32_set_progress(trigger::fn, nullptr);
        const std::uint32_t code = t::run(in, out, ctl);
        brel32_set_progress(nullptr, nullptr);
        s_fault_clear();
        EXPECT_TRUE(trigger::done);
        return code;
    }
};

TEST_F(lifecycle, the_job_ends_with_its_code_at_each_phase) {
    struct row { phase at; act what; std::uint32_t code; };
    const row rows[] = {
        {phase::start, act::cancel_call, 33200},      {phase::start, act::cancel_return, 33200},
        {phase::first_fill, act::cancel_call, 33200}, {phase::first_fill, act::cancel_return, 33200},
        {phase::first_fill, act::fail_write, 24000 + ENOSPC},
        {phase::first_run, act::cancel_call, 33200},  {phase::first_run, act::cancel_return, 33200},
        {phase::first_run, act::fail_write, 24000 + ENOSPC},
        {phase::interm_pass, act::cancel_call, 33200}, {phase::interm_pass, act::cancel_return, 33200},
        {phase::interm_pass, act::fail_write, 24000 + ENOSPC},
        {phase::final_merge, act::cancel_call, 33200}, {phase::final_merge, act::cancel_return, 33200},
        {phase::final_merge, act::fail_write, 24000 + ENOSPC},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("phase " + std::to_string(int(r.at)) + " act " + std::to_string(int(r.what)));
        t::write_file(out, old_output);
        EXPECT_EQ(run_with(r.at, r.what), r.code);
        EXPECT_EQ(work.names(), std::vector<std::string>{});
        EXPECT_EQ(t::read_file(out), old_output);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// The old output stays as it was until the job has succeeded: a copy whose second input
// is missing, and APPE jobs that fail in their final write (the appended records are
// cut off again, and the byte 26 the first record replaced is back).
TEST_F(lifecycle, a_failed_job_leaves_the_old_output_byte_for_byte) {
    const std::string old_txt = "zz old record\r\n\x1a";
    struct row { const char* name; std::string ins, ctl, before; phase at; act what; std::uint32_t code; };
    const row rows[] = {
        // Many batches of the first input are written before the second is opened.
        {"copy, second input missing", in + " " + dir / "missing.txt", "CORE(80)", old_output, phase::start,
         act::nothing, 21400 + ENOENT},
        {"APPE sort, write fails in the final merge", in, ctl + " APPE", old_txt, phase::final_merge, act::fail_write,
         24000 + ENOSPC},
        {"APPE copy, write fails", in, "APPE", old_txt, phase::first_fill, act::fail_write, 24000 + ENOSPC},
        {"APPE to an empty file", in, ctl + " APPE", "", phase::final_merge, act::fail_write, 24000 + ENOSPC},
        {"APPE sort, cancelled in the final merge", in, ctl + " APPE", old_txt, phase::final_merge, act::cancel_call,
         33200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        t::write_file(out, r.before);
        trigger::at = r.at;
        trigger::what = r.what;
        trigger::done = false;
        brel32_set_progress(trigger::fn, nullptr);
        EXPECT_EQ(t::run(r.ins, out, r.ctl), r.code);
        brel32_set_progress(nullptr, nullptr);
        s_fault_clear();
        EXPECT_TRUE(t::read_file(out) == r.before) << t::read_file(out).size();
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "out.txt"}));
        EXPECT_EQ(work.names(), std::vector<std::string>{});
    }
}

// Record-at-a-time: a call whose failure ends the run removes the run's files before
// it returns; a failed return call leaves the run open, and its end call removes them.
TEST_F(lifecycle, a_record_at_a_time_run_removes_its_files_when_it_ends) {
    const std::string records = lines(9000);
    auto start_and_release = [&](int fault_after) {
        std::int32_t len = std::int32_t(ctl.size()), res = -1;
        S_1RAAT(1, ctl.data(), &len, &res);
        EXPECT_EQ(res, 0);
        std::size_t at = 0;
        for (int i = 0; at < records.size(); ++i) {
            if (i == fault_after) s_fault_arm(fault_op::write, 1, fault_kind::fail, ENOSPC);
            const std::size_t end = records.find('\n', at) + 1;
            std::string r = records.substr(at, end - at);
            len = std::int32_t(r.size());
            S_1RAAT(2, r.data(), &len, &res);
            at = end;
            if (res != 0) return res;
        }
        return res;
    };
    struct row { const char* name; int fault_after; std::int32_t call; };
    const row rows[] = {
        {"a release whose batch cannot be written", 4000, 2},
        {"a call of an unknown type", -1, 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::int32_t res = start_and_release(r.fault_after);
        s_fault_clear();
        if (r.call != 2) {
            ASSERT_EQ(res, 0);
            EXPECT_FALSE(work.names().empty());   // the runs are on disk
            std::int32_t len = 0;
            S_1RAAT(r.call, nullptr, &len, &res);
        }
        EXPECT_NE(res, 0);
        EXPECT_EQ(work.names(), std::vector<std::string>{});
    }
    // A return call that fails in the merge keeps the run and its files until the end call.
    std::int32_t res = start_and_release(-1);
    ASSERT_EQ(res, 0);
    std::vector<char> buf(256);
    std::int32_t len = 0;
    s_fault_arm(fault_op::read, 1, fault_kind::fail, EIO);
    S_1RAAT(3, buf.data(), &len, &res);
    s_fault_clear();
    EXPECT_EQ(res, 313);
    EXPECT_FALSE(work.names().empty());
    S_1RAAT(4, nullptr, &len, &res);
    EXPECT_EQ(res, 313);
    EXPECT_EQ(work.names(), std::vector<std::string>{});
}

TEST_F(lifecycle, a_cancel_stops_only_the_jobs_running_when_it_is_called) {
    brel32_cancel();   // between jobs: no job runs, none is cancelled
    EXPECT_EQ(t::run(in, out, ctl), 0u);
    EXPECT_EQ(run_with(phase::first_run, act::cancel_call), 33200u);
    EXPECT_EQ(t::run(in, out, ctl), 0u);   // the next job runs unhindered
}
}  // namespace
