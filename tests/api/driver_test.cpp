// Whole batch jobs through the entry points: result composition, defaults between
// jobs, the output-name trim, the name check and the pause prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "brel32.h"
#include "platform/platform.h"
#include "support/support.h"

namespace {
// No two records share a first byte, so the first byte alone decides the expected order. The key
// SORT(1,7,CHA,A) spans seven bytes, as long as "charlie"; the other three records are shorter
// than the key.
const std::string lines = "delta\r\nalpha\r\ncharlie\r\nbravo\r\n";
const std::string sorted = "alpha\r\nbravo\r\ncharlie\r\ndelta\r\n";

// Stands in for the message box and keeps what the last call showed. The members are static
// because the handler is installed as a plain function, so they outlive a test: one that counts
// calls must zero calls first. type starts at 99 so that an expected 0 can only come from a real
// call.
struct box_log {
    static inline int calls = 0;
    static inline std::string text, caption;
    static inline unsigned type = 99;
    static int handler(void*, const char* t, const char* c, unsigned ty) {
        ++calls;
        text = t;
        caption = c;
        type = ty;
        return ty == 4 ? 6 : 1;
    }
};

TEST(Driver, SortsAndCountsRecords) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines);
    std::int32_t n = 0;
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,7,CHA,A)", &n), 0u);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(t::read_file(d / "out.txt"), sorted);
}

// A run-time failure comes back as its code times 100 plus errno: a missing input is 214 * 100 + 2
// = 21402 where ENOENT is 2. Statement errors such as 10005 are already complete and get nothing
// added.
TEST(Driver, ComposesRunTimeCodesWithErrno) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines);
    struct row {
        const char* name;
        std::string ins, out, ctl;
        std::uint32_t code;
    };
    const row rows[] = {
        {"statement error passes unchanged", d / "in.txt", d / "o.txt", "LIMI(0)", 10005},
        {"missing input", d / "none.txt", d / "o.txt", "", 214 * 100 + ENOENT},
        {"output directory missing", d / "in.txt", d / "no/o.txt", "", 210 * 100 + ENOENT},
        {"copy onto its input", d / "in.txt", d / "in.txt", "", 211 * 100},
        {"no input name", "  ,, ", d / "o.txt", "", 213 * 100},
        {"output name without a token", d / "in.txt", " , ", "", 210 * 100 + ENOENT},
    };
    for (const auto& r : rows) {
        // A job has to reset errno itself. If this value leaked in, the rows that expect a bare
        // 21100 or 21300 would end in EBADF's number instead of 00.
        errno = EBADF;   // whatever earlier operations left behind
        std::int32_t n = -1, res = -1;
        std::uint32_t code = S_2MAINS(nullptr, r.ins.data(), std::int32_t(r.ins.size()), r.out.data(), std::int32_t(r.out.size()),
                                      r.ctl.data(), std::int32_t(r.ctl.size()), &n, &res);
        EXPECT_EQ(code, r.code) << r.name;
        EXPECT_EQ(std::uint32_t(res), code) << r.name;
    }
    // The row that copies the file onto itself must be refused before the input is opened for
    // writing or cut short.
    EXPECT_EQ(t::read_file(d / "in.txt"), lines);
}

TEST(Driver, SecondJobStartsFromTheDefaults) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines);
    // Moves the settings checked below away from their defaults, so that a value surviving into
    // the second job shows up.
    const std::string first = "CORE(100) DELI(59) APOS SORT(1,3,CHA,D) DUPO DEBU WORK('" + d.path + "/')";
    int window = 0;
    const std::string ins = d / "in.txt", o1 = d / "o1.txt", o2 = d / "o2.txt";
    // A job with gv.debug set shows its memory window from s_alloc_areas, so a handler has to be
    // in place to answer boxes.
    brel32_set_message_box(box_log::handler);
    // The count and result pointers may both be null; the return value still carries the code.
    ASSERT_EQ(S_2MAINS(&window, ins.data(), std::int32_t(ins.size()), o1.data(), std::int32_t(o1.size()), first.data(),
                       std::int32_t(first.size()), nullptr, nullptr),
              0u);
    brel32_set_message_box(nullptr);
    std::int32_t n = 0, res = 0;
    // This entry point takes no window, so gv.owner_window can only hold what the first job left.
    // The empty statement makes the job a plain copy, which is why the output equals the unsorted
    // input.
    ASSERT_EQ(S_1MAINS(ins.c_str(), o2.c_str(), "", &n, &res), 0u);
    EXPECT_EQ(gv.core_k, 20000u);
    EXPECT_EQ(gv.field_delim, ',');
    EXPECT_EQ(gv.quote_char, '"');
    EXPECT_EQ(gv.stmt_flags[flag::keys], 0);
    EXPECT_EQ(gv.stmt_flags[flag::txt], 1);
    EXPECT_EQ(gv.keys.count, 0u);
    EXPECT_EQ(gv.dup_on, 0);
    EXPECT_EQ(gv.debug, 0);
    EXPECT_EQ(gv.work_dir[0], 0);
    EXPECT_EQ(gv.owner_window, static_cast<void*>(&window));   // the one thing that carries over
    EXPECT_EQ(gv.keys.cap, 100);
    EXPECT_EQ(t::read_file(d / "o2.txt"), lines);
}

TEST(Driver, OutputNameIsItsFirstToken) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines);
    EXPECT_EQ(t::run(d / "in.txt", "  " + (d / "out.txt") + " , " + (d / "other.txt"), ""), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), lines);
    EXPECT_FALSE(t::exists(d / "other.txt"));
}

// The texts need no terminating zero at their length. Each name has seven extra letters that the
// passed length cuts off, and 15 is exactly the length of "SORT(1,7,CHA,A)". Reading further would
// look for another input, create another output or meet an unknown statement.
TEST(Driver, ReadsTextsOnlyUpToTheirLengths) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines);
    const std::string ins = d / "in.txt" + "GARBAGE";
    const std::string out = d / "out.txt" + "GARBAGE";
    const std::string ctl = "SORT(1,7,CHA,A)XYZ";
    std::int32_t n = 0, res = 0;
    EXPECT_EQ(S_2MAINS(nullptr, ins.data(), std::int32_t(ins.size() - 7), out.data(), std::int32_t(out.size() - 7), ctl.data(),
                       15, &n, &res),
              0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), sorted);
}

TEST(Driver, NameCheckRefusesAnOutputThatIsAnInput) {
    t::temp_dir d;
    ::symlink((d / "in.txt").c_str(), (d / "link.txt").c_str());
    // Names the same file with a different string, so comparing the names as text would miss it.
    const std::string dotted = d.path + "/./in.txt";
    struct row {
        const char* name;
        std::string out, ctl;
        std::uint32_t code;
    };
    // Writing onto the input is accepted for a plain sort and, with INCL, when OVER is given. A
    // copy, INCL without OVER, and DUPO are refused with 21100.
    const row rows[] = {
        {"plain sort onto its input", d / "in.txt", "SORT(1,7,CHA,A)", 0},
        {"sort with INCL", d / "in.txt", "SORT(1,7,CHA,A) INCL(1,1,CHA,EQ,\"a\")", 21100},
        {"sort with OVER", d / "in.txt", "SORT(1,7,CHA,A) OVER INCL(1,1,CHA,EQ,\"a\")", 0},
        {"copy through another spelling", dotted, "", 21100},
        {"copy through a link", d / "link.txt", "", 21100},
        {"sort with DUPO through a link", d / "link.txt", "SORT(1,7,CHA,A) DUPO", 21100},
    };
    for (const auto& r : rows) {
        // Written anew for each row, because the accepted rows replace the input with their sorted
        // output. The first write also gives the link its target.
        t::write_file(d / "in.txt", lines);
        EXPECT_EQ(t::run(d / "in.txt", r.out, r.ctl), r.code) << r.name;
        if (r.code) { EXPECT_EQ(t::read_file(d / "in.txt"), lines) << r.name; }
    }
}

TEST(Driver, PausePromptBeforeTheOutputIsCreated) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines);
    box_log::calls = 0;
    brel32_set_message_box(box_log::handler);
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "PAUS SORT(1,7,CHA,A)"), 0u);
    brel32_set_message_box(nullptr);
    EXPECT_EQ(box_log::calls, 1);
    EXPECT_EQ(box_log::text, "Ready to create output file.\n\rChange diskettes and press OK");
    EXPECT_EQ(box_log::caption, "KalvexSort");
    EXPECT_EQ(box_log::type, 0u);
}

TEST(Driver, PausePromptOncePerBatchInCopyMode) {
    t::temp_dir d;
    std::string big;
    // Counting from 100000 keeps each record at 22 bytes, so the input is exactly 66000 bytes.
    for (int i = 0; i < 3000; ++i) big += "record number " + std::to_string(100000 + i) + "\r\n";
    t::write_file(d / "in.txt", big);
    box_log::calls = 0;
    brel32_set_message_box(box_log::handler);
    // CORE(80) gives shares of 80 / (30 + 10) * 1024 = 2048 bytes, and 28 data areas of that size
    // hold 57344 bytes. The 66000 bytes therefore cannot pass in one fill, and the prompt has to
    // come again.
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "PAUS CORE(80)"), 0u);
    brel32_set_message_box(nullptr);
    EXPECT_EQ(t::read_file(d / "out.txt"), big);
    EXPECT_GT(box_log::calls, 1);   // 66 KB through fills of about 57 KB
}

TEST(Driver, KeptHeaderFileIsRemovedAfterSuccess) {
    t::temp_dir d;
    t::write_file(d / "in.txt", "HEAD\r\n" + lines);
    // The header "HEAD" with its line end is the six bytes named in BYPA. WORK needs its closing
    // slash because s_work_path joins directory and file name without adding one; pointing it at
    // the test directory makes any leftover work file visible in the listing.
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "BYPA(6,R) SORT(1,7,CHA,A) WORK(\"" + d.path + "/\")"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), "HEAD\r\n" + sorted);
    EXPECT_EQ(d.names(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// The saved header is removed only when the job succeeds: a failed removal is 320 after
// a good output, and a job that fails keeps the file. A failed allocation (225) has
// released its memory already; the cleanup frees nothing twice.
TEST(Driver, CleanupAfterSuccessAndAfterFailure) {
    t::temp_dir d;
    t::write_file(d / "in.txt", "HEAD\r\n" + lines);
    const std::string ctl = "BYPA(6,R) SORT(1,7,CHA,A) WORK(\"" + d.path + "/\")";
    s_fault_arm(fault_op::remove, 1, fault_kind::fail, EACCES);
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", ctl), 320u * 100 + EACCES);
    s_fault_clear();
    // The failed job removes what it made: the saved header, its lock and the new
    // output; no output existed before, so none exists after.
    EXPECT_EQ(d.names(), (std::vector<std::string>{"in.txt"}));
    // The same job again with no fault: it succeeds only if the failed one left nothing in its
    // way.
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", ctl), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), "HEAD\r\n" + sorted);
    // Cleared away so that the next listing shows only what the failing job itself leaves.
    std::remove((d / "out.txt").c_str());

    EXPECT_EQ(t::run(d / "in.txt", d / "no/out.txt", ctl), 210u * 100 + ENOENT);
    EXPECT_EQ(d.names(), (std::vector<std::string>{"in.txt"}));

    // Every allocation must fail, not just one, since s_alloc_areas halves the size and tries
    // again. With the default core of 20000 it starts at 20000 / 40 * 1024 = 512000 bytes and
    // gives up after the attempt at 2000, because the next half is below min_area_size.
    s_fault_arm(fault_op::alloc, 1, fault_kind::fail_from, ENOMEM);
    EXPECT_EQ(t::run(d / "in.txt", d / "out2.txt", "SORT(1,7,CHA,A)"), 225u * 100 + ENOMEM);
    s_fault_clear();
    // gv stays readable after the job. These pointers must be null, or the cleanup of a later job
    // would free the same memory again.
    EXPECT_EQ(gv.ptr_area, nullptr);
    EXPECT_EQ(gv.out_buf, nullptr);
    EXPECT_EQ(gv.data_areas[0], nullptr);
}

// A last fill whose records are all rejected leaves nothing to write: no empty work file
// is made, and the final merge runs over the runs already written.
TEST(Driver, EmptyLastBatchMakesNoWorkFile) {
    t::temp_dir d;
    std::string in, want;
    // The kept records arrive in descending order, so each run holds lower keys than the one
    // before and the output is right only if the merge really interleaves the runs. The rejected
    // "d" records follow, enough for several whole fills.
    for (int i = 2999; i >= 0; --i) in += "k" + std::to_string(100000 + i) + "\r\n";
    for (int i = 0; i < 3000; ++i) want += "k" + std::to_string(100000 + i) + "\r\n";
    for (int i = 0; i < 6000; ++i) in += "d" + std::to_string(100000 + i) + "\r\n";
    t::write_file(d / "in.txt", in);
    static int runs = 0;
    // The initializer of a static runs only once per process, so a repeated test needs this reset.
    // It is static so that the callback, which must convert to a plain function pointer, can reach
    // it without a capture.
    runs = 0;
    brel32_set_progress(
        [](void*, const brel32_progress* p) {
            runs += p->event == BREL32_PROGRESS_RUN;
            return 0;
        },
        nullptr);
    // Fills of 640 records (half the pointer area; the sort's prefix keys take the other
    // half): five hold kept ones, the ones after them only rejected ones.
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,7,CHA,A) INCL(1,1,CHA,EQ,\"k\") CORE(80) WORK(\"" + d.path + "/\")"), 0u);
    brel32_set_progress(nullptr, nullptr);
    // Four fills of 640 take 2560 of the 3000 kept records and the fifth takes the last 440. A
    // sixth event would mean that a batch without records was written as a run.
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(t::read_file(d / "out.txt"), want);
    EXPECT_EQ(d.names(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST(Driver, FailingJobsLeakNoDescriptor) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines);
    const int before = t::open_fds();
    for (int i = 0; i < 100; ++i) {
        EXPECT_NE(t::run(d / "in.txt," + (d / "missing.txt"), d / "out.txt", "SORT(1,7,CHA,A)"), 0u);
        EXPECT_NE(t::run(d / "in.txt", "/dev/full", ""), 0u);
    }
    EXPECT_EQ(t::open_fds(), before);
}
// Records given their numbers carry them to the output and order records of equal keys
// by them, through memory and through work files alike, as an oracle's stable sort of
// (key, number) does; DUPO keeps the record of the lowest number of each key.
TEST(Driver, GivenRecordNumbersAreTheRecordsOwn) {
    t::temp_dir d;
    std::mt19937 rnd(7);
    const std::uint32_t n = 20000;
    std::vector<std::uint32_t> numbers(n);
    std::iota(numbers.begin(), numbers.end(), 3000000000u);
    std::shuffle(numbers.begin(), numbers.end(), rnd);
    std::vector<std::string> recs(n);
    std::string in;
    for (auto& r : recs) {
        r = std::string(1, char('a' + rnd() % 5)) + std::to_string(rnd() % 1000000);
        in += r + "\r\n";
    }
    t::write_file(d / "in.txt", in);
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return recs[a][0] != recs[b][0] ? recs[a][0] < recs[b][0] : numbers[a] < numbers[b];
    });
    auto le = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string want_all, want_first;
    for (const std::uint32_t k : order) want_all += le(numbers[k]) + recs[k] + "\r\n";
    char last = 0;
    for (const std::uint32_t k : order)
        if (recs[k][0] != last) {
            last = recs[k][0];
            want_first += le(numbers[k]);
        }
    const std::string work = " WORK(\"" + d.path + "/\")";
    for (const char* core : {"", " CORE(100)"}) {
        ASSERT_EQ(brel32_set_record_numbers(numbers.data(), n), 0);
        EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", std::string("SORT(1,1,CHA,A) OUTR(RRN,1,E)") + core + work), 0u) << core;
        EXPECT_EQ(t::read_file(d / "out.txt"), want_all) << core;
        ASSERT_EQ(brel32_set_record_numbers(numbers.data(), n), 0);
        EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", std::string("SORT(1,1,CHA,A) DUPO(1,1) ADDR") + core + work), 0u) << core;
        EXPECT_EQ(t::read_file(d / "out.txt"), want_first) << core;
    }
    // The numbers were the job's own: the next job counts from 1 again.
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "ADDR"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt").substr(0, 8), le(1) + le(2));
    // Fewer numbers than records fail the job, and the output stays as it was.
    ASSERT_EQ(brel32_set_record_numbers(numbers.data(), n - 1), 0);
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,1,CHA,A) ADDR" + work), 330u * 100);
    EXPECT_EQ(t::read_file(d / "out.txt").substr(0, 8), le(1) + le(2));
    EXPECT_EQ(d.names(), (std::vector<std::string>{"in.txt", "out.txt"}));
}
}  // namespace
