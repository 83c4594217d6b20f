// Jobs on many threads at once: every thread runs its own jobs (batch and
// record-at-a-time, through work files and merges, in one shared work directory, some
// with threads of their own, some of those reading ahead), and each gives the output,
// count and code it gives when it runs alone; what the library answers about a job
// belongs to the thread that ran it.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "job/test_switches.h"
#include "job/vocab.h"
#include "brel32.h"
#include "support/support.h"

namespace {
// Statement families over a small CORE, so most jobs write runs and merge them.
const char* const families[] = {
    "CORE(80) SORT(1,6,CHA,A) THREADS(3)",
    "CORE(80) SORT(1,6,CHA,D) INCL(7,1,CHA,GE,\"5\")",
    "CORE(100) SORT(1,3,CHA,A) SUM(4,3,ZD)",
    "CORE(80) SORT(1,4,CHA,A) DUPO(1,4)",
    "CORE(80) SORT(2,3,CHA,A) OUTR(1,8,CRLF)",
    "CORE(80) SORT(1,6,CHA,A) KEYO",
    "CORE(80) ORIG(10) LIMI(700) SORT(1,5,CHA,D)",
    "CORE(80) OMIT(7,1,CHA,EQ,\"1\")",
    "SORT(3,4,CHA,A) DUPE(3,4)",
    "CORE(80) FILE(FIX,20) SORT(1,6,CHA,A) THREADS(2)",
    "CORE(80) FILE(VS) SORT(1,6,CHA,A) DUPI(1,6)",
};
constexpr int family_count = int(std::size(families));

struct job {
    std::string ctl;
    bool raat;
    std::vector<std::string> bodies;   // the records without their framing
};

std::vector<std::string> make_bodies(int j) {
    t::xorshift next{0x9E3779B97F4A7C15ull * std::uint64_t(j + 1)};
    std::vector<std::string> r;
    const int n = 300 + (j * 397) % 2500;
    for (int i = 0; i < n; ++i) {
        std::string b = std::to_string(100000 + next() % 900) + std::to_string(i);
        b.append(next() % 11, char('a' + i % 26));
        r.push_back(b.substr(0, 18));
    }
    return r;
}

std::string frame(const job& jb, const std::string& b) {
    if (jb.ctl.find("FIX") != std::string::npos) {
        std::string r = b;
        r.resize(20, '.');
        return r;
    }
    if (jb.ctl.find("VS") != std::string::npos) return std::string{char(b.size()), '\0'} + b;
    return b + "\r\n";
}

std::vector<job> make_jobs() {
    std::vector<job> jobs;
    for (int j = 0; j < 50; ++j) {
        job jb{families[j % family_count], j % 5 == 4, make_bodies(j)};
        // Record-at-a-time refuses FILE, LIMI, KEYO, and OUTR beside SORT: those run as batches.
        for (const char* w : {"FILE", "LIMI", "KEYO", "OUTR"})
            if (jb.ctl.find(w) != std::string::npos) jb.raat = false;
        jobs.push_back(std::move(jb));
    }
    return jobs;
}

struct outcome {
    std::uint32_t code = ~0u;
    std::int32_t count = -1;
    std::string out;
    bool operator==(const outcome&) const = default;
};

outcome run_raat(const job& jb, const std::string& work) {
    outcome o;
    std::string ctl = jb.ctl + work;
    std::int32_t len = std::int32_t(ctl.size()), res = -1;
    S_1RAAT(raat_call::start, ctl.data(), &len, &res);
    if (res != 0) {
        o.code = std::uint32_t(res);
        return o;
    }
    for (const auto& b : jb.bodies) {
        std::string rec = b;
        len = std::int32_t(rec.size());
        S_1RAAT(raat_call::release, rec.data(), &len, &res);
        if (res != 0) {
            o.code = std::uint32_t(res);
            return o;
        }
    }
    char buf[256];
    o.count = 0;
    for (;;) {
        len = 0;
        S_1RAAT(raat_call::next, buf, &len, &res);
        if (res != 0) break;
        o.out.append(buf, std::size_t(len)).push_back('\n');
        ++o.count;
    }
    o.code = std::uint32_t(res);
    return o;
}

outcome run_job(const job& jb, const std::string& in, const std::string& out, const std::string& work) {
    if (jb.raat) return run_raat(jb, work);
    outcome o;
    o.code = t::run(in, out, jb.ctl + work, &o.count);
    o.out = t::read_file(out);
    return o;
}

TEST(Reentrancy, EightThreadsOfFiftyJobsEachGiveTheSingleThreadResults) {
    t::temp_dir d;
    const std::string work = " WORK(" + d.path + "/work/)";
    ASSERT_EQ(::mkdir((d / "work").c_str(), 0700), 0);
    const auto jobs = make_jobs();
    std::vector<std::string> inputs;
    std::vector<outcome> alone;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        inputs.push_back(d / ("in" + std::to_string(j)));
        std::string s;
        for (const auto& b : jobs[j].bodies) s += frame(jobs[j], b);
        t::write_file(inputs[j], s);
        alone.push_back(run_job(jobs[j], inputs[j], d / ("alone" + std::to_string(j)), work));
        const std::uint32_t want = jobs[j].raat ? 1 : 0;
        ASSERT_EQ(alone[j].code, want) << jobs[j].ctl;
        ASSERT_FALSE(alone[j].out.empty()) << jobs[j].ctl;
    }

    constexpr int threads = 8;
    std::vector<std::vector<outcome>> got(threads, std::vector<outcome>(jobs.size()));
    std::vector<std::thread> pool;
    for (int th = 0; th < threads; ++th)
        pool.emplace_back([&, th] {
            // Half the threads' jobs of several threads read ahead (the setting is the
            // thread's job state, which its first call would otherwise make).
            if (s_job_attach()) s_test_set_switches({.small_banks = th % 2 == 1});
            for (std::size_t r = 0; r < jobs.size(); ++r) {
                const std::size_t j = (r + 7 * std::size_t(th)) % jobs.size();   // each thread its own order
                got[th][j] = run_job(jobs[j], inputs[j], d / ("t" + std::to_string(th) + "_" + std::to_string(j)), work);
            }
        });
    for (auto& p : pool) p.join();
    for (int th = 0; th < threads; ++th)
        for (std::size_t j = 0; j < jobs.size(); ++j)
            EXPECT_TRUE(got[th][j] == alone[j])
                << "thread " << th << ": " << jobs[j].ctl << (jobs[j].raat ? " (record at a time)" : "");
    EXPECT_EQ(::rmdir((d / "work").c_str()), 0) << "work files left behind";
}

// Each thread answers the last path of its own job; a thread that ran none answers "".
TEST(Reentrancy, LastPathBelongsToTheCallingThread) {
    t::temp_dir d;
    const std::string a = d / "a.out", b = d / "b.out";
    t::write_file(d / "in", "b\r\na\r\n");
    std::string seen_a, seen_b, seen_none = "x";
    std::thread ta([&] {
        t::run(d / "in", a, "SORT(1,1,CHA,A)");
        seen_a = brel32_last_path();
    });
    ta.join();
    std::thread tb([&] {
        t::run(d / "in", b, "SORT(1,1,CHA,A)");
        seen_b = brel32_last_path();
    });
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
