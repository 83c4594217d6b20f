// Duplicate handling: the duplicate step on its own (records released to a
// record-at-a-time buffer are captured), then whole jobs with DUPO, DUPE, DUPI and SUM,
// in memory and through work files with intermediate merges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "job/job_state.h"
#include "job/result_codes.h"
#include "brel32.h"
#include "platform/platform.h"
#include "select/select.h"
#include "support.h"

namespace {
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string w; in >> w;) v.push_back(w);
    return v;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& w : v) s += (s.empty() ? "" : " ") + w;
    return s;
}

// The duplicate step driven directly, in record-at-a-time mode so that every release
// lands in a caller buffer the test can read.
struct dup_step : ::testing::Test {
    std::vector<std::uint8_t> held = std::vector<std::uint8_t>(4000);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(4000);
    std::int32_t out_len = -1;

    void SetUp() override { setup('O', 1); }
    void TearDown() override { gv = job_state{}; }

    void setup(char mode, std::uint32_t dupc_min, std::uint32_t buf_size = 1000) {
        gv = job_state{};
        gv.file_type = file_type::txt;                  // TXT: position 1 is the first byte
        gv.field_delim = ',';
        gv.field_quote = '"';
        gv.dup_on = 1;
        gv.dupo = mode == 'O' || mode == 'S';
        gv.dupe = mode == 'E';
        gv.dupi = mode == 'I';
        gv.sum_given = mode == 'S';
        gv.dupc_min = dupc_min;
        gv.dup_buf = held.data();
        gv.dup_buf_size = buf_size;
        gv.dup_buf_cap = buf_size;
        gv.data_area_size = 7'000'000;                  // every record here lies in a data area
        fields({{1, len_to_record_end}});
        gv.stmt_flags[flag::raat] = 1;
        gv.raat_rec = out.data();
        gv.raat_len = &out_len;
    }
    void fields(std::vector<dup_field> f) {
        gv.dup_fields.count = std::uint32_t(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) gv.dup_fields.e[i] = f[i];
    }
    // One step; returns the delivered record, or "-" when nothing was delivered.
    std::string step(std::string& rec, std::uint32_t seq) {
        rec_elem e;
        elem_set(e, reinterpret_cast<std::uint8_t*>(rec.data()), std::uint32_t(rec.size()), seq, true);
        s_dup_record(e);
        EXPECT_EQ(gv.err_flag, 0) << "record " << rec << " code " << gv.ret_code;
        if (gv.dup_state != dup_state::delivered) return "-";
        return std::string(reinterpret_cast<char*>(out.data()), std::size_t(out_len));
    }
    std::string final_step() {
        gv.dup_flush = 1;
        s_dup_record(rec_elem{});
        EXPECT_EQ(gv.err_flag, 0);
        EXPECT_EQ(gv.dup_flush, 0);
        EXPECT_NE(gv.dup_state, dup_state::write) << "the final step never leaves a record to write";
        if (gv.dup_state != dup_state::delivered) return "-";
        return std::string(reinterpret_cast<char*>(out.data()), std::size_t(out_len));
    }
    std::vector<std::string> run(std::vector<std::string> recs) {
        std::vector<std::string> got;
        std::uint32_t seq = 0;
        for (auto& r : recs) {
            std::string d = step(r, ++seq);
            if (d != "-") got.push_back(d);
        }
        std::string d = final_step();
        if (d != "-") got.push_back(d);
        return got;
    }
};

// The worked order K K K L M M N for each mode; the digit tells the records of a group
// apart (only the letter is compared), and dupc lists what DUPC shows on each record.
struct order_case {
    const char* name;
    char mode;
    std::uint32_t dupc_min;
    const char* input;
    const char* written;
    const char* dupc;
};
constexpr order_case order_cases[] = {
    {"dupo", 'O', 1, "K1 K2 K3 L1 M1 M2 N1", "K1 L1 M1 N1", "3 1 2 1"},
    {"dupo_dupc2", 'O', 2, "K1 K2 K3 L1 M1 M2 N1", "K1 M1", "3 2"},
    {"dupe", 'E', 1, "K1 K2 K3 L1 M1 M2 N1", "L1 N1", "1 1"},
    {"dupi", 'I', 1, "K1 K2 K3 L1 M1 M2 N1", "K1 K2 K3 M1 M2", "2 3 2 2 2"},
    {"sum_no_list", 'S', 1, "K1 K2 K3 L1 M1 M2 N1", "K1 L1 M1 N1", "3 1 2 1"},
    {"dupo_single", 'O', 1, "K1", "K1", "1"},
    {"dupe_single", 'E', 1, "K1", "K1", "1"},
    {"dupi_single", 'I', 1, "K1", "", ""},
    {"dupo_dupc2_single", 'O', 2, "K1", "", ""},
    {"dupe_last_group_dup", 'E', 1, "K1 L1 L2", "K1", "1"},
    {"dupi_all_one_group", 'I', 1, "K1 K2 K3 K4", "K1 K2 K3 K4", "2 3 3 2"},
};

TEST_F(dup_step, worked_order_by_mode) {
    for (const auto& c : order_cases) {
        setup(c.mode, c.dupc_min);
        fields({{1, 1}});
        EXPECT_EQ(joined(run(words(c.input))), c.written) << c.name;
    }
}

TEST_F(dup_step, count_runs_as_the_group_grows) {
    // DUPO: the count is the size of the held record's group so far; DUPI restarts at 2.
    struct {
        char mode;
        const char* counts;
    } rows[] = {{'O', "1 2 3 1 1 2 1"}, {'E', "1 2 3 1 1 2 1"}, {'I', "1 2 2 1 1 2 1"}};
    for (const auto& r : rows) {
        setup(r.mode, 1);
        fields({{1, 1}});
        std::vector<std::string> counts;
        std::uint32_t seq = 0;
        for (auto rec : words("K1 K2 K3 L1 M1 M2 N1")) {
            step(rec, ++seq);
            counts.push_back(std::to_string(gv.dup_count));
        }
        EXPECT_EQ(joined(counts), r.counts) << r.mode;
    }
}

TEST_F(dup_step, whole_record_fields_tell_lengths_apart) {
    // Records that differ only in their length are different, also "from 2 to the end".
    EXPECT_EQ(joined(run({"AB", "ABC", "ABC", "AB"})), "AB ABC AB");
    setup('O', 1);
    fields({{2, len_to_record_end}});
    EXPECT_EQ(joined(run({"xAB", "yAB", "zABC", "wA"})), "xAB zABC wA");
    // A record shorter than the start of a to-the-end field has an empty field.
    setup('O', 1);
    fields({{3, len_to_record_end}});
    EXPECT_EQ(joined(run({"a", "bc", "xyz"})), "a xyz");
}

TEST_F(dup_step, several_fields_and_a_delimited_field) {
    fields({{1, 1}, {4, 2}});
    EXPECT_EQ(joined(run({"A..xy", "A..xy!", "A..xz", "B..xz"})), "A..xy A..xz B..xz");
    // Field #2 of comma-delimited records with their line end.
    setup('O', 1);
    fields({{2, 0}});
    auto got = run({"1,a,x\r\n", "2,a,y\r\n", "3,\"a\",z\r\n", "4,b\r\n"});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "1,a,x\r\n");
    EXPECT_EQ(got[1], "4,b\r\n");
}

TEST_F(dup_step, held_record_is_a_copy) {
    // The held record survives its data area being reused.
    fields({{1, 1}});
    std::string r1 = "K1", r2 = "K2", r3 = "L1";
    EXPECT_EQ(step(r1, 1), "-");
    r1 = "ZZ";
    EXPECT_EQ(step(r2, 2), "-");
    EXPECT_EQ(step(r3, 3), "K1");
}

TEST_F(dup_step, record_longer_than_the_buffer_fails_256) {
    setup('O', 1, 1000);
    gv.dup_buf_given = 1;   // a B item bounds the held record
    std::string ok(1000, 'a'), big(1001, 'b');
    EXPECT_EQ(step(ok, 1), "-");
    rec_elem e;
    elem_set(e, reinterpret_cast<std::uint8_t*>(big.data()), 1001, 2, true);
    s_dup_record(e);
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.ret_code, rc::dup_record_too_long);
    // The first record of the output too.
    setup('E', 1, 1000);
    gv.dup_buf_given = 1;
    s_dup_record(e);
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.ret_code, rc::dup_record_too_long);
    setup('O', 1, 2000);
    EXPECT_EQ(joined(run({big, big})).size(), 1001u);
}

TEST_F(dup_step, work_files_and_no_duplicate_handling_pass_records_through) {
    std::string r = "K1";
    gv.dest_is_work = 1;
    EXPECT_EQ(step(r, 1), "-");
    EXPECT_EQ(gv.dup_state, dup_state::write);
    EXPECT_EQ(step(r, 2), "-");
    EXPECT_EQ(gv.dup_state, dup_state::write);
    EXPECT_EQ(gv.dup_held, 0);
    EXPECT_EQ(final_step(), "-");
    EXPECT_EQ(gv.raat_flushed, 0) << "a final step into a work file ends nothing";
    setup('O', 1);
    gv.dup_on = 0;
    EXPECT_EQ(step(r, 1), "-");
    EXPECT_EQ(gv.dup_state, dup_state::write);
    EXPECT_EQ(gv.dup_count, 0u);
    EXPECT_EQ(final_step(), "-");
}

TEST_F(dup_step, final_step_tells_the_caller_and_acts_once) {
    std::string r = "K1";
    gv.raat_exhausted = 1;
    step(r, 1);
    EXPECT_EQ(final_step(), "K1");
    EXPECT_EQ(gv.raat_flushed, 1);
    EXPECT_EQ(gv.raat_exhausted, 0) << "this call still returns the held record";
    EXPECT_EQ(final_step(), "-");
    // Nothing held at all: the step is still marked done.
    setup('O', 1);
    gv.raat_exhausted = 1;
    EXPECT_EQ(final_step(), "-");
    EXPECT_EQ(gv.raat_flushed, 1);
    EXPECT_EQ(gv.raat_exhausted, 1);
}

// ---- whole jobs ----

std::string lines(const std::string& ws, const char* end = "\r\n") {
    std::string s;
    for (const auto& w : words(ws)) s += w + end;
    return s;
}

TEST(dup_job, worked_order_with_dupc) {
    t::temp_dir d;
    // Shuffled input: the sort brings each group together in input order.
    t::write_file(d / "in.txt", lines("M1 K1 N1 K2 L1 M2 K3"));
    for (const auto& c : order_cases) {
        if (std::string(c.input) != "K1 K2 K3 L1 M1 M2 N1") continue;
        std::string stmt = c.mode == 'O' ? "DUPO(1,1)" : c.mode == 'E' ? "DUPE(1,1)" : c.mode == 'I' ? "DUPI(1,1)" : "SUM";
        std::string ctl = "SORT(1,1,CHA,A) " + stmt + " OUTR(1,2,DUPC(" + std::to_string(c.dupc_min) + "),CRLF)";
        std::int32_t n = -1;
        ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", ctl, &n), 0u) << c.name;
        std::string want;
        auto w = words(c.written), k = words(c.dupc);
        for (std::size_t i = 0; i < w.size(); ++i) want += w[i] + std::string(7 - k[i].size(), '0') + k[i] + "\r\n";
        EXPECT_EQ(t::read_file(d / "out.txt"), want) << c.name;
        EXPECT_EQ(n, std::int32_t(w.size())) << c.name;
    }
}

TEST(dup_job, held_record_keeps_its_record_number) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines("M1 K1 N1 K2 L1 M2 K3"));
    struct {
        const char* stmt;
        const char* out;
    } rows[] = {
        {"DUPO(1,1)", "K1-0000002 L1-0000005 M1-0000001 N1-0000003"},
        {"DUPI(1,1)", "K1-0000002 K2-0000004 K3-0000007 M1-0000001 M2-0000006"},
        {"SUM", "K1-0000002 L1-0000005 M1-0000001 N1-0000003"},
    };
    for (const auto& r : rows) {
        const std::string ctl = std::string("SORT(1,1,CHA,A) ") + r.stmt + " OUTR(1,2,\"-\",ARRN,CRLF)";
        ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", ctl), 0u) << r.stmt;
        EXPECT_EQ(t::read_file(d / "out.txt"), lines(r.out)) << r.stmt;
    }
}

TEST(dup_job, single_record_outputs) {
    t::temp_dir d;
    t::write_file(d / "in.txt", "only\r\n");
    for (const char* ctl : {"SORT(1,4,CHA,A) DUPO", "SORT(1,4,CHA,A) DUPE", "DUPO", "SORT(1,4,CHA,A) SUM"}) {
        ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", ctl), 0u) << ctl;
        EXPECT_EQ(t::read_file(d / "out.txt"), "only\r\n") << ctl;
    }
    ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,4,CHA,A) DUPI"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), "");
}

TEST(dup_job, copy_mode_groups_adjacent_records_only) {
    t::temp_dir d;
    t::write_file(d / "in.txt", lines("A A B A C C"));
    ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", "DUPO"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), lines("A B A C"));
    ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", "DUPE"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), lines("B A"));
}

TEST(dup_job, record_longer_than_the_buffer_and_the_b_option) {
    t::temp_dir d;
    // 999 bytes and CR LF: 1001 bytes per record. A B item bounds the held record;
    // without one the held copy grows to any record, as sort -u takes any line.
    t::write_file(d / "in.txt", std::string(999, 'x') + "\r\n" + std::string(999, 'y') + "\r\n");
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,1,CHA,A) DUPO(B1000)") / 100, rc::dup_record_too_long);
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,1,CHA,A) DUPK(B1000)") / 100, rc::dup_record_too_long);
    for (const char* dup : {"DUPO", "DUPE", "DUPI", "DUPK"}) {
        ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", std::string("SORT(1,1,CHA,A) ") + dup), 0u) << dup;
        EXPECT_EQ(t::read_file(d / "out.txt").size(), std::string_view(dup) == "DUPI" ? 0u : 2002u) << dup;
    }
    t::write_file(d / "sum.txt", "05" + std::string(997, 'x') + "\r\n" + "05" + std::string(997, 'y') + "\r\n");
    ASSERT_EQ(t::run(d / "sum.txt", d / "out.txt", "SORT(1,1,CHA,A) SUM(1,2,NUM)"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), "10" + std::string(997, 'x') + "\r\n");
    ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,1,CHA,A) DUPO(B2000)"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt").size(), 2002u);
    ASSERT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,1,CHA,A) DUPO(1,1,B1001)"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt").size(), 2002u);
}

// Records of 600 to 990 bytes with keys from a small set: with CORE(80) (2 KB data
// areas, about 70 records a batch) the input makes some forty runs and an intermediate
// merge. The reduction in the final merge must give the all-in-memory output, and both
// must agree with a plain grouping by key.
TEST(dup_job, spill_with_intermediate_merges_matches_memory) {
    t::temp_dir d;
    std::mt19937 rng(7);
    std::string in;
    std::map<std::string, std::vector<std::string>> groups;   // key -> records in input order
    for (int i = 0; i < 3000; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "%04u", unsigned(rng() % 1500));
        std::string rec = std::string(key) + "-" + std::to_string(i) + "-";
        rec += std::string(600 + rng() % 380 - rec.size(), '.');
        groups[key].push_back(rec);
        in += rec + "\r\n";
    }
    t::write_file(d / "in.txt", in);
    const std::string work = " WORK(" + d.path + "/)";
    struct {
        const char* stmt;
        int which;
    } modes[] = {{"DUPO(1,4)", 0}, {"DUPE(1,4)", 1}, {"DUPI(1,4)", 2}};
    for (const auto& m : modes) {
        std::string want;
        for (const auto& [k, recs] : groups) {
            if (m.which == 0) want += recs[0] + "\r\n";
            if (m.which == 1 && recs.size() == 1) want += recs[0] + "\r\n";
            if (m.which == 2 && recs.size() > 1)
                for (const auto& r : recs) want += r + "\r\n";
        }
        const std::string ctl = std::string("SORT(1,4,CHA,A) ") + m.stmt + work;
        ASSERT_EQ(t::run(d / "in.txt", d / "mem.txt", ctl), 0u) << m.stmt;
        s_fault_clear();
        ASSERT_EQ(t::run(d / "in.txt", d / "disk.txt", ctl + " CORE(80)"), 0u) << m.stmt;
        // Only an intermediate merge renames a work file (its result into a run slot).
        EXPECT_GE(s_fault_calls(fault_op::rename), 1u) << m.stmt;
        EXPECT_EQ(t::read_file(d / "mem.txt"), want) << m.stmt;
        EXPECT_EQ(t::read_file(d / "disk.txt"), want) << m.stmt;
    }
    // Nothing of the work files is left behind.
    EXPECT_EQ(d.names(), (std::vector<std::string>{"disk.txt", "in.txt", "mem.txt"}));
}
}  // namespace

// ---- record-at-a-time runs ----

// Starts a run, releases the records, and returns what comes back until the end (1).
std::string raat(const std::string& ctl, const std::vector<std::string>& recs, std::int32_t* end_code) {
    std::string text = ctl;
    std::int32_t len = std::int32_t(text.size()), res = -1;
    S_1RAAT(raat_call::start, text.data(), &len, &res);
    if (res != 0) {
        *end_code = res;
        return "start failed";
    }
    for (std::string r : recs) {
        len = std::int32_t(r.size());
        S_1RAAT(raat_call::release, r.data(), &len, &res);
        if (res != 0) {
            *end_code = res;
            return "release failed";
        }
    }
    std::vector<std::string> got;
    char buf[4096];
    for (int i = 0; i < 100000; ++i) {
        len = -1;
        S_1RAAT(raat_call::next, buf, &len, &res);
        if (res != 0) break;
        got.emplace_back(buf, std::size_t(len));
    }
    *end_code = res;
    return joined(got);
}

TEST(dup_raat, held_records_come_back_to_the_caller) {
    struct {
        const char* ctl;
        const char* in;
        const char* out;
    } rows[] = {
        {"SORT(1,1,CHA,A) DUPO(1,1)", "M1 K1 N1 K2 L1 M2 K3", "K1 L1 M1 N1"},
        {"SORT(1,1,CHA,A) DUPE(1,1)", "M1 K1 N1 K2 L1 M2 K3", "L1 N1"},
        {"SORT(1,1,CHA,A) DUPI(1,1)", "M1 K1 N1 K2 L1 M2 K3", "K1 K2 K3 M1 M2"},
        {"SORT(1,1,CHA,A) SUM(2,1,ZD)", "K1 L1 K2 K3", "K6 L1"},
        {"SORT(1,1,CHA,A) DUPI(1,1)", "K1", ""},
        {"DUPO(1,1)", "A1 A2 B1 A3", "A1 B1 A3"},        // copy mode: adjacent records only
    };
    for (const auto& r : rows) {
        std::int32_t end = -1;
        EXPECT_EQ(raat(r.ctl, words(r.in), &end), r.out) << r.ctl;
        EXPECT_EQ(end, 1) << r.ctl;
    }
}

TEST(dup_raat, through_work_files) {
    // CORE(80): 2 KB data areas; records of 900 bytes make a run every 56 records.
    std::vector<std::string> recs;
    std::map<std::string, int> groups;
    for (int i = 0; i < 400; ++i) {
        std::string key = std::to_string(1000 + (i * 7) % 300);   // 100 keys twice, 200 once
        recs.push_back(key + std::string(896, char('a' + i % 26)));
        ++groups[key];
    }
    std::string want;
    for (const auto& [k, n] : groups)
        if (n == 1) want += (want.empty() ? "" : " ") + k;
    t::temp_dir d;
    std::int32_t end = -1;
    std::string got = raat("SORT(1,4,CHA,A) DUPE(1,4) CORE(80) WORK(" + d.path + "/)", recs, &end);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(d.names().empty()) << "the run removes its work files";
    std::string keys;
    for (const auto& w : words(got)) keys += (keys.empty() ? "" : " ") + w.substr(0, 4);
    EXPECT_EQ(keys, want);
}

// DUPK keeps the first of each group of records whose keys compare equal by their types
// (numbers by value, folded text folded, equal spans), where DUPO compares bytes; with
// TIEB the first of a group is the one of the smallest bytes.
TEST(DupByKeys, KeysDecideWhereBytesDiffer) {
    t::temp_dir dir;
    const struct {
        const char* input;
        const char* ctl;
        const char* expected;
    } cases[] = {
        {"1 a\n01 b\n1.0 c\n2 d\n-0 e\n0 f\n", "SORT(SPAN(1,1),DEC,A) DUPK", "-0 e\n1 a\n2 d\n"},
        {"1 a\n01 b\n1.0 c\n2 d\n", "SORT(SPAN(1,1),DEC,A) DUPO(1,3)", "1 a\n01 b\n1.0 c\n2 d\n"},
        {"b x\nA y\na z\nB w\n", "DELI(BLANK) SORT(#1,LEX-F,A) DUPK", "A y\nb x\n"},
        {"b x\nA y\na z\nB w\n", "DELI(BLANK) SORT(#1,LEX-F,A) DUPK TIEB", "A y\nB w\n"},
        {"x 1e3\ny 1000\nz 1e3 \n", "SORT(SPAN(2,2),GEN,D) DUPK(B10)", "x 1e3\n"},
        {"2 a\n1 b\n2 c\n1 d\n2 e\n", "SORT(SPAN(1,1),DEC,A) DUPK OUTR(1,1,DUPC,\"&H0A\")", "10000002\n20000003\n"},
    };
    for (const auto& c : cases) {
        t::write_file(dir / "in.txt", c.input);
        const std::string ctl = std::string("FILE(GP,(10),()) ") + c.ctl;
        ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", ctl), 0u) << ctl;
        EXPECT_EQ(t::read_file(dir / "out.txt"), c.expected) << ctl;
    }
    // A record longer than the buffer of DUPK(Bn) fails as with DUPO.
    t::write_file(dir / "in.txt", "1 abcdefghijklmnop\n2\n");
    EXPECT_EQ(t::run(dir / "in.txt", dir / "out.txt", "FILE(GP,(10),()) SORT(SPAN(1,1),DEC,A) DUPK(B8)") / 100,
              std::uint32_t(rc::dup_record_too_long));
}

TEST(DupByKeys, Statement) {
    const struct {
        const char* ctl;
        std::uint32_t code;
    } rows[] = {
        {"SORT(1,5,CHA,A) DUPK", 0},
        {"SORT(1,5,CHA,A) DUPK(B5000)", 0},
        {"DUPK", rc::dupk_refused},                        // no keys to compare
        {"SORT(1,5,CHA,A) DUPK DUPO", rc::dupk_refused},
        {"SORT(1,5,CHA,A) DUPI DUPK", rc::dupk_refused},
        {"SORT(1,5,CHA,A) DUPK SUM(1,2,NUM)", rc::dupk_refused},
        {"SORT(1,5,CHA,A) DUPK(1,5)", rc::dupk_refused},   // the keys decide: no field list
        {"SORT(1,5,CHA,A) DUPK(B10", rc::dupk_refused},
        {"SORT(1,5,CHA,A) DUPK(B-1)", rc::field_len_missing},
        {"SORT(1,5,CHA,A) DUP", rc::stmt_unknown},
    };
    for (const auto& r : rows)
        EXPECT_EQ(std::uint32_t(brel32_check_statements(r.ctl, std::int32_t(std::strlen(r.ctl)))), r.code) << r.ctl;
}
