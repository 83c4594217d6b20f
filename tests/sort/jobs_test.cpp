// Whole jobs through work files: runs, intermediate and final merges, the order of
// equal keys across runs, records split across blocks, the same output whatever CORE
// is, no work file left after success, two jobs in one directory at once, the plan
// of each pass, the debug windows of the passes, and fewer runs a pass where few
// descriptors are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "brel32.h"
#include "job/job_state.h"
#include "job/test_switches.h"
#include "platform/platform.h"
#include "sort/sort.h"
#include "support/support.h"

namespace {
// Deterministic lines: a 10-byte key drawn from `keys` distinct values, a payload that
// tells the line apart, CR LF. Lengths vary between min_len and max_len.
std::vector<std::string> make_lines(std::size_t n, std::uint32_t keys, std::size_t min_len, std::size_t max_len,
                                    std::uint64_t seed) {
    std::vector<std::string> v;
    v.reserve(n);
    t::xorshift next{seed};
    for (std::size_t i = 0; i < n; ++i) {
        std::string key = std::to_string(next() % keys);
        key = std::string(10 - key.size(), '0') + key;
        const std::size_t len = min_len + next() % (max_len - min_len + 1);
        std::string line = key + "|" + std::to_string(i) + "|";
        while (line.size() + 2 < len) line.push_back(char('a' + next() % 26));
        v.push_back(line + "\r\n");
    }
    return v;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l;
    return s;
}

// What the job must write: stable order on the first ten bytes.
std::string reference(std::vector<std::string> v, bool descending = false) {
    std::stable_sort(v.begin(), v.end(), [descending](const std::string& a, const std::string& b) {
        const int c = a.compare(0, 10, b, 0, 10);
        return descending ? c > 0 : c < 0;
    });
    return join(v);
}

std::vector<std::string> leftovers(const t::temp_dir& d) {
    std::vector<std::string> v;
    for (const auto& n : d.names())
        if (n.rfind("sw", 0) == 0) v.push_back(n);
    return v;
}

// The disk room the work files in a directory hold (their allocated blocks).
std::int64_t work_room(const std::string& dir) {
    std::int64_t held = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (const dirent* e = readdir(d)) {
        struct stat st;
        if (std::strncmp(e->d_name, "sw", 2) == 0 && stat((dir + "/" + e->d_name).c_str(), &st) == 0)
            held += std::int64_t(st.st_blocks) * 512;
    }
    closedir(d);
    return held;
}

struct jobs : ::testing::Test {
    t::temp_dir dir;
    std::string work() const { return "WORK(" + dir.path + "/) "; }
};

TEST_F(jobs, same_output_whatever_core) {
    // 2 MB: CORE(80) makes about 35 runs and an intermediate pass.
    const auto lines = make_lines(20000, 3000, 60, 140, 1);
    t::write_file(dir / "in.txt", join(lines));
    const std::string want = reference(lines);
    for (const char* core : {"CORE(80) ", "CORE(120) ", "CORE(400) ", "", "CORE(0) "}) {
        SCOPED_TRACE(core);
        std::int32_t count = -1;
        const auto code = t::run(dir / "in.txt", dir / "out.txt", std::string(core) + work() + "SORT(1,10,CHA,A)", &count);
        ASSERT_EQ(code, 0u);
        EXPECT_EQ(count, 20000);
        EXPECT_TRUE(t::read_file(dir / "out.txt") == want);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// The intermediate passes merge as few of the last runs as leave a slot for each run
// still to come, judged from the bytes each run held so far: lines that grow shorter or
// longer halfway make the guess wrong, and a later pass merges again. From a file and a
// pipe (which merges every run), and from a pipe on three threads that sort and write
// each batch behind the fill of the next (the pipe keeps what a fill leaves for the next
// one in its carry), the output is the sorted input.
TEST_F(jobs, intermediate_passes_when_the_lines_change_length) {
    auto grow = make_lines(30000, 3000, 20, 30, 5);
    const auto longer = make_lines(30000, 3000, 100, 140, 6);
    auto shrink = longer;
    grow.insert(grow.end(), longer.begin(), longer.end());
    const auto shorter = make_lines(30000, 3000, 20, 30, 7);
    shrink.insert(shrink.end(), shorter.begin(), shorter.end());
    for (const auto* lines : {&grow, &shrink})
        for (const bool piped : {false, true})
            for (const char* threads : {"", " THREADS(3)"}) {
                if (*threads && !piped) continue;   // a file reads ahead in the thread tests
                SCOPED_TRACE(std::string(lines == &grow ? "longer" : "shorter") + (piped ? " pipe" : " file") + threads);
                t::write_file(dir / "in.txt", join(*lines));
                const std::string ctl = "CORE(80) " + work() + "SORT(1,10,CHA,A)" + threads;
                std::int32_t count = -1;
                s_test_set_switches({.small_banks = *threads != 0});
                const std::uint32_t code = piped ? t::run_piped({join(*lines)}, dir / "out.txt", ctl, &count)
                                                 : t::run(dir / "in.txt", dir / "out.txt", ctl, &count);
                s_test_set_switches({});
                ASSERT_EQ(code, 0u);
                EXPECT_EQ(count, 60000);
                EXPECT_TRUE(t::read_file(dir / "out.txt") == reference(*lines));
                EXPECT_TRUE(leftovers(dir).empty());
            }
}

TEST_F(jobs, equal_keys_keep_input_order_across_runs_and_files) {
    // Few distinct keys: every key occurs in many runs, in both orders of the key.
    const auto a = make_lines(7000, 40, 30, 90, 2), b = make_lines(7000, 40, 30, 90, 3);
    t::write_file(dir / "a.txt", join(a));
    t::write_file(dir / "b.txt", join(b));
    std::vector<std::string> all = a;
    all.insert(all.end(), b.begin(), b.end());
    for (bool desc : {false, true}) {
        SCOPED_TRACE(desc);
        const auto code = t::run(dir / "a.txt" + " " + dir / "b.txt", dir / "out.txt",
                                 "CORE(80) " + work() + (desc ? "SORT(1,10,CHA,D)" : "SORT(1,10,CHA,A)"));
        ASSERT_EQ(code, 0u);
        EXPECT_TRUE(t::read_file(dir / "out.txt") == reference(all, desc));
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// Delimited NUM and CHA keys with many equal values, through runs and merges: the
// records come out in the numeric (or byte) order of their field, equal keys in input
// order, ascending and descending, whatever CORE is.
TEST_F(jobs, delimited_keys_with_many_ties_across_runs) {
    std::vector<std::string> lines;
    t::xorshift next{7};
    const char* nums[] = {"-0", "0", "+0", " 12.5", "12.50", "-3", "1e3", "1000", "-1e-3", "abc", "7", "-7.25"};
    const char* words[] = {"pear", "pearl", "pea", "apple", "appl", "", "\"q,x\"", "apples and pears", "apples a", "apples b"};
    for (int i = 0; i < 20000; ++i)
        lines.push_back("r" + std::to_string(i) + "," + nums[next() % 12] + "," + words[next() % 10] + "," +
                        std::string(next() % 60, 'z') + "\r\n");
    auto field = [](const std::string& l, int n) {
        std::size_t b = 0;
        for (int k = 1; k < n; ++k) b = l.find(',', l[b] == '"' ? l.find('"', b + 1) : b) + 1;
        if (l[b] == '"') return l.substr(b + 1, l.find('"', b + 1) - b - 1);
        return l.substr(b, std::min(l.find(',', b), l.size() - 2) - b);
    };
    auto num_order = [&](const std::string& a, const std::string& b, bool desc) {
        const double u = std::strtod(field(a, 2).c_str(), nullptr), v = std::strtod(field(b, 2).c_str(), nullptr);
        return u == v ? 0 : (u < v) != desc ? -1 : 1;
    };
    auto cha_order = [&](const std::string& a, const std::string& b, bool desc) {
        const int c = field(a, 3).compare(field(b, 3));
        return c == 0 ? 0 : (c < 0) != desc ? -1 : 1;
    };
    // Also lines whose fields lie beyond 65,535 bytes into the record (default CORE only).
    std::vector<std::string> long_lines = lines;
    for (int i = 0; i < 40; ++i)
        long_lines.insert(long_lines.begin() + i * 300,
                          std::string(66000 + i, 'y') + "," + nums[i % 12] + "," + words[i % 10] + ",x\r\n");
    for (const char* key : {"SORT(#2,NUM,A)", "SORT(#2,NUM,D)", "SORT(#3,CHA,A)", "SORT(#3,CHA,D)", "SORT(#3,CHA,A,#2,NUM,D)"})
        for (const char* core : {"CORE(80) ", "", "long"}) {
            SCOPED_TRACE(std::string(core) + key);
            const bool num = key[8] == 'N', desc = key[12] == 'D', second = key[14] == '#';
            const bool long_ones = core[0] == 'l';
            std::vector<std::string> want = long_ones ? long_lines : lines;
            t::write_file(dir / "in.txt", join(want));
            std::stable_sort(want.begin(), want.end(), [&](const std::string& a, const std::string& b) {
                const int c = num ? num_order(a, b, desc) : cha_order(a, b, desc);
                return c ? c < 0 : second && num_order(a, b, true) < 0;
            });
            ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", std::string(long_ones ? "" : core) + work() + key), 0u);
            EXPECT_TRUE(t::read_file(dir / "out.txt") == join(want));
        }
}

// The sort of a batch split over the threads cuts the keys first by the first byte in
// which they differ, or by it and the byte after it: keys that differ in their first byte, share six bytes or the eight
// of the prefix (the ties then decide), are all one value, or are nearly all one value,
// fixed and delimited, give the one-thread order on 4 and 15 threads.
TEST_F(jobs, batch_sorts_on_the_threads_whatever_the_keys_share) {
    auto skewed = make_lines(20000, 2000000000, 40, 90, 12);
    for (std::size_t i = 0; i < skewed.size(); ++i)
        if (i % 10) skewed[i].replace(0, 10, "0000000007");
    // Delimited keys: the first field, a name in common ahead of a number.
    auto delimited = [](const std::vector<std::string>& v, const std::string& name) {
        std::vector<std::string> r;
        for (const auto& l : v) r.push_back(name + l.substr(0, 10) + "," + l.substr(11));
        return r;
    };
    const auto spread = make_lines(20000, 2000000000, 40, 90, 8), six = make_lines(20000, 3000, 40, 90, 9);
    const auto eight = make_lines(20000, 90, 40, 90, 10), one = make_lines(20000, 1, 40, 90, 11);
    struct shape {
        const char* name;
        std::vector<std::string> lines;
        const char* key;
    };
    const shape shapes[] = {
        {"spread", spread, "SORT(1,10,CHA,A)"},
        {"six bytes in common", six, "SORT(1,10,CHA,A)"},
        {"eight bytes in common", eight, "SORT(1,10,CHA,A)"},
        {"one key", one, "SORT(1,10,CHA,D)"},
        {"nearly all one key", skewed, "SORT(1,10,CHA,A)"},
        {"delimited, spread", delimited(spread, ""), "SORT(#1,CHA,A)"},
        {"delimited, a name in common", delimited(six, "item-"), "SORT(#1,CHA,A)"},
        {"delimited, a long name in common", delimited(eight, "warehouse-"), "SORT(#1,CHA,D)"},
    };
    for (const auto& sh : shapes) {
        t::write_file(dir / "in.txt", join(sh.lines));
        std::string want;
        for (const char* threads : {" THREADS(1)", " THREADS(4)", " THREADS(15)"}) {
            for (const bool wide : {false, true}) {   // a first cut of one byte, and of two
                SCOPED_TRACE(std::string(sh.name) + threads + (wide ? ", two bytes" : ""));
                test_switches sw;
                sw.wide_cut = wide;
                s_test_set_switches(sw);
                std::int32_t count = -1;
                ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", work() + sh.key + threads, &count), 0u);
                s_test_set_switches(test_switches{});
                EXPECT_EQ(count, 20000);
                if (want.empty()) want = t::read_file(dir / "out.txt");
                else EXPECT_TRUE(t::read_file(dir / "out.txt") == want);
            }
        }
        if (sh.key[5] == '1') {   // the fixed keys against the stable order
            EXPECT_TRUE(want == reference(sh.lines, sh.key[14] == 'D'));
        }
    }
}

TEST_F(jobs, one_batch_written_piece_by_piece_in_key_order) {
    // One batch straight to the output, in shares of 1 KB and its own: lines shorter and
    // longer than a share, keys spread over their first two bytes, keys that differ only
    // past the prefix, and a key that most lines share, against the stable order.
    auto spread = make_lines(6000, 2000000000, 20, 2500, 21), few = make_lines(6000, 40, 20, 2500, 22);
    auto skewed = make_lines(6000, 2000000000, 20, 2500, 23);
    for (auto& l : spread) std::reverse(l.begin(), l.begin() + 10);
    for (std::size_t i = 0; i < skewed.size(); ++i)
        if (i % 8) skewed[i].replace(0, 10, "4200000000");
    for (const auto* lines : {&spread, &few, &skewed}) {
        t::write_file(dir / "in.txt", join(*lines));
        for (const std::uint32_t share : {0u, 1024u}) {
            for (const std::string order : {"A", "D"}) {
                for (const char* threads : {"1", "4", "15"}) {
                    const std::string ctl = "CORE(40000) SORT(1,10,CHA," + order + ") THREADS(" + threads + ")";
                    SCOPED_TRACE(ctl + " share " + std::to_string(share));
                    s_test_set_switches({.run_share = share, .wide_cut = true});
                    std::int32_t count = -1;
                    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", work() + ctl, &count), 0u);
                    s_test_set_switches(test_switches{});
                    EXPECT_EQ(count, 6000);
                    EXPECT_TRUE(t::read_file(dir / "out.txt") == reference(*lines, order == "D"));
                }
            }
        }
    }
}

// A merge gives the bytes of its runs it has read back to the system as it goes: the
// work files hold less and less room during the final merge, while the output grows,
// and no more during an intermediate pass than when it began (on four threads at the
// small CORE, a pass split into groups). On one thread and on four the output is the
// sorted input.
TEST_F(jobs, the_merge_gives_back_what_it_has_read) {
    {   // a file system that cannot give bytes back (the job still sorts there) is skipped
        t::write_file(dir / "probe", std::string(65536, 'p'));
        const int fd = s_sys_open_rw((dir / "probe").c_str());
        const bool can = fd > 0 && s_sys_give_back(fd, 0, 32768);
        if (fd > 0) s_sys_close(fd);
        s_sys_remove((dir / "probe").c_str());
        if (!can) GTEST_SKIP() << "the work directory cannot give bytes back";
    }
    const auto lines = make_lines(40000, 2000000000, 60, 140, 13);   // 4 MB
    t::write_file(dir / "in.txt", join(lines));
    static std::string work_dir;
    static std::int64_t most, last_merging, pass_start, pass_growth;
    static std::uint32_t passes;
    work_dir = dir.path;
    brel32_set_progress(
        [](void*, const brel32_progress* p) {
            if (p->event != BREL32_PROGRESS_MERGING && p->event != BREL32_PROGRESS_MERGE) return 0;
            const std::int64_t held = work_room(work_dir);
            most = std::max(most, held);
            if (p->event == BREL32_PROGRESS_MERGE) {
                pass_start = held;
                ++passes;
            } else {
                last_merging = held;
                pass_growth = std::max(pass_growth, held - pass_start);
            }
            return 0;
        },
        nullptr);
    for (const char* ctl : {"CORE(1000) ", "CORE(1000) THREADS(4) ", "CORE(200) THREADS(4) "}) {
        SCOPED_TRACE(ctl);
        most = last_merging = pass_growth = 0;
        passes = 0;
        std::int32_t count = -1;
        // From a pipe an intermediate pass merges every run written so far.
        const std::string job = ctl + work() + "SORT(1,10,CHA,A)";
        const auto code = ctl[5] == '2' ? t::run_piped({join(lines)}, dir / "out.txt", job, &count)
                                        : t::run(dir / "in.txt", dir / "out.txt", job, &count);
        ASSERT_EQ(code, 0u);
        EXPECT_EQ(count, 40000);
        EXPECT_TRUE(t::read_file(dir / "out.txt") == reference(lines));
        EXPECT_GT(most, 3'000'000);
        EXPECT_LT(last_merging, most / 3);
        EXPECT_LT(pass_growth, most / 4);   // a pass's results take the room its reads gave back
        if (ctl[5] == '2') {
            EXPECT_GT(passes, 1u);   // intermediate passes ran
        }
    }
    brel32_set_progress(nullptr, nullptr);
    EXPECT_TRUE(leftovers(dir).empty());
}

// Inputs already in order (equal keys among them) are written as they are, in one
// batch and across runs; one record out of place at the end of a batch or of the file
// still finds its place.
TEST_F(jobs, inputs_already_in_order) {
    auto lines = make_lines(6000, 500, 20, 60, 3);
    const std::string sorted = reference(lines);
    std::vector<std::string> in_order;
    for (std::size_t at = 0; at < sorted.size();) {
        const std::size_t end = sorted.find('\n', at) + 1;
        in_order.push_back(sorted.substr(at, end - at));
        at = end;
    }
    std::vector<std::string> late = in_order;
    late.push_back(std::string("0000000000|late\r\n"));
    std::vector<std::string> down = in_order;
    std::reverse(down.begin(), down.end());
    const struct {
        const char* name;
        std::vector<std::string> in;
        const char* key;
        bool desc;
    } cases[] = {
        {"in order", in_order, "SORT(1,10,CHA,A)", false},
        {"in order, one late", late, "SORT(1,10,CHA,A)", false},
        {"reversed, descending", down, "SORT(1,10,CHA,D)", true},
        {"in order, NUM key", in_order, "SORT(1,10,NUM,A)", false},
    };
    for (const auto& c : cases)
        for (const char* core : {"CORE(80) ", ""}) {
            SCOPED_TRACE(std::string(c.name) + " " + core);
            t::write_file(dir / "in.txt", join(c.in));
            ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", std::string(core) + work() + c.key), 0u);
            EXPECT_TRUE(t::read_file(dir / "out.txt") == reference(c.in, c.desc));
        }
}

TEST_F(jobs, records_split_across_blocks) {
    // Lines up to 1,900 bytes in 2,048-byte blocks: most run records straddle a block.
    const auto lines = make_lines(1500, 500, 12, 1900, 4);
    t::write_file(dir / "in.txt", join(lines));
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "CORE(80) " + work() + "SORT(1,10,CHA,A)"), 0u);
    EXPECT_TRUE(t::read_file(dir / "out.txt") == reference(lines));
}

TEST_F(jobs, binary_keys_of_fixed_records) {
    std::string data;
    std::vector<std::string> recs;
    std::uint64_t x = 5;
    for (int i = 0; i < 12000; ++i) {
        std::string r(100, '\0');
        for (int j = 0; j < 100; ++j) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            r[j] = char(x >> 56);
        }
        if (i % 7 == 0 && !recs.empty()) r.replace(0, 10, recs[i / 2].substr(0, 10));   // equal keys
        recs.push_back(r);
        data += r;
    }
    t::write_file(dir / "in.dat", data);
    std::stable_sort(recs.begin(), recs.end(), [](const std::string& a, const std::string& b) {
        return a.compare(0, 10, b, 0, 10) < 0;   // unsigned bytes: char_traits<char> compares as unsigned
    });
    for (const char* core : {"CORE(80) ", ""}) {
        ASSERT_EQ(t::run(dir / "in.dat", dir / "out.dat", std::string(core) + work() + "FILE(FIX,100) SORT(1,10,BIN,A)"), 0u);
        EXPECT_TRUE(t::read_file(dir / "out.dat") == join(recs));
    }
}

TEST_F(jobs, two_jobs_in_one_directory_at_once) {
    const auto a = make_lines(15000, 2000, 60, 140, 6), b = make_lines(15000, 2000, 60, 140, 7);
    t::write_file(dir / "a.txt", join(a));
    t::write_file(dir / "b.txt", join(b));
    // Work files of a job that failed earlier, under the names of these seconds.
    std::vector<std::string> foreign;
    const std::int64_t now = s_sys_time();
    for (int s = 0; s < 3; ++s) {
        char name[16];
        std::snprintf(name, sizeof name, "sw%06u.001", unsigned((now + s) % 1000000));
        foreign.push_back(name);
        t::write_file(dir / name, "left by another job");
    }
    const std::string ctl = "CORE(80) " + work() + "SORT(1,10,CHA,A)";
    std::vector<pid_t> kids;
    for (const char* which : {"a", "b"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string in = dir / (std::string(which) + ".txt");
            const auto code = t::run(in, dir / (std::string(which) + ".out"), ctl);
            if (code) std::fprintf(stderr, "job %s: %u\n", which, code);
            _exit(code == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(t::read_file(dir / "a.out") == reference(a));
    EXPECT_TRUE(t::read_file(dir / "b.out") == reference(b));
    for (const auto& f : foreign) EXPECT_EQ(t::read_file(dir / f), "left by another job") << f;
    EXPECT_EQ(leftovers(dir), foreign);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> v;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        v.push_back(text.substr(at, end - at));
    return v;
}

// Each merge pass is planned once, and its line names the runs it merged, where they
// went, the merge that ran it and why: the intermediate passes and the final one of a
// job of about 35 runs, under the settings that choose each merge.
TEST_F(jobs, each_pass_is_planned_with_its_merge_and_why) {
    const auto lines = make_lines(20000, 3000, 60, 140, 5);
    t::write_file(dir / "in.txt", join(lines));
    struct plan_case {
        const char* name;
        const char* ctl;
        bool test_ranges;     // the tests' switch for the ranges
        const char* interm;   // in the line of every intermediate pass
        const char* final;    // in the final pass's
    };
    const plan_case cases[] = {
        {"one_thread", "", false, " into a work file on one thread: THREADS(1)", " into the output on one thread: THREADS(1)"},
        {"groups_then_two_levels", "THREADS(4) ", false,
         " into a work file in 3 groups on 3 threads: the threads read, merge and write side by side",
         " into the output in two levels on 4 threads: not in key ranges: blocks under 1 MB"},
        {"two_threads_and_duplicates", "THREADS(2) DUPO ", false,
         " into a work file in two levels on 2 threads: not in groups: fewer than three threads; not in key ranges: blocks "
         "under 1 MB",
         " into the output in two levels on 2 threads: not in key ranges: the duplicate step"},
        {"ranges_in_place", "THREADS(4) ", true, " in 3 groups on 3 threads",
         " into the output in key ranges on 4 threads: the threads write the records at their places"},
        {"ranges_in_lists", "THREADS(4) OUTR(1,10) ", true, " in 3 groups on 3 threads",
         " into the output in key ranges on 4 threads: asked for by a test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_test_set_switches({.ranged_merge = c.test_ranges});
        const std::uint32_t code =
            t::run(dir / "in.txt", dir / "out.txt", std::string("CORE(80) ") + c.ctl + work() + "SORT(1,10,CHA,A)");
        s_test_set_switches({});
        ASSERT_EQ(code, 0u);
        const auto passes = split_lines(brel32_merge_passes());
        ASSERT_GE(passes.size(), 2u);
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const std::string head = "merge pass " + std::to_string(i + 1) + ": ";
            EXPECT_EQ(passes[i].rfind(head, 0), 0u) << passes[i];
            const bool last = i + 1 == passes.size();
            EXPECT_NE(passes[i].find(last ? c.final : c.interm), std::string::npos) << passes[i];
            if (last) { EXPECT_EQ(passes[i].substr(passes[i].size() - std::strlen(c.final)), c.final); }
        }
    }
    // A job whose input fits memory merges nothing.
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "THREADS(4) " + work() + "SORT(1,10,CHA,A)"), 0u);
    EXPECT_STREQ(brel32_merge_passes(), "");
}

std::vector<std::string> boxes;
int answer_no_at = 0;
int record_box(void*, const char* text, const char* caption, unsigned) {
    if (std::string(caption) != "Debug Data") return id_ok;
    boxes.emplace_back(text);
    return int(boxes.size()) == answer_no_at ? id_no : id_yes;
}

TEST_F(jobs, debug_windows_of_the_passes) {
    const auto lines = make_lines(20000, 3000, 60, 140, 8);
    t::write_file(dir / "in.txt", join(lines));
    s_sys_set_message_box(record_box);
    boxes.clear();
    answer_no_at = 0;
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "DEBU CORE(80) " + work() + "SORT(1,10,CHA,A)"), 0u);
    auto count = [](const std::string& prefix) {
        return std::count_if(boxes.begin(), boxes.end(), [&](const std::string& b) { return b.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("Number of handles=30\n"), 1);
    EXPECT_GT(count("sorting "), 28);
    EXPECT_EQ(count("sorting "), count("writing "));
    EXPECT_EQ(count("in s_interm gv.first_mergefile=0\n"), 1);
    // The intermediate pass (over the 28 runs, merging the last of them) and the final one.
    EXPECT_EQ(count("in s_merge gv.first_mergefile="), 2);
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](const std::string& b) {
                                return b.rfind("in s_merge", 0) == 0 && b.find("number of workfiles=28\n") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(count("in s_merge gv.first_mergefile=1  number of workfiles="), 1);   // the final pass
    EXPECT_EQ(count("merge pass 1: "), 1);   // each pass's plan
    EXPECT_EQ(count("merge pass 2: "), 1);
    EXPECT_EQ(count("merge pass "), 2);
    EXPECT_TRUE(t::read_file(dir / "out.txt") == reference(lines));

    // No in the first window silences the rest.
    boxes.clear();
    answer_no_at = 1;
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "DEBU CORE(80) " + work() + "SORT(1,10,CHA,A)"), 0u);
    EXPECT_EQ(boxes.size(), 1u);
    s_sys_set_message_box(nullptr);
}
// The slot layout of 29 batches with 30 handles. From a pipe, whose length is not known,
// the intermediate pass after the 28th batch merges slots 0 .. 27 into slot 0 (letter
// "1"); the 29th batch goes to slot 1 and the final pass merges those two. From a file,
// the pass merges only the last few slots, enough to leave a slot for the batch still
// to come, and the final pass merges all that are left.
const t::temp_dir* watched = nullptr;
std::vector<std::string> batch_paths, merge_texts;
std::vector<std::vector<std::string>> files_at_merge;
int watch_box(void*, const char* text, const char* caption, unsigned) {
    if (std::string(caption) != "Debug Data") return id_ok;
    const std::string s = text;
    if (s.rfind("sorting ", 0) == 0) boxes.push_back(s);
    if (s.rfind("writing ", 0) == 0) batch_paths.emplace_back(gv.path);
    if (s.rfind("in s_merge ", 0) == 0) {
        merge_texts.push_back(s);
        std::vector<std::string> v;
        int locks = 0;   // the base stays claimed through every pass
        for (const auto& n : watched->names()) {
            if (n.rfind("sw", 0) != 0) continue;
            if (n.size() == 12 && n.compare(8, 4, ".lck") == 0) ++locks;
            else v.push_back(n);
        }
        EXPECT_EQ(locks, 1);
        files_at_merge.push_back(v);
    }
    return id_yes;
}

TEST_F(jobs, twenty_nine_batches_with_thirty_handles) {
    // FIX records of 100 bytes; the first fill tells how many records one batch holds.
    auto records = [](std::uint32_t n) {
        std::vector<std::string> v;
        std::uint64_t x = 9;
        for (std::uint32_t i = 0; i < n; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            char key[16];
            std::snprintf(key, sizeof key, "%010u", unsigned(x >> 40) % 5000u);
            std::string r = key;
            r.resize(100, char('a' + i % 26));
            v.push_back(r);
        }
        return v;
    };
    const std::string ctl = "DEBU CORE(80) " + work() + "FILE(FIX,100) SORT(1,10,CHA,A)";
    watched = &dir;
    s_sys_set_message_box(watch_box);
    boxes.clear();
    t::write_file(dir / "probe.dat", join(records(2000)));
    ASSERT_EQ(t::run(dir / "probe.dat", dir / "probe.out", ctl), 0u);
    ASSERT_FALSE(boxes.empty());
    const std::uint32_t per_batch = std::uint32_t(std::stoul(boxes[0].substr(8)));
    ASSERT_GT(per_batch, 10u);

    const auto recs = records(28 * per_batch + per_batch / 2);
    t::write_file(dir / "in.dat", join(recs));
    std::vector<std::string> want = recs;
    std::stable_sort(want.begin(), want.end(),
                     [](const std::string& a, const std::string& b) { return a.compare(0, 10, b, 0, 10) < 0; });
    const std::string letters = "123456789ABCDEFGHIJKLMNOPQRS";
    for (const bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "pipe" : "file");
        boxes.clear();
        batch_paths.clear();
        merge_texts.clear();
        files_at_merge.clear();
        std::int32_t count = -1;
        const std::uint32_t code = piped ? t::run_piped({join(recs)}, dir / "out.dat", ctl, &count)
                                         : t::run(dir / "in.dat", dir / "out.dat", ctl, &count);
        ASSERT_EQ(code, 0u);
        EXPECT_EQ(count, std::int32_t(recs.size()));

        ASSERT_EQ(batch_paths.size(), 29u);
        for (std::size_t i = 0; i < 28; ++i) EXPECT_EQ(batch_paths[i].back(), letters[i]) << i;
        const std::string base = batch_paths[0].substr(batch_paths[0].size() - 12, 11);
        for (const auto& p : batch_paths) EXPECT_EQ(p.substr(p.size() - 12, 11), base);

        // The pass merges slots kept .. 27 into slot kept; the 29th batch follows it.
        ASSERT_EQ(merge_texts.size(), 2u);
        const std::string head = "in s_merge gv.first_mergefile=";
        ASSERT_EQ(merge_texts[0].rfind(head, 0), 0u);
        const std::size_t kept = std::stoul(merge_texts[0].substr(head.size())) - 1;
        if (piped) EXPECT_EQ(kept, 0u);
        else EXPECT_TRUE(kept >= 24 && kept <= 26) << kept;
        EXPECT_EQ(merge_texts[0], head + std::to_string(kept + 1) + "  number of workfiles=28\n");
        EXPECT_EQ(batch_paths[28].back(), letters[kept + 1]);
        EXPECT_EQ(merge_texts[1], head + "1  number of workfiles=" + std::to_string(kept + 2) + "\n");
        ASSERT_EQ(files_at_merge[0].size(), 28u);
        for (std::size_t i = 0; i < 28; ++i) EXPECT_EQ(files_at_merge[0][i], base + letters[i]);
        ASSERT_EQ(files_at_merge[1].size(), kept + 2);
        for (std::size_t i = 0; i < kept + 2; ++i) EXPECT_EQ(files_at_merge[1][i], base + letters[i]);
        EXPECT_TRUE(t::read_file(dir / "out.dat") == join(want));
        EXPECT_TRUE(leftovers(dir).empty());
    }
    s_sys_set_message_box(nullptr);
}

// With few descriptors free (a host that holds many files open, or a low limit) a job
// takes fewer work-file slots and merges fewer runs at a time, down to two a pass, and
// writes what a job with every slot writes; on one thread and on several, where a run
// may be spread over further files.
TEST_F(jobs, few_descriptors_merge_fewer_runs_at_a_time) {
    const auto lines = make_lines(20000, 3000, 60, 140, 11);
    t::write_file(dir / "in.txt", join(lines));
    const std::string want = reference(lines);
    static std::uint32_t passes = 0;
    brel32_set_progress(
        [](void*, const brel32_progress* p) {
            passes = std::max(passes, p->merge_pass);
            return 0;
        },
        nullptr);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;   // the job's reset keeps a limit of 40 or more as it is
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (const char* threads : {"", "THREADS(4) "}) {
        const std::string ctl = std::string(threads) + "CORE(80) " + work() + "SORT(1,10,CHA,A)";
        passes = 0;
        ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", ctl), 0u);
        const std::uint32_t passes_all_slots = passes;
        for (std::uint32_t free : {24u, 14u, 9u}) {
            SCOPED_TRACE(std::string(threads) + std::to_string(free) + " descriptors free");
            std::vector<int> held;
            while (s_sys_fd_free() > free) held.push_back(::open("/dev/null", O_RDONLY));
            passes = 0;
            const std::uint32_t code = t::run(dir / "in.txt", dir / "out.txt", ctl);
            for (int fd : held) ::close(fd);
            EXPECT_EQ(code, 0u);
            EXPECT_TRUE(t::read_file(dir / "out.txt") == want);
            EXPECT_GT(passes, passes_all_slots);
            EXPECT_TRUE(leftovers(dir).empty());
        }
    }
    ::setrlimit(RLIMIT_NOFILE, &old);
    brel32_set_progress(nullptr, nullptr);
}
}  // namespace
