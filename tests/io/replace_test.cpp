// The new output and how it takes the old one's place: a file with no name until the
// job has succeeded, one named after the process where no such file can be made (and
// removed by a later job once that process is gone), the flush to the disk before a
// file is replaced, the outputs written in place only once the sort is complete, and
// what brel32_last_output tells of each.
#include "io_fixture.h"

#include <csignal>
#include <cstdio>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brel32.h"

namespace {
// Lines of 60 to 100 bytes with scrambled keys.
std::string lines(int n) {
    std::string s;
    std::uint64_t x = 11;
    for (int i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        char key[16];
        std::snprintf(key, sizeof key, "%010u", unsigned(x >> 33) % 1000000u);
        s += std::string(key) + "|" + std::string(48 + (x >> 20) % 40, char('a' + i % 26)) + "\r\n";
    }
    return s;
}

brel32_output_info last_output() {
    brel32_output_info info{};
    brel32_last_output(&info);
    return info;
}

nlink_t links_of(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_nlink : 0;
}

struct Replace : iot::env {
    std::vector<std::uint8_t> rec;
    void open_out() {
        std::snprintf(gv.path, sizeof gv.path, "%s", (dir / "out").c_str());
        s_open_dest();
    }
    // In a child process: opens the output, writes into it and is killed. The child's
    // process id, once it is gone.
    pid_t killed_while_writing(bool unnamed) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!unnamed) s_fault_arm(fault_op::open, 1, fault_kind::fail, EOPNOTSUPP);
            open_out();
            if (gv.out_fd <= 0 || ::write(gv.out_fd, "partial\r\n", 9) != 9) ::_exit(3);
            ::kill(::getpid(), SIGKILL);
            ::_exit(4);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        return pid;
    }
};

// A new output has no name while it is written: a job killed then leaves nothing; at
// success it takes the output's name. Where the system makes no file without a name,
// the file is named .out.<pid>.<12 hex digits>, and a job killed leaves it; the next
// job that writes out removes it (and one more of a process that is gone), but not one
// whose process lives, one of another output or one of another pattern.
TEST_F(Replace, ANewOutputIsNamedOnlyAtSuccessAndLeftoversAreRemoved) {
    killed_while_writing(true);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});

    const pid_t dead = killed_while_writing(false);
    const std::vector<std::string> left = dir.names();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::regex_match(left[0], std::regex("\\.out\\." + std::to_string(dead) + "\\.[0-9a-f]{12}"))) << left[0];
    t::write_file(dir / (".out." + std::to_string(dead) + ".00000000000a"), "more");
    const std::vector<std::string> kept = {".out." + std::to_string(::getpid()) + ".0123456789ab",
                                           ".out." + std::to_string(dead) + ".0123456789", ".outs." + std::to_string(dead) + ".0123456789ab"};
    for (const auto& k : kept) t::write_file(dir / k, "kept");

    const std::string input = lines(300);
    t::write_file(dir / "in.txt", input);
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out", "SORT(1,10,CHA,A)"), 0u);
    const brel32_output_info info = last_output();
    EXPECT_EQ(info.way, BREL32_OUTPUT_NEW);
    EXPECT_EQ(info.reclaimed, 2u);
    EXPECT_EQ(info.reclaimed_bytes, 9 + 4);
    std::vector<std::string> want = kept;
    want.push_back("in.txt");
    want.push_back("out");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.names(), want);
    EXPECT_EQ(t::read_file(dir / "out").size(), input.size());
}

// The named file of a system without unnamed ones replaces the output as the unnamed
// one does, and is removed by a failed job.
TEST_F(Replace, ANamedNewOutputReplacesTheOldOneOrIsRemoved) {
    memory(1, 64);
    for (const bool ok : {true, false}) {
        t::write_file(dir / "out", "old");
        s_fault_arm(fault_op::open, 1, fault_kind::fail, EOPNOTSUPP);
        open_out();
        s_fault_clear();
        ASSERT_GT(gv.out_fd, 0);
        EXPECT_EQ(gv.out_unnamed, 0);
        const std::string named = gv.out_new;
        EXPECT_EQ(named.rfind(dir / ".out." + std::to_string(::getpid()) + ".", 0), 0u) << named;
        ASSERT_EQ(::write(gv.out_fd, "new", 3), 3);
        ::close(gv.out_fd);
        gv.out_fd = 0;
        if (!ok) gv.ret_code = rc::output_write_failed;
        s_output_settle();
        EXPECT_EQ(t::read_file(dir / "out"), ok ? "new" : "old");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
        gv.ret_code = 0;
        gv.err_flag = 0;
    }
}

// A new output that replaces a file is on the disk before the rename (one write call
// more than a new output makes: its flush), and a flush that fails fails the job with
// the old output as it was and nothing left beside it.
TEST_F(Replace, OnlyAReplacingOutputIsFlushedAndItsFailureKeepsTheOldOne) {
    const std::string input = lines(2000);
    t::write_file(dir / "in.txt", input);
    const std::string ctl = "SORT(1,10,CHA,A)";
    auto writes = [&](bool existing) {
        std::remove((dir / "out").c_str());
        if (existing) t::write_file(dir / "out", "old");
        s_fault_clear();
        EXPECT_EQ(t::run(dir / "in.txt", dir / "out", ctl), 0u);
        const std::uint64_t n = s_fault_calls(fault_op::write);
        s_fault_clear();
        return n;
    };
    const std::uint64_t replacing = writes(true);
    EXPECT_EQ(replacing, writes(false) + 1);
    t::write_file(dir / "out", "old");
    s_fault_arm(fault_op::write, replacing, fault_kind::fail, EIO);
    EXPECT_EQ(t::run(dir / "in.txt", dir / "out", ctl), 24000u + EIO);
    s_fault_clear();
    EXPECT_EQ(t::read_file(dir / "out"), "old");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "out"}));
}

// A file with a second hard link is written in place, and only once the sort is
// complete: at every run a sort through work files writes, the old bytes are still
// there; the merge of inputs in order, which writes as it reads, is left to the sorted
// path. A failure in the final write leaves the file incomplete, and says so.
TEST_F(Replace, AHardLinkedOutputIsWrittenInPlaceOnlyByTheFinalWrite) {
    static std::string watched;
    static int runs_seen = 0, changed = 0;
    watched = dir / "out";
    const std::string a = lines(6000), b = lines(5000);
    t::write_file(dir / "a.txt", a);
    t::write_file(dir / "b.txt", b);
    struct row {
        const char* name;
        std::string ins, ctl;
    };
    const row rows[] = {
        {"sort through work files", dir / "a.txt", "CORE(80) SORT(1,10,CHA,A) WORK(" + dir.path + "/)"},
        {"sort through work files, three threads", dir / "a.txt", "CORE(80) THREADS(3) SORT(1,10,CHA,A) WORK(" + dir.path + "/)"},
        {"merge of sorted inputs", dir / "sa.txt" + " " + dir / "sb.txt", "MERG(1,10,CHA,A)"},
    };
    ASSERT_EQ(t::run(dir / "a.txt", dir / "sa.txt", "SORT(1,10,CHA,A)"), 0u);
    ASSERT_EQ(t::run(dir / "b.txt", dir / "sb.txt", "SORT(1,10,CHA,A)"), 0u);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::remove((dir / "out").c_str());
        std::remove((dir / "link").c_str());
        t::write_file(dir / "out", "old");
        ASSERT_EQ(::link((dir / "out").c_str(), (dir / "link").c_str()), 0);
        ASSERT_EQ(t::run(r.ins, dir / "want", r.ctl), 0u);
        runs_seen = changed = 0;
        brel32_set_progress(
            [](void*, const brel32_progress* p) {
                if (p->event == BREL32_PROGRESS_RUN || p->event == BREL32_PROGRESS_READ) {
                    ++runs_seen;
                    if (t::read_file(watched) != "old") ++changed;
                }
                return 0;
            },
            nullptr);
        EXPECT_EQ(t::run(r.ins, dir / "out", r.ctl), 0u);
        brel32_set_progress(nullptr, nullptr);
        EXPECT_GT(runs_seen, 0);
        EXPECT_EQ(changed, 0);
        EXPECT_TRUE(t::read_file(dir / "out") == t::read_file(dir / "want"));
        EXPECT_EQ(links_of(dir / "link"), 2u);
        const brel32_output_info info = last_output();
        EXPECT_EQ(info.way, BREL32_OUTPUT_IN_PLACE);
        EXPECT_EQ(info.reason, BREL32_IN_PLACE_LINKS);
        EXPECT_EQ(info.incomplete, 0);
    }
    // Without a progress callback a MERG of inputs in order is merged straight, reading
    // each input once, unless its output is written in place: then it is sorted, and
    // reads its inputs as the SORT of them does.
    auto reads = [&](const std::string& out, const char* keys) {
        s_fault_clear();
        EXPECT_EQ(t::run(dir / "sa.txt" + " " + dir / "sb.txt", out, std::string(keys) + "(1,10,CHA,A) CORE(80) WORK(" + dir.path + "/)"), 0u);
        const std::uint64_t n = s_fault_calls(fault_op::read);
        s_fault_clear();
        EXPECT_TRUE(t::read_file(out) == t::read_file(dir / "want"));
        return n;
    };
    EXPECT_EQ(reads(dir / "out", "MERG"), reads(dir / "out", "SORT"));
    EXPECT_EQ(links_of(dir / "link"), 2u);
    EXPECT_NE(reads(dir / "plain", "MERG"), reads(dir / "plain", "SORT"));

    // The first write of an in-memory sort is its output's: it fails.
    t::write_file(dir / "out", "old");
    s_fault_arm(fault_op::write, 1, fault_kind::fail, ENOSPC);
    EXPECT_EQ(t::run(dir / "sa.txt", dir / "out", "SORT(1,10,CHA,A)"), 24000u + ENOSPC);
    s_fault_clear();
    EXPECT_EQ(last_output().incomplete, 1);
    EXPECT_EQ(t::read_file(dir / "link"), "");
    EXPECT_EQ(links_of(dir / "link"), 2u);
}

// What brel32_last_output says of each way, and of a failure before and after the
// output was opened.
TEST_F(Replace, TheLastOutputOfEachWay) {
    const std::string in = dir / "in.txt";
    t::write_file(in, lines(50));
    struct row {
        const char* name;
        std::string out, ctl, before;
        fault_op fails;   // its first call fails (count_: none)
        std::uint32_t code;
        brel32_output_info want;
    };
    const row rows[] = {
        {"new", dir / "o1", "", "", fault_op::count_, 0, {BREL32_OUTPUT_NEW, 0, 0, 0, 0}},
        {"replaced", dir / "o1", "", "old", fault_op::count_, 0, {BREL32_OUTPUT_REPLACED, 0, 0, 0, 0}},
        {"appended", dir / "o1", "APPE", "old", fault_op::count_, 0, {BREL32_OUTPUT_APPENDED, 0, 0, 0, 0}},
        {"a device", "/dev/null", "", "", fault_op::count_, 0, {BREL32_OUTPUT_STREAM, 0, 0, 0, 0}},
        {"a dangling link", dir / "dangling", "", "", fault_op::count_, 0,
         {BREL32_OUTPUT_IN_PLACE, BREL32_IN_PLACE_LINK_TARGET, 0, 0, 0}},
        {"the input cannot be opened", dir / "o1", "", "old", fault_op::open, 21400u + EIO, {BREL32_OUTPUT_NONE, 0, 0, 0, 0}},
        {"replaced, then failed", dir / "o1", "", "old", fault_op::write, 24000u + EIO, {BREL32_OUTPUT_REPLACED, 0, 0, 0, 0}},
    };
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.out == dir / "o1") std::remove(r.out.c_str());
        if (!r.before.empty()) t::write_file(r.out, r.before);
        if (r.fails != fault_op::count_) s_fault_arm(r.fails, 1, fault_kind::fail, EIO);
        const std::uint32_t code = t::run(in, r.out, r.ctl);
        s_fault_clear();
        EXPECT_EQ(code, r.code);
        const brel32_output_info info = last_output();
        EXPECT_EQ(info.way, r.want.way);
        EXPECT_EQ(info.reason, r.want.reason);
        EXPECT_EQ(info.incomplete, r.want.incomplete);
        EXPECT_EQ(info.reclaimed, 0u);
        if (!r.before.empty() && r.code) {
            EXPECT_EQ(t::read_file(r.out), r.before);
        }
    }
    EXPECT_EQ(t::read_file(dir / "nowhere").size(), lines(50).size());
}

// Which outputs are written in place, as the straight merge asks before it starts.
TEST_F(Replace, WhichOutputsAreWrittenInPlace) {
    t::write_file(dir / "plain", "x");
    t::write_file(dir / "linked", "x");
    ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "second").c_str()), 0);
    ASSERT_EQ(::symlink("plain", (dir / "to_plain").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    EXPECT_FALSE(s_output_in_place((dir / "new").c_str()));
    EXPECT_FALSE(s_output_in_place((dir / "plain").c_str()));
    EXPECT_FALSE(s_output_in_place((dir / "to_plain").c_str()));
    EXPECT_TRUE(s_output_in_place((dir / "linked").c_str()));
    EXPECT_TRUE(s_output_in_place((dir / "dangling").c_str()));
    EXPECT_TRUE(s_output_in_place("/dev/null"));
    EXPECT_TRUE(s_output_in_place((dir / "missing_dir/out").c_str()));
}
}  // namespace
