// The record-at-a-time interface as a host uses it: the state table, order of equal
// keys, memory and work-file paths, selection, duplicates, and runs after failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/job_state.h"
#include "job/test_switches.h"
#include "job/vocab.h"
#include "brel32.h"
#include "sort/sort.h"
#include "support/support.h"

namespace {
std::int32_t call(std::int32_t type, const std::string& data = "") {
    std::string buf = data;
    std::int32_t len = std::int32_t(buf.size()), res = -1;
    S_1RAAT(type, buf.empty() ? nullptr : buf.data(), &len, &res);
    return res;
}
std::int32_t start(const std::string& ctl) { return call(raat_call::start, ctl); }
std::int32_t release(const std::string& rec) { return call(raat_call::release, rec); }

// Fetches until the end is reported; the last code (1 on a clean end) in *code.
std::vector<std::string> fetch_all(std::int32_t* code = nullptr) {
    std::vector<std::string> out;
    static char buf[70000];
    for (int guard = 0; guard < 1000000; ++guard) {
        std::int32_t len = 0, res = -1;
        S_1RAAT(raat_call::next, buf, &len, &res);
        if (res != 0) {
            if (code) *code = res;
            break;
        }
        out.emplace_back(buf, std::size_t(len));
    }
    return out;
}

// Fetches with the bounded return, a buffer of size bytes that doubles whenever the
// next record does not fit; the record must then come back whole on the next call.
std::vector<std::string> fetch_bounded(std::int32_t size, std::int32_t* code) {
    std::vector<std::string> out;
    std::vector<char> buf(std::size_t(size) + 1, '#');
    for (;;) {
        std::int32_t len = -1, res = -1;
        brel32_raat_return(buf.data(), size, &len, &res);
        if (res == 263) {
            EXPECT_GT(len, size);
            EXPECT_EQ(buf[std::size_t(size)], '#');   // nothing written past the bound
            size = len;
            buf.assign(std::size_t(size) + 1, '#');
            continue;
        }
        if (res != 0) {
            *code = res;
            break;
        }
        out.emplace_back(buf.data(), std::size_t(len));
    }
    return out;
}

std::string work(const t::temp_dir& d) { return " WORK(\"" + d.path + "/\")"; }

TEST(Raat, StateTable) {
    call(raat_call::end);                          // whatever an earlier test left
    EXPECT_EQ(call(raat_call::release, "x"), 261);   // not started
    EXPECT_EQ(call(raat_call::next), 261);
    EXPECT_EQ(call(9), 260);
    t::temp_dir d;
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    EXPECT_EQ(release("b"), 0);
    EXPECT_EQ(call(9), 260);                       // unknown type ends the run
    EXPECT_EQ(call(raat_call::release, "a"), 261);
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    EXPECT_EQ(release("b"), 0);
    EXPECT_EQ(release("a"), 0);
    std::int32_t len = 0, res = -1;
    char buf[8];
    S_1RAAT(raat_call::next, buf, &len, &res);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(std::string(buf, std::size_t(len)), "a");
    EXPECT_EQ(release("c"), 262);                  // release after the return phase began
    EXPECT_EQ(call(raat_call::next), 261);         // ...ended the run
    EXPECT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    EXPECT_EQ(call(raat_call::end), 0);            // end while releasing
    EXPECT_EQ(call(raat_call::end), 0);            // not started: nothing
    EXPECT_EQ(d.names(), std::vector<std::string>{});
}

TEST(Raat, ReturnWithoutABufferGivesTheLengthOnly) {
    t::temp_dir d;
    for (const char* ctl : {"SORT(1,1,CHA,A)", "SORT(1,1,CHA,A) DUPO(1,1)"}) {
        ASSERT_EQ(start(ctl + work(d)), 0);
        for (auto r : {"bb", "a"}) ASSERT_EQ(release(r), 0);
        std::int32_t len = 0, res = -1;
        S_1RAAT(raat_call::next, nullptr, &len, &res);
        EXPECT_EQ(res, 0) << ctl;
        EXPECT_EQ(len, 1) << ctl;
        S_1RAAT(raat_call::next, nullptr, &len, &res);
        EXPECT_EQ(res, 0) << ctl;
        EXPECT_EQ(len, 2) << ctl;
        EXPECT_EQ(call(raat_call::next), 1) << ctl;
    }
}

TEST(Raat, NoRecordThenEnd) {
    t::temp_dir d;
    ASSERT_EQ(start("SORT(1,3,CHA,A)" + work(d)), 0);
    std::int32_t code = 0;
    EXPECT_TRUE(fetch_all(&code).empty());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(call(raat_call::next), 261);
}

TEST(Raat, EqualKeysInReleaseOrderAndCopyMode) {
    t::temp_dir d;
    ASSERT_EQ(start("SORT(1,1,CHA,D)" + work(d)), 0);
    for (auto r : {"a1", "b1", "a2", "b2", "a3"}) ASSERT_EQ(release(r), 0);
    EXPECT_EQ(fetch_all(), (std::vector<std::string>{"b1", "b2", "a1", "a2", "a3"}));
    ASSERT_EQ(start("" + work(d)), 0);
    for (auto r : {"c", "a", "b"}) ASSERT_EQ(release(r), 0);
    EXPECT_EQ(fetch_all(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(d.names(), std::vector<std::string>{});
}

std::vector<std::string> numbered(int n, int width = 40) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        std::string key = std::to_string((i * 7919) % n);
        v.push_back(std::string(8 - key.size(), '0') + key + std::string(std::size_t(width - 8), char('a' + i % 26)));
    }
    return v;
}

TEST(Raat, SpillsThroughWorkFilesAndIntermediatePasses) {
    t::temp_dir d;
    const auto recs = numbered(40000);   // 1.6 MB through fills of about 57 KB
    for (const char* ctl : {"SORT(1,8,CHA,A) CORE(80)", "SORT(1,8,CHA,A)"}) {
        ASSERT_EQ(start(ctl + work(d)), 0) << ctl;
        for (const auto& r : recs) ASSERT_EQ(release(r), 0);
        std::int32_t code = 0;
        auto got = fetch_all(&code);
        EXPECT_EQ(code, 1);
        auto want = recs;
        std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.compare(0, 8, b, 0, 8) < 0; });
        EXPECT_EQ(got, want) << ctl;
        EXPECT_EQ(d.names(), std::vector<std::string>{}) << ctl;
    }
}

// On four threads with runs written in small shares, every run is spread over several
// files; in copy mode the last batch's run lies behind the batches before it in the one
// work file, and its further files behind that.
TEST(Raat, RunsSpreadOverSeveralFiles) {
    t::temp_dir d;
    const auto recs = numbered(40000);
    s_test_set_switches({.run_share = 4096});
    for (const bool sorted : {true, false}) {
        const std::string ctl = std::string(sorted ? "SORT(1,8,CHA,A) " : "") + "CORE(80) THREADS(4)";
        ASSERT_EQ(start(ctl + work(d)), 0) << ctl;
        for (const auto& r : recs) ASSERT_EQ(release(r), 0);
        std::int32_t code = 0;
        const auto got = fetch_all(&code);
        EXPECT_EQ(code, 1);
        EXPECT_GT(gv.runs_spread, 0u) << ctl;
        auto want = recs;
        if (sorted) std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.compare(0, 8, b, 0, 8) < 0; });
        EXPECT_EQ(got, want) << ctl;
        EXPECT_EQ(d.names(), std::vector<std::string>{}) << ctl;
    }
    s_test_set_switches({});
}

// Ending a run in the middle (work files written, the merge open, the copy-mode work
// file still open) removes its work files and closes everything; a start in the middle
// of the return phase closes the merge's files and begins a clean run.
TEST(Raat, EndOrStartAfreshInTheMiddleOfARun) {
    t::temp_dir d;
    const auto recs = numbered(3000);
    call(raat_call::end);
    const int fds = t::open_fds();
    static char buf[64];
    for (const char* ctl : {"SORT(1,8,CHA,A) CORE(80)", "CORE(80)"}) {
        ASSERT_EQ(start(ctl + work(d)), 0) << ctl;
        for (const auto& r : recs) ASSERT_EQ(release(r), 0);
        EXPECT_FALSE(d.names().empty()) << ctl;        // batches went to work files
        EXPECT_EQ(call(raat_call::end), 0) << ctl;     // end while releasing
        EXPECT_EQ(d.names(), std::vector<std::string>{}) << ctl;
        EXPECT_EQ(t::open_fds(), fds) << ctl;

        ASSERT_EQ(start(ctl + work(d)), 0) << ctl;
        for (const auto& r : recs) ASSERT_EQ(release(r), 0);
        std::int32_t len = 0, res = -1;
        for (int i = 0; i < 10; ++i) S_1RAAT(raat_call::next, buf, &len, &res);
        ASSERT_EQ(res, 0) << ctl;
        EXPECT_GT(t::open_fds(), fds) << ctl;          // the merge reads its work files
        EXPECT_EQ(call(raat_call::end), 0) << ctl;     // end while returning
        EXPECT_EQ(d.names(), std::vector<std::string>{}) << ctl;
        EXPECT_EQ(t::open_fds(), fds) << ctl;
    }
    ASSERT_EQ(start("SORT(1,8,CHA,A) CORE(80)" + work(d)), 0);
    for (const auto& r : recs) ASSERT_EQ(release(r), 0);
    std::int32_t len = 0, res = -1;
    S_1RAAT(raat_call::next, buf, &len, &res);
    ASSERT_EQ(res, 0);
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);   // start afresh while returning
    EXPECT_EQ(t::open_fds(), fds);
    for (auto r : {"b", "a"}) ASSERT_EQ(release(r), 0);
    EXPECT_EQ(fetch_all(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t::open_fds(), fds);
}

TEST(Raat, CopyModeOutrThroughTheWorkFile) {
    t::temp_dir d;
    ASSERT_EQ(start("OUTR(2,2,\"-\",RRN)" + work(d)), 0);
    for (auto r : {"xab", "ycd"}) ASSERT_EQ(release(r), 0);
    auto got = fetch_all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::string("ab-\x01\0\0\0", 7));
    EXPECT_EQ(got[1], std::string("cd-\x02\0\0\0", 7));
    EXPECT_EQ(start("SORT(1,1,CHA,A) OUTR(1,1)"), 10708);
}

TEST(Raat, DuplicatesReturnTheLastGroupOnExhaustion) {
    t::temp_dir d;
    struct row {
        const char* ctl;
        std::vector<std::string> want;
    };
    const row rows[] = {
        {"SORT(1,1,CHA,A) DUPO(1,1)", {"K1", "L1", "M1", "N1"}},
        {"SORT(1,1,CHA,A) DUPE(1,1)", {"L1", "N1"}},
        {"SORT(1,1,CHA,A) DUPI(1,1)", {"K1", "K2", "K3", "M1", "M2"}},
        {"SORT(1,1,CHA,A) SUM(2,1,ZD)", {"K6", "L1", "M3", "N1"}},
        // The keys decide: the first of each group, or with TIEB the smallest.
        {"SORT(1,1,LEX-F,A) DUPK", {"K1", "L1", "M1", "N1"}},
        {"SORT(1,1,LEX,D) DUPK TIEB(D)", {"N1", "M2", "L1", "K3"}},
    };
    for (const auto& r : rows) {
        for (const char* core : {"", " CORE(80)"}) {
            ASSERT_EQ(start(r.ctl + std::string(core) + work(d)), 0) << r.ctl;
            for (auto rec : {"N1", "K1", "M1", "K2", "L1", "M2", "K3"}) ASSERT_EQ(release(rec), 0);
            std::int32_t code = 0;
            EXPECT_EQ(fetch_all(&code), r.want) << r.ctl << core;
            EXPECT_EQ(code, 1);
        }
    }
}

TEST(Raat, DuplicatesAfterASpillThenEndSucceeds) {
    t::temp_dir d;
    const auto recs = numbered(8000);
    ASSERT_EQ(start("SORT(1,8,CHA,A) DUPO(1,1) CORE(80)" + work(d)), 0);
    for (const auto& r : recs) ASSERT_EQ(release(r), 0);
    // Every key starts with "0": one group, whose record comes back with the call
    // that exhausts the merge and removes the work files.
    static char buf[64];
    std::int32_t len = 0, res = -1;
    S_1RAAT(raat_call::next, buf, &len, &res);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(std::string(buf, std::size_t(len)), recs[0]);
    EXPECT_EQ(call(raat_call::end), 0);            // the work files are already gone
    EXPECT_EQ(d.names(), std::vector<std::string>{});
}

TEST(Raat, IncludePerBatch) {
    t::temp_dir d;
    const auto recs = numbered(6000);
    ASSERT_EQ(start("SORT(1,8,CHA,A) INCL(9,1,CHA,EQ,\"c\") CORE(80)" + work(d)), 0);
    for (const auto& r : recs) ASSERT_EQ(release(r), 0);
    auto got = fetch_all();
    std::vector<std::string> want;
    for (const auto& r : recs)
        if (r[8] == 'c') want.push_back(r);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// A record longer than a data area (2048 bytes at CORE(80)) has a room of its own; one
// longer than the whole memory of the job fails, its words naming it, and ends the run.
TEST(Raat, RecordLongerThanADataAreaOrTheMemoryAndARunAfterIt) {
    t::temp_dir d;
    ASSERT_EQ(start("SORT(1,1,CHA,A) CORE(80)" + work(d)), 0);
    EXPECT_EQ(release("y"), 0);
    EXPECT_EQ(release(std::string(3000, 'x')), 0);
    EXPECT_EQ(release("w"), 0);
    EXPECT_EQ(fetch_all(), (std::vector<std::string>{"w", std::string(3000, 'x'), "y"}));
    ASSERT_EQ(start("SORT(1,1,CHA,A) CORE(80)" + work(d)), 0);
    for (auto r : {"b", "a"}) ASSERT_EQ(release(r), 0);
    EXPECT_EQ(release(std::string(100'000, 'x')), 245);
    EXPECT_EQ(std::string(brel32_result_text(24500)),
              "record 3 of the record-at-a-time input, of 100000 bytes, is longer than the memory of the job: "
              "CORE(138) would hold it");
    EXPECT_EQ(call(raat_call::next), 261);         // the failure ended the run
    EXPECT_EQ(d.names(), std::vector<std::string>{});
    ASSERT_EQ(start("SORT(1,1,CHA,A) CORE(138)" + work(d)), 0);   // so much memory holds it
    EXPECT_EQ(release(std::string(100'000, 'x')), 0);
    EXPECT_EQ(release("a"), 0);
    std::int32_t code = 0;
    EXPECT_EQ(fetch_bounded(1, &code), (std::vector<std::string>{"a", std::string(100'000, 'x')}));
    EXPECT_EQ(code, 1);
    const int fds = t::open_fds();
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    for (auto r : {"b", "a"}) ASSERT_EQ(release(r), 0);
    EXPECT_EQ(fetch_all(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t::open_fds(), fds);
    EXPECT_EQ(start("FILE(TXT)"), 10813);          // files have no place here
    EXPECT_EQ(start("RECO(10)"), 10809);
}
}  // namespace

namespace {
TEST(Raat, StartingAfreshRemovesTheWorkFilesOfTheRunItReplaces) {
    t::temp_dir d;
    ASSERT_EQ(start("SORT(1,8,CHA,A) CORE(80)" + work(d)), 0);
    for (const auto& r : numbered(4000)) ASSERT_EQ(release(r), 0);
    EXPECT_FALSE(d.names().empty());               // runs were spilled
    const int fds = t::open_fds();
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    EXPECT_EQ(d.names(), std::vector<std::string>{});
    for (auto r : {"b", "a"}) ASSERT_EQ(release(r), 0);
    EXPECT_EQ(fetch_all(), (std::vector<std::string>{"a", "b"}));
    EXPECT_LE(t::open_fds(), fds);
}
}  // namespace

namespace {
TEST(Raat, BoundedReturnGivesWhatTheUnboundedOneGives) {
    const struct {
        const char* control;
        std::int32_t first_size;
    } runs[] = {
        {"SORT(1,8,CHA,A)", 2},
        {"SORT(1,8,CHA,D) CORE(80)", 9},       // work files and a merge
        {"SORT(1,2,CHA,A) DUPO(1,2)", 0},      // the held record of a group
        {"OUTR(1,3,\"-literal-\",4,E)", 5},    // copy mode, records longer than released
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.control);
        t::temp_dir d;
        auto recs = numbered(3000);
        for (std::size_t i = 0; i < recs.size(); i += 7) recs[i] += std::string(i % 40, 'z');
        ASSERT_EQ(start(r.control + work(d)), 0);
        for (const auto& x : recs) ASSERT_EQ(release(x), 0);
        std::int32_t code = 0;
        const auto want = fetch_all(&code);
        ASSERT_EQ(code, 1);
        ASSERT_EQ(start(r.control + work(d)), 0);
        for (const auto& x : recs) ASSERT_EQ(release(x), 0);
        code = 0;
        EXPECT_EQ(fetch_bounded(r.first_size, &code), want);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(d.names(), std::vector<std::string>{});
    }
}

TEST(Raat, ARecordLeftByABoundedReturnComesFirst) {
    t::temp_dir d;
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    for (auto r : {"ccc", "a", "bb"}) ASSERT_EQ(release(r), 0);
    char buf[8] = {};
    std::int32_t len = 0, res = -1;
    brel32_raat_return(buf, 1, &len, &res);
    EXPECT_EQ(res, 0);
    brel32_raat_return(buf, 1, &len, &res);       // "bb" does not fit and stays
    EXPECT_EQ(res, 263);
    EXPECT_EQ(len, 2);
    brel32_raat_return(nullptr, 5, &len, &res);   // no buffer: no room at all
    EXPECT_EQ(res, 263);
    S_1RAAT(raat_call::next, buf, &len, &res);    // the unbounded call takes it first
    EXPECT_EQ(std::string(buf, std::size_t(len)), "bb");
    brel32_raat_return(buf, 8, &len, &res);
    EXPECT_EQ(std::string(buf, std::size_t(len)), "ccc");
    brel32_raat_return(buf, 8, &len, &res);
    EXPECT_EQ(res, 1);
    brel32_raat_return(buf, 8, &len, &res);
    EXPECT_EQ(res, 261);                          // the run has ended
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    ASSERT_EQ(release("zz"), 0);
    brel32_raat_return(buf, 1, &len, &res);
    EXPECT_EQ(res, 263);
    EXPECT_EQ(call(raat_call::end), 0);           // an end drops the record left over
    ASSERT_EQ(start("SORT(1,1,CHA,A)" + work(d)), 0);
    ASSERT_EQ(release("y"), 0);
    brel32_raat_return(buf, 8, &len, &res);
    EXPECT_EQ(std::string(buf, std::size_t(len)), "y");
    EXPECT_EQ(call(raat_call::end), 0);
}
}  // namespace
