// Work-file names: the base name's form, the letters, the base moving on past names
// that another job holds in the same work directory, the lock that tells a live job's
// files from a dead one's, and the removal of a dead job's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "store/store.h"
#include "support/support.h"

namespace {
void use_dir(const t::temp_dir& d) {
    gv = job_state{};
    const std::string w = d.path + "/";
    std::memcpy(gv.work_dir, w.c_str(), w.size() + 1);
}

bool base_form(const std::string& b) {
    if (b.size() != 11 || b.compare(0, 2, "sw") != 0 || b.compare(8, 3, ".00") != 0) return false;
    for (int i = 2; i < 8; ++i)
        if (b[i] < '0' || b[i] > '9') return false;
    return true;
}

TEST(work_names, base_name_and_letters) {
    t::temp_dir d;
    use_dir(d);
    s_make_work_names();
    EXPECT_EQ(gv.num_handles, 30);
    const std::string base(gv.work_name);
    ASSERT_TRUE(base_form(base)) << base;
    // The digits are the last six of the time in seconds (or a value just after them).
    const long now = long(s_sys_time() % 1'000'000);
    const long got = std::stol(base.substr(2, 6));
    EXPECT_LE((got - now + 1'000'000) % 1'000'000, 2);

    s_work_path('1');
    EXPECT_EQ(std::string(gv.path), d.path + "/" + base + "1");
    s_work_path('z');
    EXPECT_EQ(std::string(gv.path), d.path + "/" + base + "z");
    EXPECT_EQ(s_slot_letter(0), '1');
    EXPECT_EQ(s_slot_letter(8), '9');
    EXPECT_EQ(s_slot_letter(9), 'A');
    EXPECT_EQ(s_slot_letter(29), 'U');
}

// The names a test plants: the base of the current second and the next few, so a clock
// tick meanwhile changes nothing.
std::vector<std::string> plant(const t::temp_dir& d, const std::string& suffix, bool as_symlink) {
    std::vector<std::string> planted;
    const long now = long(s_sys_time() % 1'000'000);
    for (long v = now; v < now + 4; ++v) {
        char base[16];
        std::snprintf(base, sizeof base, "sw%06ld", v % 1'000'000);
        const std::string name = std::string(base) + suffix;
        if (as_symlink) {
            EXPECT_EQ(::symlink((d / "target").c_str(), (d / name).c_str()), 0);
        } else {
            t::write_file(d / name, "theirs");
        }
        planted.push_back(name);
    }
    return planted;
}

TEST(work_names, the_claim_moves_past_names_in_use) {
    // Another job's lock, a leftover of any letter, or a planted symlink: the job takes a
    // base of which no name exists, and touches none of the planted ones.
    struct row {
        const char* suffix;
        bool symlink;
    };
    const row rows[] = {{".lck", false}, {".001", false}, {".00U", false}, {".00X", false},
                        {".00z", false}, {".lck", true},  {".001", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.suffix) + (r.symlink ? " symlink" : ""));
        t::temp_dir d;
        const auto planted = plant(d, r.suffix, r.symlink);
        use_dir(d);
        s_make_work_names();
        const int fd = s_work_create('1');
        ASSERT_GE(fd, 0);
        s_sys_close(fd);
        const std::string mine(gv.work_name, 8);
        for (const auto& p : planted) EXPECT_NE(p.substr(0, 8), mine);
        EXPECT_TRUE(t::exists(d / (mine + ".lck")));
        EXPECT_TRUE(s_work_cleanup());
        auto left = d.names();
        std::sort(left.begin(), left.end());
        auto want = planted;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want);
        if (!r.symlink) {
            for (const auto& p : planted) EXPECT_EQ(t::read_file(d / p), "theirs");
        }
        EXPECT_FALSE(t::exists(d / "target"));   // a symlink was never followed
    }
}

TEST(work_names, a_name_planted_after_the_claim_moves_the_job_on) {
    t::temp_dir d;
    use_dir(d);
    s_make_work_names();
    int fd = s_work_create('1');
    ASSERT_GE(fd, 0);
    ASSERT_EQ(s_sys_write(fd, "run1", 4), 4);
    s_sys_close(fd);
    const std::string first(gv.work_name, 8);
    t::write_file(d / (first + ".002"), "theirs");
    char next_lock[16];   // the next base is held by another job: the move passes it too
    std::snprintf(next_lock, sizeof next_lock, "sw%06ld.lck", (std::stol(first.substr(2)) + 1) % 1'000'000);
    t::write_file(d / next_lock, "");
    fd = s_work_create('2');
    ASSERT_GE(fd, 0);
    s_sys_close(fd);
    const std::string moved(gv.work_name, 8);
    EXPECT_NE(moved, first);
    // The job's files went with it; the old lock is given up, the planted file stays.
    EXPECT_EQ(t::read_file(d / (moved + ".001")), "run1");
    EXPECT_TRUE(t::exists(d / (moved + ".002")));
    EXPECT_TRUE(t::exists(d / (moved + ".lck")));
    EXPECT_FALSE(t::exists(d / (first + ".001")));
    EXPECT_FALSE(t::exists(d / (first + ".lck")));
    EXPECT_EQ(t::read_file(d / (first + ".002")), "theirs");
    EXPECT_TRUE(s_work_cleanup());
    for (const auto& n : d.names()) EXPECT_NE(n.substr(0, 8), moved) << n;
}
}  // namespace

namespace {
// A move to a free base that fails half-way (a rename refused) puts back what it moved:
// the job's cleanup then finds every file it made, and the planted file stays.
TEST(work_names, a_failed_move_leaves_the_files_where_the_cleanup_finds_them) {
    t::temp_dir d;
    use_dir(d);
    s_make_work_names();
    for (char c : {'1', '2'}) {
        const int fd = s_work_create(c);
        ASSERT_GE(fd, 0);
        s_sys_close(fd);
    }
    const std::string first(gv.work_name, 8);
    t::write_file(d / (first + ".003"), "theirs");
    s_fault_arm(fault_op::rename, 2, fault_kind::fail, EIO);   // the second file cannot move
    EXPECT_LT(s_work_create('3'), 0);
    s_fault_clear();
    EXPECT_EQ(std::string(gv.work_name, 8), first);
    EXPECT_TRUE(t::exists(d / (first + ".001")));
    EXPECT_TRUE(t::exists(d / (first + ".002")));
    EXPECT_TRUE(s_work_cleanup());
    EXPECT_EQ(d.names(), std::vector<std::string>{first + ".003"});
}
}  // namespace

namespace {
std::string base_of(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "sw%06d", v % 1'000'000);
    return b;
}

// Whether some open of path holds its lock: a lock of our own cannot be taken then.
bool lock_held(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_SETLK, &fl) != 0;
    ::close(fd);
    return held;
}

// The lock file of a claimed base holds the job's process id, and the job holds its
// lock until its cleanup, however the base moves on meanwhile.
TEST(work_names, the_lock_holds_the_process_id_and_stays_locked) {
    t::temp_dir d;
    use_dir(d);
    s_make_work_names();
    int fd = s_work_create('1');
    ASSERT_GE(fd, 0);
    s_sys_close(fd);
    std::string base(gv.work_name, 8);
    const std::string pid = std::to_string(::getpid()) + "\n";
    EXPECT_EQ(t::read_file(d / (base + ".lck")), pid);
    EXPECT_TRUE(lock_held(d / (base + ".lck")));
    t::write_file(d / (base + ".002"), "theirs");   // the base moves on
    fd = s_work_create('2');
    ASSERT_GE(fd, 0);
    s_sys_close(fd);
    const std::string moved(gv.work_name, 8);
    ASSERT_NE(moved, base);
    EXPECT_EQ(t::read_file(d / (moved + ".lck")), pid);
    EXPECT_TRUE(lock_held(d / (moved + ".lck")));
    EXPECT_FALSE(t::exists(d / (base + ".lck")));
    const int fds = t::open_fds();
    EXPECT_TRUE(s_work_cleanup());
    EXPECT_EQ(t::open_fds(), fds - 1);   // the lock is given up with its file
    EXPECT_EQ(d.names(), std::vector<std::string>{base + ".002"});
}

// The files of bases whose lock no one holds and that hold a process id are a dead
// job's: the next claim in the directory removes them. A live job's files (its lock held
// by another open, here of this process), a lock that holds no process id (empty, or
// anything else), a symlink, and whatever belongs to another user stay as they are.
TEST(work_names, a_claim_removes_the_files_of_dead_jobs_only) {
    t::temp_dir d;
    const int now = int(s_sys_time() % 1'000'000);
    const std::string dead1 = base_of(now + 500), dead2 = base_of(now + 900), live = base_of(now + 501),
                      empty = base_of(now + 502), foreign = base_of(now + 503), linked = base_of(now + 504),
                      others = base_of(now + 505);
    for (const auto& b : {dead1, dead2}) t::write_file(d / (b + ".lck"), "4194305\n");
    const bool root = ::geteuid() == 0;   // as root, the files of another user are planted too
    for (const auto& b : {dead1, dead2, live, empty, foreign, others})
        for (const char* s : {".001", ".00U", ".00X", ".00z", ".00x"})
            if (b != others || root) t::write_file(d / (b + s), "run");
    t::write_file(d / (live + ".lck"), std::to_string(::getpid()) + "\n");
    const int live_fd = ::open((d / (live + ".lck")).c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(live_fd, F_OFD_SETLK, &fl), 0);
    t::write_file(d / (empty + ".lck"), "");
    t::write_file(d / (foreign + ".lck"), "theirs\n");
    t::write_file(d / "target", "4194305\n");
    ASSERT_EQ(::symlink((d / "target").c_str(), (d / (linked + ".lck")).c_str()), 0);
    if (root) {
        t::write_file(d / (others + ".lck"), "4194305\n");
        for (const char* s : {".lck", ".001", ".00U", ".00X", ".00z", ".00x"})
            ASSERT_EQ(::chown((d / (others + s)).c_str(), 65534, 65534), 0);
        t::write_file(d / (dead1 + ".002"), "theirs");
        ASSERT_EQ(::chown((d / (dead1 + ".002")).c_str(), 65534, 65534), 0);
    }
    std::vector<std::string> want;
    for (const auto& n : d.names())
        if (n.compare(0, 8, dead1) != 0 && n.compare(0, 8, dead2) != 0) want.push_back(n);
    if (root) want.push_back(dead1 + ".002");
    std::sort(want.begin(), want.end());

    use_dir(d);
    s_make_work_names();
    const int fd = s_work_create('1');
    ASSERT_GE(fd, 0);
    s_sys_close(fd);
    const std::string mine(gv.work_name, 8);
    EXPECT_TRUE(s_work_cleanup());
    ::close(live_fd);
    EXPECT_EQ(d.names(), want);
    EXPECT_EQ(t::read_file(d / "target"), "4194305\n");   // the symlink was never followed
}

// Many names planted from the clock's value on (an empty lock file each, as anyone can
// plant them in a shared directory; another user's where the test runs as root) do not
// stop the claim: it passes them, touching none, and takes a free base.
TEST(work_names, a_claim_passes_a_run_of_planted_names) {
    t::temp_dir d;
    const int now = int(s_sys_time() % 1'000'000);
    const int planted = 100'100;
    for (int v = now; v < now + planted; ++v) {
        const std::string p = d / (base_of(v) + ".lck");
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        if (::geteuid() == 0) { ASSERT_EQ(::fchown(fd, 65534, 65534), 0); }
        ::close(fd);
    }
    use_dir(d);
    s_make_work_names();
    const int fd = s_work_create('1');
    ASSERT_GE(fd, 0);
    s_sys_close(fd);
    const int mine = std::stoi(std::string(gv.work_name + 2, 6));
    EXPECT_TRUE((mine - now + 1'000'000) % 1'000'000 >= planted);
    EXPECT_TRUE(s_work_cleanup());
    EXPECT_EQ(d.names().size(), std::size_t(planted));
}
}  // namespace
