// Record-at-a-time runs under injected faults: every file operation and allocation of a
// spilling run fails in turn. A fault is either reported or harmless, and whatever the
// failed run held (descriptors, memory) is gone once the host ends it or starts anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "api/api.h"
#include "brel32.h"
#include "platform/platform.h"
#include "support/support.h"

namespace {
std::int32_t call(std::int32_t type, std::string data = "") {
    std::int32_t len = std::int32_t(data.size()), res = -1;
    S_1RAAT(type, data.empty() ? nullptr : data.data(), &len, &res);
    return res;
}

std::vector<std::string> records(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        std::string key = std::to_string((i * 7919) % n);
        v.push_back(std::string(8 - key.size(), '0') + key + std::string(32, char('a' + i % 26)));
    }
    return v;
}

bool holds_nothing() {
    if (gv.ptr_area || gv.out_buf || gv.dup_buf || gv.in_fd || gv.out_fd || gv.hdr_fd) return false;
    for (auto* a : gv.data_areas)
        if (a) return false;
    for (const auto& r : gv.runs)
        if (r.fd) return false;
    return true;
}

struct outcome {
    bool failed = false;              // some call reported a code other than 0 (and 1 at the end)
    std::vector<std::string> got;
};

// One whole run: start, release, fetch until the end, end. Stops at the first failure
// of a start or a release (the run has ended), and after a failing fetch ends the run
// with a type 4 call, as a host does.
outcome run(const std::string& ctl, const std::vector<std::string>& recs) {
    outcome o;
    if (call(raat_call::start, ctl) != 0) {
        o.failed = true;
        return o;
    }
    for (const auto& r : recs)
        if (call(raat_call::release, r) != 0) {
            o.failed = true;
            return o;
        }
    static char buf[256];
    for (int guard = 0; guard < 100000; ++guard) {
        std::int32_t len = 0, res = -1;
        S_1RAAT(raat_call::next, buf, &len, &res);
        if (res == 1) return o;
        if (res != 0) {
            o.failed = true;
            call(raat_call::end);
            return o;
        }
        o.got.emplace_back(buf, std::size_t(len));
    }
    o.failed = true;
    return o;
}

const std::vector<fault_op> all_ops = {fault_op::open,  fault_op::read,   fault_op::write,  fault_op::seek,
                                       fault_op::close, fault_op::remove, fault_op::rename, fault_op::alloc};

// Runs the job once cleanly, then again with call nth (1, 1 + stride, ...) of each
// operation failing: the run either reports a failure or returns the right records,
// and after the host's end call nothing of it is held and no descriptor is open.
void sweep(const t::temp_dir& dir, const std::string& ctl, const std::vector<std::string>& recs,
           const std::vector<std::string>& want, const std::vector<fault_op>& ops, std::uint64_t stride) {
    call(raat_call::end);
    const int fds = t::open_fds();
    s_fault_clear();
    const outcome clean = run(ctl, recs);
    ASSERT_FALSE(clean.failed) << ctl;
    ASSERT_EQ(clean.got, want) << ctl;
    std::vector<std::uint64_t> calls_of;
    for (const fault_op op : ops) calls_of.push_back(s_fault_calls(op));
    for (std::size_t i = 0; i < ops.size(); ++i) {
        for (std::uint64_t nth = 1; nth <= calls_of[i]; nth += stride) {
            s_fault_clear();
            s_fault_arm(ops[i], nth, fault_kind::fail, EIO);
            const outcome o = run(ctl, recs);
            const bool fired = s_fault_fired();
            s_fault_clear();
            const std::string where = ctl + " op " + std::to_string(int(ops[i])) + " call " + std::to_string(nth);
            if (!o.failed) {
                EXPECT_EQ(o.got, want) << where;
            } else {
                EXPECT_TRUE(fired) << where;
            }
            call(raat_call::end);   // not started: releases whatever the failed run still held
            EXPECT_TRUE(holds_nothing()) << where;
            EXPECT_EQ(t::open_fds(), fds) << where;
            for (const auto& f : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove(f.path());
        }
    }
}

TEST(RaatFaults, EveryFailureIsReportedAndLeavesNothingBehind) {
    t::temp_dir d;
    const std::string work = " WORK(\"" + d.path + "/\")";
    const auto recs = records(3000);   // about 120 KB through data areas of 2 KB: three runs
    auto sorted = recs;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.compare(0, 8, b, 0, 8) < 0; });
    std::vector<std::string> firsts;   // DUPO on the first key byte: one record per digit
    for (const auto& r : sorted)
        if (firsts.empty() || firsts.back()[0] != r[0]) firsts.push_back(r);
    struct row {
        std::string ctl;
        const std::vector<std::string>* want;
    };
    const row rows[] = {
        {"SORT(1,8,CHA,A) CORE(80)" + work, &sorted},
        {"SORT(1,8,CHA,A) DUPO(1,1) CORE(80)" + work, &firsts},
        {"OUTR(1,40) CORE(80)" + work, &recs},
    };
    for (const auto& r : rows) sweep(d, r.ctl, recs, *r.want, all_ops, 1);
}

// Enough records for more runs than the work-file slots: intermediate passes merge
// them while records are still released. Every rename, and every third open, close and
// remove, fails in turn.
TEST(RaatFaults, IntermediatePassesUnderFaults) {
    t::temp_dir d;
    const auto recs = records(40000);
    auto sorted = recs;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.compare(0, 8, b, 0, 8) < 0; });
    const std::string ctl = "SORT(1,8,CHA,A) CORE(80) WORK(\"" + d.path + "/\")";
    sweep(d, ctl, recs, sorted, {fault_op::rename}, 1);
    sweep(d, ctl, recs, sorted, {fault_op::open, fault_op::close, fault_op::remove}, 3);
}
// A failed fetch stands: the calls after it report the same code and hand back nothing
// (retrying would write the last batch again over the half-written one, or read on in a
// broken merge), and the end call then removes the work files and frees the run.
TEST(RaatFaults, AFailedFetchStandsUntilTheEnd) {
    t::temp_dir d;
    const auto recs = records(3000);
    call(raat_call::end);
    const int fds = t::open_fds();
    struct row {
        fault_op op;
        std::uint64_t nth;
        std::int32_t code;
    };
    const row rows[] = {
        {fault_op::write, 1, 343},   // the last batch's work file, written at the first return call
        {fault_op::read, 1, 313},    // the merge's first read
        {fault_op::open, 1, 210},    // the last batch's work file is never created
    };
    for (const auto& r : rows) {
        ASSERT_EQ(call(raat_call::start, "SORT(1,8,CHA,A) CORE(80) WORK(\"" + d.path + "/\")"), 0);
        for (const auto& rec : recs) ASSERT_EQ(call(raat_call::release, rec), 0);
        s_fault_clear();
        s_fault_arm(r.op, r.nth, fault_kind::fail, EIO);
        static char buf[256];
        for (int i = 0; i < 3; ++i) {
            std::int32_t len = -7, res = -1;
            S_1RAAT(raat_call::next, buf, &len, &res);
            EXPECT_EQ(res, r.code) << i;
            EXPECT_EQ(len, -7) << i;
        }
        s_fault_clear();
        EXPECT_EQ(call(raat_call::end), r.code);   // the run's code, now that it has ended
        EXPECT_EQ(call(raat_call::next), 261);
        EXPECT_TRUE(holds_nothing());
        EXPECT_EQ(t::open_fds(), fds);
        EXPECT_EQ(d.names(), std::vector<std::string>{});
    }
}

TEST(RaatFaults, RepeatedFailingRunsLeakNoDescriptor) {
    t::temp_dir d;
    const std::string ctl = "SORT(1,8,CHA,A) CORE(80) WORK(\"" + d.path + "/\")";
    const auto recs = records(3000);
    call(raat_call::end);
    const int fds = t::open_fds();
    for (int i = 0; i < 20; ++i) {
        // A write of the second run fails while records are released: the run ends with
        // the first work file closed and the second one open.
        s_fault_clear();
        s_fault_arm(fault_op::write, 40, fault_kind::fail, ENOSPC);
        EXPECT_TRUE(run(ctl, recs).failed);
        // A read fails during the merge, then the host starts the next run directly.
        s_fault_clear();
        s_fault_arm(fault_op::read, 5, fault_kind::fail, EIO);
        EXPECT_TRUE(run(ctl, recs).failed);
        s_fault_clear();
        for (const auto& f : std::filesystem::directory_iterator(d.path)) std::filesystem::remove(f);
    }
    call(raat_call::end);
    EXPECT_EQ(t::open_fds(), fds);
}
}  // namespace
