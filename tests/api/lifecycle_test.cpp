// The life of a job that is cut short: a failure or a cancel at each phase of a sort
// through work files, reached through the progress callback, ends with its code, no
// file of the job left in the work directory and the old output as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "api/api.h"
#include "job/test_switches.h"
#include "job/vocab.h"
#include "brel32.h"
#include "platform/platform.h"
#include "sort/sort.h"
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
enum class act { cancel_call, cancel_return, fail_write, nothing, kill };

struct trigger {
    static inline phase at = phase::start;
    static inline act what = act::cancel_call;
    static inline bool done = false;

    static bool reached(const brel32_progress* p) {
        switch (at) {
            case phase::start: return p->event == BREL32_PROGRESS_START;
            case phase::first_fill: return p->event == BREL32_PROGRESS_READ;
            case phase::first_run:
                return p->event == BREL32_PROGRESS_RUN;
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
            case act::kill: ::raise(SIGKILL); return 0;   // no cleanup of its own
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
    struct row {
        phase at;
        act what;
        std::uint32_t code;
    };
    const row rows[] = {
        {phase::start, act::cancel_call, 33200},
        {phase::start, act::cancel_return, 33200},
        {phase::first_fill, act::cancel_call, 33200},
        {phase::first_fill, act::cancel_return, 33200},
        {phase::first_fill, act::fail_write, 34300 + ENOSPC},   // a run's write: the work file's code
        {phase::first_run, act::cancel_call, 33200},
        {phase::first_run, act::cancel_return, 33200},
        {phase::first_run, act::fail_write, 34300 + ENOSPC},
        {phase::interm_pass, act::cancel_call, 33200},
        {phase::interm_pass, act::cancel_return, 33200},
        {phase::interm_pass, act::fail_write, 34300 + ENOSPC},
        {phase::final_merge, act::cancel_call, 33200},
        {phase::final_merge, act::cancel_return, 33200},
        {phase::final_merge, act::fail_write, 24000 + ENOSPC},
    };
    const std::string one_thread = ctl;
    // Also with the batch sorts and the merge passes on four threads: the passes in key
    // ranges, or in two levels (groups of runs merged into streams by the workers).
    const std::pair<const char*, bool> settings[] = {{"", false}, {" THREADS(4)", true}, {" THREADS(4)", false}};
    for (const auto& [threads, ranged] : settings)
        for (const row& r : rows) {
            SCOPED_TRACE("phase " + std::to_string(int(r.at)) + " act " + std::to_string(int(r.what)) + threads +
                         (ranged ? " ranged" : ""));
            ctl = one_thread + threads;
            s_test_set_switches({.ranged_merge = ranged});
            t::write_file(out, old_output);
            EXPECT_EQ(run_with(r.at, r.what), r.code);
            EXPECT_EQ(work.names(), std::vector<std::string>{});
            EXPECT_EQ(t::read_file(out), old_output);
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "out.txt"}));
        }
    s_test_set_switches({});
    ctl = one_thread;
}

// The old output stays as it was until the job has succeeded: a copy whose second input
// is missing, and APPE jobs that fail in their final write (the appended records are
// cut off again, and the byte 26 the first record replaced is back).
TEST_F(lifecycle, a_failed_job_leaves_the_old_output_byte_for_byte) {
    const std::string old_txt = "zz old record\r\n\x1a";
    struct row {
        const char* name;
        std::string ins, ctl, before;
        phase at;
        act what;
        std::uint32_t code;
    };
    const row rows[] = {
        // Many batches of the first input are written before the second is opened.
        {"copy, second input missing", in + " " + dir / "missing.txt", "CORE(80)", old_output, phase::start, act::nothing,
         21400 + ENOENT},
        {"APPE sort, write fails in the final merge", in, ctl + " APPE", old_txt, phase::final_merge, act::fail_write,
         24000 + ENOSPC},
        {"APPE copy, write fails", in, "APPE", old_txt, phase::first_fill, act::fail_write, 24000 + ENOSPC},
        {"APPE to an empty file", in, ctl + " APPE", "", phase::final_merge, act::fail_write, 24000 + ENOSPC},
        {"APPE sort, cancelled in the final merge", in, ctl + " APPE", old_txt, phase::final_merge, act::cancel_call, 33200},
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
        S_1RAAT(raat_call::start, ctl.data(), &len, &res);
        EXPECT_EQ(res, 0);
        std::size_t at = 0;
        for (int i = 0; at < records.size(); ++i) {
            if (i == fault_after) s_fault_arm(fault_op::write, 1, fault_kind::fail, ENOSPC);
            const std::size_t end = records.find('\n', at) + 1;
            std::string r = records.substr(at, end - at);
            len = std::int32_t(r.size());
            S_1RAAT(raat_call::release, r.data(), &len, &res);
            at = end;
            if (res != 0) return res;
        }
        return res;
    };
    struct row {
        const char* name;
        int fault_after;
        std::int32_t call;
    };
    const row rows[] = {
        {"a release whose batch cannot be written", 4000, raat_call::release},
        {"a call of an unknown type", -1, 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::int32_t res = start_and_release(r.fault_after);
        s_fault_clear();
        if (r.call != raat_call::release) {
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
    S_1RAAT(raat_call::next, buf.data(), &len, &res);
    s_fault_clear();
    EXPECT_EQ(res, 313);
    EXPECT_FALSE(work.names().empty());
    S_1RAAT(raat_call::end, nullptr, &len, &res);
    EXPECT_EQ(res, 313);
    EXPECT_EQ(work.names(), std::vector<std::string>{});
}

// A job on several threads reads the next batch while the one before is sorted and
// written behind it (small areas take that path here only because the test asks for
// it). The host still sees the one-thread order: every report on the job's own thread,
// each run reported before any read of the batch after it, with the figures of its
// own batch, and each input file's report before the run that holds its last records.
// The output is the one-thread output.
struct report_log {
    static inline std::vector<brel32_progress> seen;   // an input file's report: event -1
    static inline std::thread::id job_thread;
    static inline bool on_other_thread = false;
    static inline std::uint32_t file_records = 0;   // records of the files reported so far
    static int fn(void*, const brel32_progress* p) {
        if (std::this_thread::get_id() != job_thread) on_other_thread = true;
        seen.push_back(*p);
        return 0;
    }
    static void input(void*, const brel32_input_info* f) {
        if (std::this_thread::get_id() != job_thread) on_other_thread = true;
        file_records += f->records;
        seen.push_back({0, 0, file_records, 0, 0, std::uint32_t(f->index), -1});   // its index as the pass
    }
};

TEST_F(lifecycle, a_job_reading_ahead_reports_in_the_one_thread_order) {
    // The lines in 30 files, so that files end inside batches and at their ends.
    const std::string all = t::read_file(in);
    std::string list;
    for (std::size_t at = 0, f = 0; at < all.size(); ++f) {
        std::size_t end = std::min(all.size(), at + all.size() / 30);
        end = all.find('\n', end - 1) + 1;
        if (end == 0) end = all.size();
        const std::string name = dir / ("part" + std::to_string(f));
        t::write_file(name, all.substr(at, end - at));
        list += (list.empty() ? "" : ",") + name;
        at = end;
    }
    std::string first;
    for (const char* threads : {"", " THREADS(2)", " THREADS(4)"}) {
        SCOPED_TRACE(threads);
        s_test_set_switches({.small_banks = *threads != 0});
        report_log::seen.clear();
        report_log::job_thread = std::this_thread::get_id();
        report_log::on_other_thread = false;
        report_log::file_records = 0;
        brel32_set_progress(report_log::fn, nullptr);
        brel32_set_input_report(report_log::input, nullptr);
        std::int32_t count = -1;
        EXPECT_EQ(t::run(list, out, ctl + threads, &count), 0u);
        brel32_set_progress(nullptr, nullptr);
        brel32_set_input_report(nullptr, nullptr);
        s_test_set_switches({});
        EXPECT_EQ(count, 22000);
        if (first.empty()) first = t::read_file(out);
        else EXPECT_TRUE(t::read_file(out) == first);
        EXPECT_FALSE(report_log::on_other_thread);
        std::uint32_t runs = 0, passes = 0, files = 0, last_read = 0, file_records = 0;
        std::int64_t last_bytes = 0;
        for (std::size_t i = 0; i < report_log::seen.size(); ++i) {
            const brel32_progress& p = report_log::seen[i];
            if (p.event == -1) {   // an input file's report: after its reads, in list order
                ASSERT_EQ(p.merge_pass, files++) << i;
                ASSERT_LE(p.records_read, last_read) << i;
                file_records = p.records_read;
                continue;
            }
            ASSERT_GE(p.records_read, last_read) << i;
            ASSERT_GE(p.bytes_read, last_bytes) << i;
            if (p.event == BREL32_PROGRESS_MERGE) ++passes;
            if (p.event == BREL32_PROGRESS_RUN) {
                ASSERT_EQ(p.runs_written, ++runs);
                // The run holds what was read before it, and no read of the next batch came first.
                ASSERT_EQ(p.records_read, last_read) << i;
                ASSERT_GE(p.records_read, file_records) << i;
                if (passes == 0) { ASSERT_EQ(p.records_written, p.records_read) << i; }
            }
            last_read = p.records_read;
            last_bytes = p.bytes_read;
        }
        EXPECT_EQ(files, 30u);
        EXPECT_GE(passes, 2u);   // intermediate passes between the runs, and the final merge
        EXPECT_EQ(work.names(), std::vector<std::string>{});
    }
}

// A failure or a cancel while a batch is sorted and written behind the next fill: at a
// run's report (the next write is the batch behind, the next read the fill), at a read
// held back behind a run, and after an intermediate pass. The job ends with its code
// and leaves no file; the old output stays as it was.
struct nth_report {
    static inline int event = BREL32_PROGRESS_RUN;
    static inline std::uint32_t nth = 0, count = 0;
    static inline std::function<int()> act;
    static inline bool done = false;
    static int fn(void*, const brel32_progress* p) {
        if (done || p->event != event || ++count != nth) return 0;
        done = true;
        return act();
    }
};

TEST_F(lifecycle, a_job_reading_ahead_ends_with_its_code_at_each_batch) {
    auto fail = [](fault_op op, int err) {
        return [op, err] {
            s_fault_arm(op, 1, fault_kind::fail, err);
            return 0;
        };
    };
    auto cancel_call = [] {
        brel32_cancel();
        return 0;
    };
    auto stop = [] { return 1; };
    struct row {
        const char* name;
        int event;
        std::uint32_t nth;
        std::function<int()> act;
        std::uint32_t code;
    };
    const row rows[] = {
        {"a cancel at a run", BREL32_PROGRESS_RUN, 3, cancel_call, 33200},
        {"a stop at a run", BREL32_PROGRESS_RUN, 3, stop, 33200},
        {"a cancel at a read held behind a run", BREL32_PROGRESS_READ, 60, cancel_call, 33200},
        {"a stop at a read held behind a run", BREL32_PROGRESS_READ, 60, stop, 33200},
        {"the write of the batch behind", BREL32_PROGRESS_RUN, 3, fail(fault_op::write, ENOSPC), 34300 + ENOSPC},
        {"the read of the fill ahead", BREL32_PROGRESS_RUN, 3, fail(fault_op::read, EIO), 21600 + EIO},
        {"the work file of the batch handed on", BREL32_PROGRESS_RUN, 3, fail(fault_op::open, EMFILE), 21000 + EMFILE},
        {"the write of a batch after a pass", BREL32_PROGRESS_RUN, 31, fail(fault_op::write, ENOSPC), 34300 + ENOSPC},
        {"a stop at a run after a pass", BREL32_PROGRESS_RUN, 31, stop, 33200},
    };
    for (const char* threads : {" THREADS(2)", " THREADS(4)"})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + threads);
            t::write_file(out, old_output);
            nth_report::event = r.event;
            nth_report::nth = r.nth;
            nth_report::count = 0;
            nth_report::act = r.act;
            nth_report::done = false;
            s_test_set_switches({.small_banks = true});
            brel32_set_progress(nth_report::fn, nullptr);
            EXPECT_EQ(t::run(in, out, ctl + threads), r.code);
            brel32_set_progress(nullptr, nullptr);
            s_test_set_switches({});
            s_fault_clear();
            EXPECT_TRUE(nth_report::done);
            EXPECT_EQ(work.names(), std::vector<std::string>{});
            EXPECT_TRUE(t::read_file(out) == old_output);
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "out.txt"}));
        }
}

TEST_F(lifecycle, a_cancel_stops_only_the_jobs_running_when_it_is_called) {
    brel32_cancel();   // between jobs: no job runs, none is cancelled
    EXPECT_EQ(t::run(in, out, ctl), 0u);
    EXPECT_EQ(run_with(phase::first_run, act::cancel_call), 33200u);
    EXPECT_EQ(t::run(in, out, ctl), 0u);   // the next job runs unhindered
}

// A job killed (SIGKILL, so that it removes nothing itself) at each phase leaves its
// work files and its lock; the next job in the directory finds that lock held by no one
// and removes them all before it claims a base, and leaves the directory empty.
TEST_F(lifecycle, the_next_job_removes_what_a_killed_job_left) {
    struct row {
        const char* name;
        phase at;
        std::string ctl;
    };
    const row rows[] = {
        {"at the first run", phase::first_run, ctl},
        {"in an intermediate pass", phase::interm_pass, ctl},
        {"in the final merge", phase::final_merge, ctl},
        {"with a saved header", phase::interm_pass, ctl + " BYPA(6,R)"},
        {"in a pass split over threads", phase::interm_pass, ctl + " THREADS(4)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            trigger::at = r.at;
            trigger::what = act::kill;
            trigger::done = false;
            brel32_set_progress(trigger::fn, nullptr);
            t::run(in, out, r.ctl);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the job ended before the phase";
        const auto left = work.names();
        EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& n) { return n.find(".lck") != std::string::npos; }));
        EXPECT_GE(left.size(), 2u);
        EXPECT_EQ(t::run(in, out, ctl), 0u);
        EXPECT_EQ(work.names(), std::vector<std::string>{});
        for (const auto& n : dir.names())   // what the killed job left beside its output is not the work files'
            if (n != "in.txt" && n != "out.txt") std::remove((dir / n).c_str());
    }
}

// What the kernel says a thread of this process waits in ("" where it does not tell).
std::string waits_in(long tid) { return t::read_file("/proc/self/task/" + std::to_string(tid) + "/wchan"); }

// A job waiting in the open of a FIFO that nobody opens at its other end (its input,
// with no writer; its output, with no reader, once its runs are written) ends at a
// cancel that comes with a signal, as a host's handler gives it: 332, no file of the job
// left, the old output as it was.
TEST_F(lifecycle, a_cancel_ends_the_wait_for_the_other_end_of_a_fifo) {
    struct sigaction sa = {}, old = {};
    sa.sa_handler = [](int) {};   // no SA_RESTART: the signal cuts the open short
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct row {
        const char* name;
        std::string in, out;
        int other_end;   // how a rescue opens the other end, should the job not end
    };
    const row rows[] = {{"an input with no writer", fifo, out, O_WRONLY}, {"an output with no reader", in, fifo, O_RDONLY}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        t::write_file(out, old_output);
        std::atomic<long> tid{0};
        std::atomic<bool> ended{false};
        std::uint32_t code = 99;
        std::thread job([&] {
            tid = long(::gettid());
            code = t::run(r.in, r.out, ctl);
            ended = true;
        });
        for (int i = 0; i < 1000 && (tid == 0 || (waits_in(tid).find("wait_for_partner") == std::string::npos &&
                                                  waits_in(tid).find("fifo_open") == std::string::npos));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(ended);
        brel32_cancel();
        ::pthread_kill(job.native_handle(), SIGUSR1);
        for (int i = 0; i < 1000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended) {   // the job waits on: the other end opens, so that the test ends
            ADD_FAILURE() << "the job did not end at the cancel";
            std::thread rescue([&] {
                const int fd = ::open(fifo.c_str(), r.other_end);
                char buf[65536];
                if (r.other_end == O_RDONLY)
                    while (::read(fd, buf, sizeof buf) > 0) {}
                ::close(fd);
            });
            rescue.join();
        }
        job.join();
        EXPECT_EQ(code, 33200u);
        EXPECT_EQ(work.names(), std::vector<std::string>{});
        EXPECT_EQ(t::read_file(out), old_output);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"fifo", "in.txt", "out.txt"}));
    }
    ::sigaction(SIGUSR1, &old, nullptr);
}
}  // namespace

namespace {
// The names a test plants in the work directory: the base names of the current second
// and the next few (a clock tick meanwhile changes nothing), with one suffix.
std::vector<std::string> plant_bases(const t::temp_dir& work, const std::string& suffix) {
    std::vector<std::string> planted;
    const long now = long(s_sys_time() % 1'000'000);
    for (long v = now; v < now + 4; ++v) {
        char name[32];
        std::snprintf(name, sizeof name, "sw%06ld%s", v % 1'000'000, suffix.c_str());
        t::write_file(work / name, "theirs");
        planted.push_back(name);
    }
    return planted;
}

// The base name the running job has claimed: the stem of its lock file.
std::string claimed_base(const t::temp_dir& work, const std::vector<std::string>& planted) {
    for (const auto& n : work.names())
        if (n.size() == 12 && n.compare(8, 4, ".lck") == 0 && std::find(planted.begin(), planted.end(), n) == planted.end())
            return n.substr(0, 8);
    return "";
}

struct planter {
    static inline const t::temp_dir* work = nullptr;
    static inline std::string suffix;
    static inline bool after_claim = false;   // plant at the first run, next to the job's own names
    static inline bool second_job = false;    // start another job in the same directory at START
    static inline std::vector<std::string> planted;
    static inline std::thread other;
    static inline std::atomic<bool> acted{false};
    static inline std::function<std::uint32_t()> other_job;
    static inline std::atomic<std::uint32_t> other_code{99};

    static int fn(void*, const brel32_progress* p) {
        const bool mine = p->event == (after_claim ? BREL32_PROGRESS_RUN : BREL32_PROGRESS_START);
        if (!mine || acted.exchange(true)) return 0;
        if (second_job) {
            other = std::thread([] { other_code = other_job(); });
        } else if (after_claim) {
            const std::string base = claimed_base(*work, planted);
            for (const char* s : {".002", ".003", ".00X"}) {
                t::write_file(*work / (base + s), "theirs");
                planted.push_back(base + s);
            }
        } else {
            planted = plant_bases(*work, suffix);
        }
        return 0;
    }
};
}  // namespace

// Names of the job's own base planted in its work directory, before its claim (a lock,
// a leftover of any letter) or after it (the next run slots and the X file), and a second
// job started in the same second: every job succeeds, and the planted files stay as
// they were.
TEST_F(lifecycle, jobs_move_past_names_planted_in_their_work_directory) {
    t::write_file(in, "HEAD\r\n" + lines(22000));
    const std::string plain = ctl + " BYPA(6,D)", kept = ctl + " BYPA(6,R)";
    ASSERT_EQ(t::run(in, dir / "want.txt", kept), 0u);
    const std::string want_kept = t::read_file(dir / "want.txt");
    const std::string want_plain = want_kept.substr(6);
    struct row {
        const char* suffix;
        bool after_claim, second_job;
    };
    const row rows[] = {{".lck", false, false}, {".001", false, false}, {".00X", false, false},
                        {".00z", false, false}, {"", true, false},      {"", false, true}};
    for (const row& r : rows) {
        for (const std::string* c : {&plain, &kept}) {
            SCOPED_TRACE(std::string(r.suffix) + (r.after_claim ? " after the claim" : "") + (r.second_job ? " second job" : "") +
                         (c == &kept ? " BYPA R" : " plain"));
            for (const auto& n : work.names()) std::remove((work / n).c_str());
            planter::work = &work;
            planter::suffix = r.suffix;
            planter::after_claim = r.after_claim;
            planter::second_job = r.second_job;
            planter::planted.clear();
            planter::acted = false;
            planter::other_code = 99;
            const std::string ctl_used = *c;
            planter::other_job = [&] { return t::run(in, dir / "other.txt", ctl_used); };
            brel32_set_progress(planter::fn, nullptr);
            EXPECT_EQ(t::run(in, out, *c), 0u);
            if (planter::other.joinable()) planter::other.join();
            brel32_set_progress(nullptr, nullptr);
            EXPECT_TRUE(planter::acted);
            const std::string& want = c == &kept ? want_kept : want_plain;
            EXPECT_TRUE(t::read_file(out) == want);
            if (r.second_job) {
                EXPECT_EQ(planter::other_code, 0u);
                EXPECT_TRUE(t::read_file(dir / "other.txt") == want);
            }
            auto left = work.names();
            auto planted = planter::planted;
            std::sort(left.begin(), left.end());
            std::sort(planted.begin(), planted.end());
            EXPECT_EQ(left, planted);
            for (const auto& n : planted) EXPECT_EQ(t::read_file(work / n), "theirs") << n;
        }
    }
}

// A nonzero return of the progress callback stops the job it reports on, and only that
// one; a job on another thread runs on to its end.
TEST_F(lifecycle, the_callback_stops_one_job_among_several) {
    static thread_local bool stop_me = false;
    brel32_set_progress([](void*, const brel32_progress* p) { return stop_me && p->event == BREL32_PROGRESS_RUN ? 1 : 0; },
                        nullptr);
    std::uint32_t a = 99, b = 99;
    std::thread ta([&] {
        stop_me = true;
        a = t::run(in, dir / "a.txt", ctl);
    });
    std::thread tb([&] { b = t::run(in, dir / "b.txt", ctl); });
    ta.join();
    tb.join();
    brel32_set_progress(nullptr, nullptr);
    EXPECT_EQ(a, 33200u);
    EXPECT_EQ(b, 0u);
    EXPECT_FALSE(t::exists(dir / "a.txt"));
    EXPECT_TRUE(t::exists(dir / "b.txt"));
    EXPECT_EQ(work.names(), std::vector<std::string>{});
}

// A new output is made 0666 less the umask (000, 022, 077); an output that is replaced
// keeps its mode; the job's work files are owner-only all along.
TEST_F(lifecycle, output_modes_follow_the_umask_and_work_files_stay_private) {
    static const t::temp_dir* watched = nullptr;
    static std::vector<std::string> wrong;
    watched = &work;
    wrong.clear();
    brel32_set_progress(
        [](void*, const brel32_progress* p) {
            if (p->event == BREL32_PROGRESS_RUN || p->event == BREL32_PROGRESS_MERGING)
                for (const auto& n : watched->names()) {
                    struct stat st;
                    if (::stat((*watched / n).c_str(), &st) == 0 && (st.st_mode & 0777) != 0600) wrong.push_back(n);
                }
            return 0;
        },
        nullptr);
    for (mode_t mask : {mode_t(000), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        std::remove(out.c_str());
        const mode_t before = ::umask(mask);
        EXPECT_EQ(t::run(in, out, ctl), 0u);
        struct stat st;
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
        EXPECT_EQ(t::run(in, out, ctl), 0u);
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        ::umask(before);
    }
    brel32_set_progress(nullptr, nullptr);
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// A symlinked output has its target replaced, the link stays; a sort whose output is its
// input reads it whole before the new output takes its place.
TEST_F(lifecycle, a_linked_output_and_an_output_that_is_the_input) {
    ASSERT_EQ(t::run(in, dir / "want.txt", ctl), 0u);
    const std::string want = t::read_file(dir / "want.txt");
    t::write_file(dir / "target.txt", old_output);
    ASSERT_EQ(::symlink("target.txt", (dir / "link.txt").c_str()), 0);
    EXPECT_EQ(t::run(in, dir / "link.txt", ctl), 0u);
    struct stat st;
    ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(t::read_file(dir / "target.txt") == want);

    EXPECT_EQ(t::run(in, in, ctl), 0u);
    EXPECT_TRUE(t::read_file(in) == want);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "link.txt", "target.txt", "want.txt"}));
}

// A disk that fills up (a small tmpfs, mounted when the test runs as root): the job
// fails with the write's code, the disk holds nothing of it afterwards, and an old
// output there is as it was; also where the merge passes' threads write their ranges.
TEST_F(lifecycle, a_full_disk_fails_the_job_and_keeps_nothing_of_it) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string small = dir / "small";
    ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "no tmpfs can be mounted";
    struct row {
        const char* name;
        std::string out, ctl;
        std::vector<std::string> left;
        std::uint32_t code;
        std::string named;   // the file or directory the failure names (brel32_last_path)
    };
    const row rows[] = {
        {"work files fill it", out, "SORT(1,10,CHA,A) CORE(80) WORK(\"" + small + "/\")", {}, 34300 + ENOSPC, small + "/"},
        {"the output fills it", small + "/out.txt", "SORT(1,10,CHA,A)", {"out.txt"}, 24000 + ENOSPC, ""},
        {"the merge's threads fill it", small + "/out.txt", "SORT(1,10,CHA,A) CORE(80) THREADS(4)", {"out.txt"}, 24000 + ENOSPC, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        t::write_file(r.out, old_output);
        s_test_set_switches({.ranged_merge = true});
        const std::uint32_t code = t::run(in, r.out, r.ctl);
        s_test_set_switches({});
        EXPECT_EQ(code, r.code);
        if (!r.named.empty()) { EXPECT_EQ(std::string(brel32_last_path()), r.named); }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(small)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, r.left);
        EXPECT_EQ(t::read_file(r.out), old_output);
    }
    ::umount(small.c_str());
}

// A record-at-a-time run cancelled between its calls stops at its next batch: the call
// reports 332, and the run has ended with its files removed.
TEST_F(lifecycle, a_cancelled_record_at_a_time_run_ends_at_its_next_batch) {
    const std::string records = lines(9000);
    std::int32_t len = std::int32_t(ctl.size()), res = -1;
    S_1RAAT(raat_call::start, ctl.data(), &len, &res);
    ASSERT_EQ(res, 0);
    std::size_t at = 0;
    for (int i = 0; at < records.size() && res == 0; ++i) {
        if (i == 3000) {
            EXPECT_FALSE(work.names().empty());   // runs are on disk
            brel32_cancel();
        }
        const std::size_t end = records.find('\n', at) + 1;
        std::string r = records.substr(at, end - at);
        len = std::int32_t(r.size());
        S_1RAAT(raat_call::release, r.data(), &len, &res);
        at = end;
    }
    EXPECT_EQ(res, 332);
    EXPECT_EQ(work.names(), std::vector<std::string>{});
    S_1RAAT(raat_call::next, nullptr, &len, &res);
    EXPECT_EQ(res, 261);   // the run has ended
}
