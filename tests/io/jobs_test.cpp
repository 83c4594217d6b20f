// Whole jobs over files of every file type: copy and sort, in memory and through work
// files, headers and trailers on the output; the malformed inputs, real devices, the
// record-count limit and an injected failure of every file operation of a job.
#include "io_fixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "api/api.h"
#include "brel32.h"
#include "job/test_switches.h"
#include "sort/sort.h"

namespace {
std::string le16(std::size_t v) { return iot::bytes({int(v & 0xFF), int((v >> 8) & 0xFF)}); }
std::string be16(std::size_t v) { return iot::bytes({int((v >> 8) & 0xFF), int(v & 0xFF)}); }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// One file type: how a record with a key and a body is framed, the head of every file,
// the end marker of the input and what the output ends with.
struct kind {
    const char* name;
    std::string ctl;
    int key_pos;   // position of the 6-byte key in a SORT statement (after a length field)
    int key_off;   // its byte offset in the framed record
    std::function<std::string(const std::string& body)> frame;
    std::function<std::string(std::uint32_t count)> head;   // "" = none
    std::string in_end, out_end;
};

std::string pad(std::string s, std::size_t n) {
    s.resize(n, '.');
    return s;
}
std::string db3_head(std::uint32_t count) {
    return iot::bytes({3, 0, 0, 0}) + le32(count) + le16(32) + le16(20) + std::string(20, '\0');
}
std::string cvs_head(std::uint32_t) {
    std::string h(128, 'h');
    h.replace(56, 2, be16(1000));
    return h;
}

const kind kinds[] = {
    {"fix", "FILE(FIX,20)", 1, 0, [](const std::string& b) { return pad(b, 20); }, nullptr, "", ""},
    {"fe", "FILE(FE) RECO(20)", 1, 0, [](const std::string& b) { return pad(b, 20); }, nullptr, "\x1a", "\x1a"},
    {"txt", "", 1, 0, [](const std::string& b) { return b + "\r\n"; }, nullptr, "\x1a", "\x1a"},
    {"vs", "FILE(VS)", 1, 2, [](const std::string& b) { return le16(b.size()) + b; }, nullptr, "", ""},
    {"rv", "FILE(RV)", 1, 1, [](const std::string& b) { return iot::bytes({int(b.size())}) + b + "!"; },
     [](std::uint32_t) { return iot::bytes({0, 0}) + le16(200); }, "", ""},
    {"cvs", "FILE(CVS)", 1, 2,
     [](const std::string& b) {
         std::string r = be16(b.size()) + b;
         r.resize((r.size() + 3) & ~std::size_t(3), '\0');
         return r;
     },
     cvs_head, "", ""},
    {"pre", "FILE(PRE,20)", 1, 0, [](const std::string& b) { return pad(b, 20); }, nullptr, "", ""},
    {"gp", "FILE(GP,(10),(26,26))", 1, 0, [](const std::string& b) { return b + "\n"; }, nullptr, "\x1a\x1a", "\x1a\x1a"},
    {"db3", "FILE(DB3)", 2, 1, [](const std::string& b) { return pad(" " + b, 20); }, db3_head, "\x1a", "\x1a"},
    // RFC: a quoted field holding a CR LF, a LF, doubled quotes and the delimiter
    {"rfc", "FILE(RFC)", 2, 1, [](const std::string& b) { return "\"" + b + "\r\n\"\",\nx\",y\n"; }, nullptr, "", ""},
};

struct dataset {
    std::vector<std::vector<std::string>> files;   // framed records per input file
};

dataset make_records(const kind& k, std::vector<std::size_t> counts, std::uint64_t seed) {
    dataset d;
    t::xorshift next{seed};
    std::size_t serial = 0;
    for (auto n : counts) {
        d.files.emplace_back();
        for (std::size_t i = 0; i < n; ++i, ++serial) {
            std::string key = std::to_string(100000 + next() % 500);   // many equal keys
            std::string body = key + std::to_string(serial);
            body.append(next() % 12, char('a' + serial % 26));
            d.files.back().push_back(k.frame(body.substr(0, 18)));
        }
    }
    return d;
}

struct IoJobs : iot::env {
    std::string work() const { return "WORK(" + dir.path + "/) "; }
    std::string list;
    // Writes the input files of a dataset; the last one ends with the input marker.
    void write_inputs(const kind& k, const dataset& d) {
        list.clear();
        for (std::size_t f = 0; f < d.files.size(); ++f) {
            std::string s = k.head ? k.head(std::uint32_t(d.files[f].size())) : "";
            for (auto& r : d.files[f]) s += r;
            if (f + 1 == d.files.size()) s += k.in_end;
            const std::string p = dir / ("in" + std::to_string(f));
            t::write_file(p, s);
            list += (f ? "," : "") + p;
        }
    }
    static std::string expected(const kind& k, const dataset& d, bool sorted) {
        std::vector<std::string> all;
        for (auto& f : d.files) all.insert(all.end(), f.begin(), f.end());
        if (sorted)
            std::stable_sort(all.begin(), all.end(), [&](const std::string& a, const std::string& b) {
                return a.compare(std::size_t(k.key_off), 6, b, std::size_t(k.key_off), 6) < 0;
            });
        std::string s = k.head ? k.head(std::uint32_t(all.size())) : "";   // DB3: the count of the output
        for (auto& r : all) s += r;
        return s + k.out_end;
    }
    // Runs ctl over an output holding before with its nth write failing (ENOSPC): the job
    // fails with that error, and the output holds before again.
    void fails_keeping(const std::string& ctl, const std::string& before, std::uint64_t nth) {
        SCOPED_TRACE(nth);
        t::write_file(dir / "out", before);
        s_fault_arm(fault_op::write, nth, fault_kind::fail, ENOSPC);
        EXPECT_EQ(t::run(list, dir / "out", ctl) % 100, std::uint32_t(ENOSPC));
        s_fault_clear();
        EXPECT_TRUE(t::read_file(dir / "out") == before);
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> v;
        for (const auto& n : dir.names())
            if (n.rfind("sw", 0) == 0) v.push_back(n);
        return v;
    }
};

// Every file type, copied and sorted, in memory and through work files (CORE(80) holds
// about 57 KB per fill; the inputs are about 150 KB).
TEST_F(IoJobs, EveryFileTypeCopiedAndSorted) {
    for (const auto& k : kinds) {
        for (bool big : {false, true}) {
            const dataset d = make_records(k, big ? std::vector<std::size_t>{3000, 2500} : std::vector<std::size_t>{7, 0, 5}, 7);
            write_inputs(k, d);
            for (bool sorted : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + (big ? " big" : " small") + (sorted ? " sort" : " copy"));
                const std::string ctl =
                    work() + "CORE(80) " + k.ctl + (sorted ? " SORT(" + std::to_string(k.key_pos) + ",6,CHA,A)" : "");
                std::int32_t count = -1;
                ASSERT_EQ(t::run(list, dir / "out", ctl, &count), 0u);
                std::size_t n = 0;
                for (auto& f : d.files) n += f.size();
                EXPECT_EQ(count, std::int32_t(n));
                EXPECT_TRUE(t::read_file(dir / "out") == expected(k, d, sorted));
                EXPECT_TRUE(leftovers().empty());
            }
        }
    }
}

TEST_F(IoJobs, Db3CountBeyondSixteenBits) {
    const kind& k = kinds[8];
    const dataset d = make_records(k, {70000}, 3);
    write_inputs(k, d);
    std::int32_t count = 0;
    ASSERT_EQ(t::run(list, dir / "out", work() + k.ctl + " SORT(2,6,CHA,A)", &count), 0u);
    EXPECT_EQ(count, 70000);
    EXPECT_EQ(t::read_file(dir / "out").substr(4, 4), le32(70000));
}

TEST_F(IoJobs, TxtEndOfDataInTheMiddleOfTheFirstFile) {
    // The line in front of the 26 is the file's last record; what follows is not read.
    t::write_file(dir / "a", "b\r\na\r\nkept" + iot::bytes({26}) + "\r\nlost\r\n");
    t::write_file(dir / "b", "c\r\n");
    ASSERT_EQ(t::run(dir / "a" + " " + dir / "b", dir / "out", "SORT(1,1,CHA,A)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "a\r\nb\r\nc\r\nkept\r\n");   // the last input had no 26
    ASSERT_EQ(t::run(dir / "b" + " " + dir / "a", dir / "out", "SORT(1,1,CHA,A)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "a\r\nb\r\nc\r\nkept\r\n\x1a");
}

// An empty file at the end of the list adds no bytes: the input data still end with
// the marker of the file before it, and the output ends with it too.
TEST_F(IoJobs, EndMarkerBeforeAnEmptyLastFile) {
    t::write_file(dir / "a", "b\r\na\r\n" + iot::bytes({26}));
    t::write_file(dir / "b", "");
    t::write_file(dir / "c", "c\r\n");
    struct row {
        const char* list;
        const char* ctl;
        std::string want;
    };
    const row rows[] = {
        {"a,b", "SORT(1,1,CHA,A)", "a\r\nb\r\n\x1a"},
        {"a,b", "", "b\r\na\r\n\x1a"},
        {"a,b,c", "", "b\r\na\r\nc\r\n"},   // the last bytes read hold no marker
        {"c,a,b,b", "SORT(1,1,CHA,A)", "a\r\nb\r\nc\r\n\x1a"},
        {"b", "", ""},   // an earlier job's marker is gone
    };
    for (const auto& r : rows) {
        std::string ins;
        for (const char* c = r.list; *c; ++c) ins += *c == ',' ? std::string(",") : dir / std::string(1, *c);
        ASSERT_EQ(t::run(ins, dir / "out", r.ctl), 0u) << r.list << " " << r.ctl;
        EXPECT_EQ(t::read_file(dir / "out"), r.want) << r.list << " " << r.ctl;
    }
}

TEST_F(IoJobs, BypassedHeadKeptOrDropped) {
    t::write_file(dir / "a", "HEAD:b\r\na\r\n");
    t::write_file(dir / "b", "XXXX:c\r\n");
    const std::string ins = dir / "a" + "," + dir / "b";
    ASSERT_EQ(t::run(ins, dir / "out", work() + "BYPA(5,R) SORT(1,1,CHA,A)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "HEAD:a\r\nb\r\nc\r\n");
    ASSERT_EQ(t::run(ins, dir / "out", work() + "BYPA(5,D) SORT(1,1,CHA,A)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "a\r\nb\r\nc\r\n");
    EXPECT_TRUE(leftovers().empty());
    // A kept head beyond 32 bits is kept whole: this input is far shorter than it.
    EXPECT_EQ(t::run(ins, dir / "out", work() + "BYPA(4294967301,R)") / 100, rc::header_short_read);
}

TEST_F(IoJobs, AppendToATxtOutputEndingIn26) {
    t::write_file(dir / "in", "b\r\na\r\n");
    t::write_file(dir / "out", "old\r\n\x1a");
    ASSERT_EQ(t::run(dir / "in", dir / "out", "APPE SORT(1,1,CHA,A)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out"), "old\r\na\r\nb\r\n");
}

TEST_F(IoJobs, MalformedInputs) {
    struct row {
        const char* name;
        std::string ctl;
        std::string a, b;
        std::uint32_t code;
        std::string out;
    };
    const row rows[] = {
        {"empty db3", "FILE(DB3)", "", "", rc::input_read_failed, ""},
        {"db3 header longer than the file", "FILE(DB3)", iot::bytes({3, 0, 0, 0, 1, 0, 0, 0}) + le16(200) + le16(4) + "abcd", "",
         rc::header_short_read, ""},
        {"db3 records of length 0", "FILE(DB3)", iot::bytes({3, 0, 0, 0}) + le32(1) + le16(32) + le16(0) + std::string(20, '\0'),
         "", rc::record_too_long, ""},
        {"cvs header cut", "FILE(CVS)", std::string(50, 'h'), "", rc::input_read_failed, ""},
        // Bytes after the last whole record are a cut record: the job fails.
        {"rv length beyond the data", "FILE(RV)", iot::bytes({0, 0, 10, 0, 2}) + "ab!" + iot::bytes({9}) + "ab", "",
         rc::input_ends_inside_record, ""},
        {"vs length beyond the data", "FILE(VS)", le16(2) + "ab" + le16(60000) + "xyz", le16(1) + "c",
         rc::input_ends_inside_record, ""},
        // A record longer than a data area has a room of its own.
        {"vs record longer than a data area", "CORE(80) FILE(VS)", le16(3000) + std::string(3000, 'x'), "", 0,
         le16(3000) + std::string(3000, 'x')},
        {"zero-byte files around", "FILE(FIX,2)", "", "ab", 0, "ab"},
        {"truncated fixed record", "FILE(FIX,4)", "abcdef", "ghij", rc::input_ends_inside_record, ""},
    };
    for (const auto& r : rows) {
        t::write_file(dir / "a", r.a);
        t::write_file(dir / "b", r.b);
        std::remove((dir / "out").c_str());
        const std::uint32_t code = t::run(dir / "a" + "," + dir / "b", dir / "out", work() + r.ctl);
        EXPECT_EQ(code / 100, r.code) << r.name;
        if (r.code == 0) { EXPECT_EQ(t::read_file(dir / "out"), r.out) << r.name; }
    }
}

TEST_F(IoJobs, RealDevicesAndDirectories) {
    t::write_file(dir / "in", "b\r\na\r\n");
    EXPECT_EQ(t::run(dir / "in", "/dev/full", "SORT(1,1,CHA,A)"), rc::output_write_failed * 100 + ENOSPC);
    EXPECT_EQ(t::run(dir / "in", "/dev/full", ""), rc::output_write_failed * 100 + ENOSPC);
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0700), 0);
    EXPECT_EQ(t::run(dir / "d", dir / "out", ""), rc::input_read_failed * 100 + EISDIR);
    EXPECT_EQ(t::run(dir / "in", dir / "d", ""), rc::dest_open_failed * 100 + EISDIR);
    EXPECT_EQ(t::run(dir / "in", dir / "out", "WORK(" + dir / "none/" + ") BYPA(1,R)") / 100, rc::header_create_failed);
}

TEST_F(IoJobs, RecordCounterLimit) {
    t::write_file(dir / "in", "a\r\nb\r\nc\r\n");
    s_test_set_switches({.seq_start = 0xFFFFFFFDu});   // the records get 4,294,967,294 and 4,294,967,295
    EXPECT_EQ(t::run(dir / "in", dir / "out", "SORT(1,1,CHA,A)") / 100, rc::too_many_records);
    s_test_set_switches({.seq_start = 0xFFFFFFFCu});
    std::int32_t n = 0;
    EXPECT_EQ(t::run(dir / "in", dir / "out", "SORT(1,1,CHA,A)", &n), 0u);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(t::run(dir / "in", dir / "out", "SORT(1,1,CHA,A)", &n), 0u);   // the start value is used once
}

// Fails each file operation and allocation of a job in turn (and makes each read and
// write short once): a DB3 job over two inputs whose header is saved and copied, sorted
// through work files, on one thread, on three that sort and write each batch behind the
// fill of the next, and on four that write each run over several files. Every run ends
// with a failure code or with the complete output, leaks no descriptor and leaves no
// work file after a success.
TEST_F(IoJobs, EveryFileOperationFailsInTurn) {
    const kind& k = kinds[8];
    const dataset d = make_records(k, {2000, 1500}, 11);
    write_inputs(k, d);
    const std::string want = expected(k, d, true);
    for (const char* threads : {"", " THREADS(3)", " THREADS(4)"}) {
        SCOPED_TRACE(threads);
        s_test_set_switches({.small_banks = std::string(threads) == " THREADS(3)",
                             .run_share = std::string(threads) == " THREADS(4)" ? 4096u : 0u});
        const std::string ctl = work() + "CORE(80) FILE(DB3) SORT(2,6,CHA,A)" + threads;
        const int fds = t::open_fds();
        ASSERT_EQ(t::run(list, dir / "out", ctl), 0u);
        if (std::string(threads) == " THREADS(4)") { ASSERT_GT(gv.runs_spread, 0u); }
        const int failures = iot::fail_each_operation(
            [&] {
                for (const auto& n : leftovers()) std::remove((dir / n).c_str());
                std::remove((dir / "out").c_str());
                return t::run(list, dir / "out", ctl);
            },
            [&](std::uint32_t code) {
                ASSERT_EQ(t::open_fds(), fds);
                for (const auto& n : dir.names())
                    ASSERT_TRUE(n == "in0" || n == "in1" || n == "out" || n.rfind("sw", 0) == 0) << n;
                // A failed job removes its files too; only a lock file whose own removal
                // failed (312) can stay.
                const auto left = leftovers();
                if (code / 100 == 312 && left.size() == 1) {
                    ASSERT_EQ(left[0].substr(8), ".lck");
                } else {
                    ASSERT_TRUE(left.empty()) << left[0];
                }
                if (code == 0) {
                    ASSERT_TRUE(t::read_file(dir / "out") == want);
                } else {
                    ASSERT_GE(code / 100, 200u);
                    ASSERT_LE(code / 100, 344u);
                }
            });
        s_test_set_switches({});
        EXPECT_GT(failures, 0);
    }
}
// Every file type under each statement family gives the same output, count and code at
// THREADS(1), (2), (3) and (8): a small CORE makes the batch sorts split over the threads
// and the jobs write runs and merge them; with the ranged merge asked for, each merge
// pass is cut into key ranges merged on the threads (duplicates and SUM groups reach
// across the ranges' bounds); with the banks asked for, each batch is sorted and written
// behind the fill of the next, in half the memory (twice the runs, and passes between).
TEST_F(IoJobs, EveryFileTypeAndFamilyTheSameAtAnyThreadCount) {
    struct family {
        const char* name;
        std::function<std::string(int p)> ctl;  // p: the key's position
    };
    auto at = [](int p, int off) { return std::to_string(p + off); };
    const family families[] = {
        {"sort", [](int p) { return "SORT(" + std::to_string(p) + ",6,CHA,A)"; }},
        {"sort descending, binary", [&](int p) { return "SORT(" + at(p, 3) + ",2,BIN,D," + at(p, 0) + ",3,CHA,A)"; }},
        {"incl", [&](int p) { return "SORT(" + at(p, 0) + ",6,CHA,D) INCL(" + at(p, 5) + ",1,CHA,GE,\"5\")"; }},
        {"omit, copy", [&](int p) { return "OMIT(" + at(p, 5) + ",1,CHA,LT,\"3\")"; }},
        {"dupo", [&](int p) { return "SORT(" + at(p, 0) + ",6,CHA,A) DUPO(" + at(p, 0) + ",5)"; }},
        {"dupi", [&](int p) { return "SORT(" + at(p, 0) + ",6,CHA,A) DUPI(" + at(p, 0) + ",6)"; }},
        {"dupe on a field not the key", [&](int p) { return "SORT(" + at(p, 0) + ",4,CHA,A) DUPE(" + at(p, 2) + ",3)"; }},
        {"sum", [&](int p) { return "SORT(" + at(p, 0) + ",4,CHA,A) SUM(" + at(p, 4) + ",1,ZD)"; }},
        {"outr", [&](int p) { return "SORT(" + at(p, 2) + ",4,CHA,A) OUTR(" + at(p, 0) + ",8)"; }},
        {"keyo", [&](int p) { return "SORT(" + at(p, 1) + ",5,CHA,A) KEYO"; }},
        {"addr", [&](int p) { return "SORT(" + at(p, 1) + ",5,CHA,A) ADDR"; }},
        {"orig, limi", [&](int p) { return "ORIG(40) LIMI(4000) SORT(" + at(p, 0) + ",6,CHA,D)"; }},
        {"appe", [&](int p) { return "APPE SORT(" + at(p, 0) + ",6,CHA,A)"; }},
    };
    for (const auto& k : kinds) {
        const dataset d = make_records(k, {3000, 2500}, 11);
        write_inputs(k, d);
        for (const auto& f : families) {
            const std::string ctl = work() + "CORE(80) " + k.ctl + " " + f.ctl(k.key_pos);
            SCOPED_TRACE(std::string(k.name) + ": " + ctl);
            std::string first;
            std::int32_t first_count = -1;
            std::uint32_t first_code = 0;
            struct setting {
                int threads;
                bool ranged, banks, spread;  // spread: runs written in small shares, over several files
            };
            const setting settings[] = {{1, false, false, false}, {2, false, false, false}, {3, true, false, false},
                                        {8, false, false, false}, {8, true, false, false},  {2, false, true, false},
                                        {8, true, true, false},   {3, false, false, true},  {8, true, false, true}};
            for (const auto& [threads, ranged, banks, spread] : settings) {
                t::write_file(dir / "out", "kept ahead of an appended output\n");
                std::int32_t count = -1;
                s_test_set_switches({.ranged_merge = ranged, .small_banks = banks, .run_share = spread ? 4096u : 0u});
                const std::uint32_t code = t::run(list, dir / "out", ctl + " THREADS(" + std::to_string(threads) + ")", &count);
                s_test_set_switches({});
                const std::string out = t::read_file(dir / "out");
                if (threads == 1) {
                    first = out, first_count = count, first_code = code;
                    if (f.name == std::string("sort")) { ASSERT_EQ(code, 0u); }
                    continue;
                }
                if (spread && f.name == std::string("sort")) { EXPECT_GT(gv.runs_spread, 0u); }
                const std::string how = std::to_string(threads) + " threads, ranged " + std::to_string(ranged) + ", banks " +
                                        std::to_string(banks) + ", spread " + std::to_string(spread);
                EXPECT_EQ(code, first_code) << how;
                EXPECT_EQ(count, first_count) << how;
                EXPECT_TRUE(out == first) << how;
            }
            EXPECT_TRUE(leftovers().empty());
        }
    }
}
}  // namespace

namespace {
// APPE to an output of every file type, failing at its last writes (the DB3 record
// count written into the header, the trailer, the last records) and in the middle: the
// output is given back byte for byte, its old end marker and header count included.
// On four threads the writes in the middle and the last ones of the records are the
// writer thread's, which writes half of the output buffer while the other half fills.
TEST_F(IoJobs, AFailedAppendGivesTheOutputBack) {
    for (const auto& k : kinds) {
        if (k.head && std::string(k.name) != "db3") continue;  // the other headers are never appended to
        const dataset old_set = make_records(k, {40}, 5);
        const std::string before = expected(k, old_set, true);
        const dataset d = make_records(k, {2500, 2000}, 9);
        write_inputs(k, d);
        for (const char* threads : {"", " THREADS(4)"}) {
            SCOPED_TRACE(std::string(k.name) + threads);
            const std::string ctl =
                work() + "CORE(80) APPE " + k.ctl + " SORT(" + std::to_string(k.key_pos) + ",6,CHA,A)" + threads;
            t::write_file(dir / "out", before);
            s_fault_clear();
            ASSERT_EQ(t::run(list, dir / "out", ctl), 0u);
            const std::uint64_t writes = s_fault_calls(fault_op::write);
            ASSERT_NE(t::read_file(dir / "out"), before);
            for (std::uint64_t nth : {writes, writes - 1, writes - 2, writes / 2}) {
                fails_keeping(ctl, before, nth);
                EXPECT_TRUE(leftovers().empty());
            }
        }
    }
}

// A job on several threads whose new output replaces a file hands its bytes to the disk
// as it writes them (here as often as it can): the output is the one-thread output, a
// job cut short by a failing write leaves the old output as it was, and neither leaves
// a file or a descriptor behind.
TEST_F(IoJobs, AReplacingOutputHandedToTheDiskAsItGrows) {
    const kind& k = kinds[2];  // txt
    const dataset d = make_records(k, {6000, 5000}, 21);
    write_inputs(k, d);
    const std::string want = expected(k, d, true);
    const std::string before = "the old output\r\n";
    s_test_set_switches({.flush_period = 1});
    for (const char* core : {"CORE(80)", "CORE(0)"}) {  // through work files and all in memory
        for (const char* threads : {" THREADS(1)", " THREADS(4)"}) {
            const std::string ctl = work() + core + " SORT(1,6,CHA,A)" + threads;
            SCOPED_TRACE(ctl);
            const int fds = t::open_fds();
            auto only_the_files = [&] {
                EXPECT_EQ(t::open_fds(), fds);
                for (const auto& n : dir.names()) EXPECT_TRUE(n == "in0" || n == "in1" || n == "out") << n;
            };
            t::write_file(dir / "out", before);
            s_fault_clear();
            ASSERT_EQ(t::run(list, dir / "out", ctl), 0u);
            EXPECT_TRUE(t::read_file(dir / "out") == want);
            only_the_files();
            const std::uint64_t writes = s_fault_calls(fault_op::write);
            for (std::uint64_t nth : {writes, writes - 1, writes / 2}) {
                fails_keeping(ctl, before, nth);
                only_the_files();
            }
        }
    }
    s_test_set_switches({});
}

// The output a pipe, as standard output in a pipeline: the reader gets the bytes of the
// one-thread job at any thread count (the runs written behind by the writer thread, the
// pipe on the job's thread); a write that fails in the middle or at the end fails the
// job with its error number, and so does a reader that goes away (EPIPE); no work file
// is left behind.
TEST_F(IoJobs, AnOutputPipeIsWrittenAlikeAtAnyThreadCount) {
    ::signal(SIGPIPE, SIG_IGN);
    const kind& k = kinds[2];  // txt
    const dataset d = make_records(k, {3000, 2500}, 13);
    write_inputs(k, d);
    // Runs the job into a pipe whose reader keeps what it reads, or (hang_up) reads a
    // little of it and closes its end.
    auto piped = [&](const std::string& ctl, bool hang_up, std::string& got) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        got.clear();
        std::thread reader([&] {
            char b[4096];
            ssize_t n;
            while ((n = ::read(fds[0], b, sizeof b)) > 0 && !(hang_up && got.size() > 8000)) got.append(b, std::size_t(n));
            ::close(fds[0]);
        });
        const std::uint32_t code = t::run(list, "/proc/self/fd/" + std::to_string(fds[1]), ctl);
        ::close(fds[1]);
        reader.join();
        return code;
    };
    const std::string want = expected(k, d, true);
    for (const char* core : {"CORE(80)", "CORE(0)"}) {  // through work files and all in memory
        for (const char* threads : {" THREADS(1)", " THREADS(4)"}) {
            const std::string ctl = work() + core + " SORT(1,6,CHA,A)" + threads;
            SCOPED_TRACE(ctl);
            std::string got;
            s_fault_clear();
            ASSERT_EQ(piped(ctl, false, got), 0u);
            EXPECT_TRUE(got == want) << got.size() << " of " << want.size();
            // The last write is the end marker's; the ones before it are the records'. Half
            // way, a job through work files writes a run (343, the work file's code).
            const std::uint64_t writes = s_fault_calls(fault_op::write);
            const std::uint32_t half_way = std::string(core) == "CORE(80)" ? 34300u : 24000u;
            const std::pair<std::uint64_t, std::uint32_t> fails[] = {{writes, 32100u + ENOSPC},
                                                                     {writes - 1, 24000u + ENOSPC},
                                                                     {writes - 2, 24000u + ENOSPC},
                                                                     {writes / 2, half_way + ENOSPC}};
            for (const auto& [nth, code] : fails) {
                if (nth == 0) continue;
                SCOPED_TRACE(nth);
                s_fault_arm(fault_op::write, nth, fault_kind::fail, ENOSPC);
                EXPECT_EQ(piped(ctl, false, got), code);
                s_fault_clear();
                EXPECT_TRUE(want.compare(0, got.size(), got) == 0);  // what came through came in order
                EXPECT_TRUE(leftovers().empty());
            }
            EXPECT_EQ(piped(ctl, true, got), 24000u + EPIPE);
            EXPECT_TRUE(leftovers().empty());
        }
    }
}
// A batch holding a record longer than a thread's share of the output buffer is
// written by the job's thread alone, and the output is still the one-thread output.
TEST_F(IoJobs, ARecordLongerThanAThreadsShareOfTheBuffer) {
    std::string in;
    for (int i = 0; i < 6000; ++i) {
        const std::string key = std::to_string(100000 + (i * 7919) % 9000);
        in += key + std::string(i % 500 == 7 ? 13000 : 90, char('a' + i % 26)) + "\r\n";
    }
    t::write_file(dir / "in0", in);
    std::string first;
    for (const char* threads : {"THREADS(1)", "THREADS(2)"}) {
        const std::string ctl = work() + "CORE(1000) SORT(1,6,CHA,D) " + threads;
        std::int32_t count = -1;
        ASSERT_EQ(t::run(dir / "in0", dir / "out", ctl, &count), 0u) << threads;
        EXPECT_EQ(count, 6000);
        if (first.empty()) first = t::read_file(dir / "out");
        else EXPECT_TRUE(t::read_file(dir / "out") == first) << threads;
    }
    EXPECT_TRUE(leftovers().empty());
}
// Runs of a large CORE are written by several threads at once, each its share of the
// buffers at its place in the work file (CORE(22000): two shares of a megabyte in the
// pointer area behind the batch at two threads, five of 512 KB at five, one of them in
// the output buffer); the output is the one-thread output.
TEST_F(IoJobs, RunsWrittenByTwoThreadsAsByOne) {
    std::string in;
    std::uint32_t x = 3;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        in += std::to_string(1000000 + (x >> 8) % 9000000) + std::string(91, char('a' + i % 26)) + "\r\n";
    }
    t::write_file(dir / "in0", in);
    std::string first;
    for (const char* threads : {"THREADS(1)", "THREADS(2)", "THREADS(5)"}) {
        std::int32_t count = -1;
        ASSERT_EQ(t::run(dir / "in0", dir / "out", work() + "CORE(22000) SORT(1,7,CHA,A) " + threads, &count), 0u);
        EXPECT_EQ(count, 200000);
        if (first.empty()) first = t::read_file(dir / "out");
        else EXPECT_TRUE(t::read_file(dir / "out") == first) << threads;
    }
    EXPECT_TRUE(leftovers().empty());
}
}  // namespace
