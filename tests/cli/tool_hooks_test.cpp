// The library services behind the command-line tool: the statement check that runs no
// job, the progress callback and the name of the file a failed open concerned.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/api.h"
#include "brel32.h"
#include "support/support.h"

namespace {

std::int32_t check(const std::string& s) { return brel32_check_statements(s.data(), std::int32_t(s.size())); }

TEST(CheckStatements, ReturnsTheParseResultUncomposed) {
    struct row {
        const char* ctl;
        std::int32_t code;
    };
    const row rows[] = {
        {"", 0},
        {"[only a comment]", 0},
        {"SORT(1,5,CHA,A)", 0},
        {"s(1,5,cha,a) DUPO", 0},
        {"NOSUCH", 201},
        {"SORT(0,5,CHA,A)", 202},
        {"SUM(1,2,ZD)", 257},
        {"FILE(XYZ)", 10033},
        {"LIMI(0)", 10005},
        {"INCL(1,1,CHA,EQ,\"A\") OMIT(1,1,CHA,EQ,\"B\")", 10306},
        {"ADDR KEYO", 10104},
        {"FILE(VS) FILE(FIX,10)", 11114},
    };
    errno = EBADF;   // a statement code never carries the error number
    for (const auto& r : rows) EXPECT_EQ(check(r.ctl), r.code) << r.ctl;
    EXPECT_EQ(brel32_check_statements(nullptr, 0), 0);
}

TEST(CheckStatements, ReadsNoInputAndWritesNoFile) {
    t::temp_dir d;
    const int fds = t::open_fds();
    // A job that would write work files and an output in d: the check touches none.
    const std::string ctl = "WORK(" + d.path + "/) SORT(1,5,CHA,A) PAUS DEBU";
    EXPECT_EQ(check(ctl), 0);
    EXPECT_TRUE(d.names().empty());
    EXPECT_EQ(t::open_fds(), fds);
    // APOS changes the quote character for the statements only.
    EXPECT_EQ(check("APOS SORT(1,5,CHA,A)"), 0);
    EXPECT_EQ(gv.quote_char, '"');
}

TEST(CheckStatements, ForgetsTheTextsOfTheJobBefore) {
    t::temp_dir d;
    t::write_file(d / "in.txt", "b\r\na\r\n");
    {
        // The names of this job are gone when the check runs; it must not read them.
        std::string ins = d / "in.txt", out = d / "out.txt";
        EXPECT_EQ(t::run(ins, out, "SORT(1,1,CHA,A)"), 0u);
    }
    EXPECT_EQ(check("SORT(1,1,CHA,A)"), 0);
    EXPECT_EQ(t::read_file(d / "out.txt"), "a\r\nb\r\n");
}

TEST(CheckStatements, AltsStillReadsItsTable) {
    t::temp_dir d;
    std::string table(265, '\1');
    table[0] = char(0xAC);
    t::write_file(d / "alt.tab", table);
    t::write_file(d / "bad.tab", std::string(265, '\0'));
    EXPECT_EQ(check("ALTS(\"" + (d / "alt.tab") + "\") SORT(1,5,ALT,A)"), 0);
    EXPECT_EQ(check("ALTS(\"" + (d / "bad.tab") + "\")"), 10055);
    EXPECT_EQ(check("ALTS(\"" + (d / "none.tab") + "\")"), 10055);
    EXPECT_EQ(std::string(brel32_last_path()), d / "none.tab");
    EXPECT_EQ(check("SORT(1,5,ALT,A)"), 242);
}

TEST(LastPath, NamesTheInputThatCannotBeOpened) {
    t::temp_dir d;
    t::write_file(d / "a.txt", "x\r\n");
    const std::string ins = "\"" + (d / "a.txt") + "\" \"" + (d / "no such.txt") + "\"";
    EXPECT_EQ(t::run(ins, d / "out.txt", ""), 214u * 100 + ENOENT);
    EXPECT_EQ(std::string(brel32_last_path()), d / "no such.txt");
}

struct progress_log {
    static inline std::vector<brel32_progress> calls;
    static inline int user_seen = 0;
    static int fn(void* user, const brel32_progress* p) {
        if (user == &user_seen) ++user_seen;
        calls.push_back(*p);
        return 0;
    }
};

// n TXT lines of 20 bytes with keys in a scrambled order.
std::string scrambled_lines(int n) {
    std::string s;
    char line[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%08d key %08d\r\n", (i * 7919) % n, i);
        s += line;
    }
    return s;
}

TEST(Progress, ReportsInOrderAndEndsAtTheInputTotal) {
    t::temp_dir d;
    const int n = 40000;
    t::write_file(d / "a.txt", scrambled_lines(n / 2));
    t::write_file(d / "b.txt", scrambled_lines(n / 2));
    const std::int64_t total = 2 * std::int64_t(t::read_file(d / "a.txt").size());
    progress_log::calls.clear();
    progress_log::user_seen = 0;
    brel32_set_progress(progress_log::fn, &progress_log::user_seen);
    // A small memory (areas of 2 KiB) makes sorted runs, intermediate merges and a final merge.
    std::int32_t count = 0;
    const auto code = t::run((d / "a.txt") + "," + (d / "b.txt"), d / "out.txt", "CORE(80) SORT(1,8,CHA,A)", &count);
    brel32_set_progress(nullptr, nullptr);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(count, n);

    const auto& c = progress_log::calls;
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(progress_log::user_seen, int(c.size()));
    EXPECT_EQ(c.front().event, BREL32_PROGRESS_START);
    EXPECT_EQ(c.front().bytes_total, total);
    EXPECT_EQ(c.back().event, BREL32_PROGRESS_END);
    EXPECT_EQ(c.back().bytes_read, total);
    EXPECT_EQ(c.back().records_read, std::uint32_t(n));
    EXPECT_EQ(c.back().records_written, std::uint32_t(n));
    int reads = 0, runs = 0, passes = 0, merging = 0;
    for (std::size_t i = 1; i < c.size(); ++i) {
        const auto& p = c[i];
        const auto& q = c[i - 1];
        EXPECT_GE(p.bytes_read, q.bytes_read) << i;
        EXPECT_LE(p.bytes_read, total) << i;
        EXPECT_GE(p.records_read, q.records_read) << i;
        EXPECT_EQ(p.bytes_total, total) << i;
        if (p.event == BREL32_PROGRESS_READ) ++reads;
        if (p.event == BREL32_PROGRESS_RUN) { EXPECT_EQ(p.runs_written, std::uint32_t(++runs)) << i; }
        if (p.event == BREL32_PROGRESS_MERGE) { EXPECT_EQ(p.merge_pass, std::uint32_t(++passes)) << i; }
        if (p.event == BREL32_PROGRESS_MERGING) {
            ++merging;
            EXPECT_GT(p.merge_pass, 0u) << i;   // only inside a pass
        }
        EXPECT_TRUE(p.event != BREL32_PROGRESS_START && (p.event != BREL32_PROGRESS_END || i + 1 == c.size())) << i;
    }
    EXPECT_GT(reads, 1);
    EXPECT_GT(runs, 28);      // more runs than one pass merges
    EXPECT_GE(passes, 2);     // an intermediate pass and the final merge
    EXPECT_GT(merging, passes);   // the passes report as they read on in their runs
    // A few calls per data area of input, never one per record.
    EXPECT_LT(c.size(), std::size_t(n) / 10);
}

TEST(Progress, NoCallbackAfterItIsRemoved) {
    t::temp_dir d;
    t::write_file(d / "in.txt", scrambled_lines(50));
    progress_log::calls.clear();
    brel32_set_progress(progress_log::fn, nullptr);
    brel32_set_progress(nullptr, nullptr);
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", "SORT(1,8,CHA,A)"), 0u);
    EXPECT_TRUE(progress_log::calls.empty());
}

TEST(Progress, FailedJobKeepsItsErrorNumberAndEndsWithoutEnd) {
    t::temp_dir d;
    progress_log::calls.clear();
    brel32_set_progress(progress_log::fn, nullptr);
    EXPECT_EQ(t::run(d / "none.txt", d / "out.txt", "SORT(1,8,CHA,A)"), 214u * 100 + ENOENT);
    brel32_set_progress(nullptr, nullptr);
    ASSERT_FALSE(progress_log::calls.empty());
    EXPECT_EQ(progress_log::calls.front().bytes_total, -1);
    for (const auto& p : progress_log::calls) EXPECT_NE(p.event, BREL32_PROGRESS_END);
}

}  // namespace

TEST(ResultText, WordsOfPlainComposedAndPairCodes) {
    struct row {
        std::uint32_t code;
        const char* words;
    };
    const row rows[] = {
        {0, "success"},
        {BREL32_STMT_UNKNOWN, "a statement keyword is not known"},
        {21402, "an input file cannot be opened: No such file or directory"},
        {21100, "the output file is one of the input files"},
        {BREL32_CONFLICT(1, 4), "ADDR and KEYO cannot be combined"},
        {BREL32_CONFLICT(11, 13), "FILE FIX and FILE TXT cannot be combined"},
        {BREL32_FILE_TYPE_BAD, "FILE: the file type is missing or unknown"},
        {BREL32_CONFLICT(1, 2), ""},   // ADDR and BYPA may be combined
        {2, ""},
        {20000, ""},                    // no code 200
        {1000000, ""},
        {UINT32_MAX, ""},
    };
    for (const auto& r : rows) EXPECT_STREQ(brel32_result_text(r.code), r.words) << r.code;
    EXPECT_STREQ(brel32_version(), BREL32_PROJECT_VERSION);
}

// Where the parse stopped: the word under the marker, for the statement failures, and
// no place for the checks after the last statement.
TEST(ErrorOffset, PointsAtTheWordWhereTheParseStopped) {
    struct row {
        const char* ctl;
        std::int32_t code;
        const char* word;
    };
    const row rows[] = {
        {"SROT(1,10,CHA,A)", 201, "SROT"},
        {"SORT(1,10,CHA,A) NOSUCHWORD", 201, "NOSUCHWORD"},
        {"SORT(1,10,CHA,A,15,9,NUM,D,30,2,XYZ,A,40,1,CHA,A)", 204, "XYZ"},
        {"SORT(0,10,CHA,A)", 202, "0"},
        {"SORT(1,10,CHA,X)", 209, "X"},
        {"[comment] \r\nINCL(1,1,CHA,QQ,\"A\")", 205, "QQ"},
        {"FILE(XYZ)", 10033, "XYZ"},
        {"SORT(1,10,CHA", 209, ""},        // at the end of the text
        {"WORK(\"no separator\")", 10054, "no separator"},
        // A comment that no "]" closes, wherever it begins: at the "[".
        {"[ SORT(1,1,CHA,A)", 10060, "["},
        {"SORT(1,1,CHA,A) [the rest", 10060, "["},
        {"SORT(1,1,CHA,A [inside the keys", 10060, "["},
        {"INCL(1,1,CHA,EQ,\"A\") [x] OMIT [", 10060, "["},
        {"DELI [", 10060, "["},   // DELI without a parenthesis, then the comment
    };
    for (const auto& r : rows) {
        const std::string ctl = r.ctl;
        EXPECT_EQ(check(ctl), r.code) << ctl;
        std::int32_t len = -1;
        const std::int32_t off = brel32_error_offset(&len);
        ASSERT_GE(off, 0) << ctl;
        ASSERT_LE(std::size_t(off + len), ctl.size()) << ctl;
        EXPECT_EQ(ctl.substr(std::size_t(off), std::size_t(len)), r.word) << ctl;
        if (!*r.word) { EXPECT_EQ(std::size_t(off), ctl.size()) << ctl; }
    }
    for (const char* ctl : {"SORT(1,5,CHA,A)", "ADDR KEYO", "SUM(1,2,ZD)"}) {
        check(ctl);
        std::int32_t len = -1;
        EXPECT_EQ(brel32_error_offset(&len), -1) << ctl;
        EXPECT_EQ(len, 0) << ctl;
    }
    // A job that fails on a statement leaves the place too.
    t::temp_dir d;
    t::write_file(d / "in.txt", "b\r\na\r\n");
    const std::string ctl = "SORT(1,1,CHA,A) OUTR(1,QQ)";
    EXPECT_EQ(t::run(d / "in.txt", d / "out.txt", ctl), std::uint32_t(BREL32_OUTREC_SYNTAX));
    std::int32_t len = 0;
    const std::int32_t off = brel32_error_offset(&len);
    EXPECT_EQ(ctl.substr(std::size_t(off), std::size_t(len)), "QQ");
}

// The host's default record type holds for jobs without FILE or RECO, and any of them
// replaces it; it is process-wide, so each test puts TXT back.
struct default_file_guard {
    ~default_file_guard() { brel32_set_default_file(nullptr, 0); }
};

std::int32_t set_default(const std::string& s) { return brel32_set_default_file(s.data(), std::int32_t(s.size())); }

TEST(DefaultFile, RefusesAnythingButOneFileStatement) {
    default_file_guard g;
    struct row {
        const char* text;
        std::int32_t code;
    };
    const row rows[] = {
        {"FILE(GP,(10),())", 0},
        {"f gp (0) ()", 0},
        {"FILE(FIX,80)", 0},
        {"SORT(1,1,CHA,A)", 10033},
        {"FILE(GP,(10),()) SORT(1,1,CHA,A)", 10033},
        {"FILE(XYZ)", 10033},
        {"FILE(FE)", 15762},
        {"FILE(BT)", 10015},
    };
    for (const auto& r : rows) EXPECT_EQ(set_default(r.text), r.code) << r.text;
    // A refused text leaves TXT: RECO after FILE TXT is accepted, after TXT alone not.
    EXPECT_EQ(check("RECO(10) FILE(TXT)"), 10913);
}

TEST(DefaultFile, LinesEndingInLfUntilAStatementNamesTheRecords) {
    default_file_guard g;
    t::temp_dir d;
    t::write_file(d / "lf.txt", "pear\napple\nfig\n");
    t::write_file(d / "crlf.txt", "fig\r\nfi\r\n");
    t::write_file(d / "fix.txt", "cc-bb-aa-");
    t::write_file(d / "mixed.txt", "b\na\r\n");
    ASSERT_EQ(set_default("FILE(GP,(10),())"), 0);
    struct row {
        const char* in;
        const char* ctl;
        std::uint32_t code;
        const char* out;
    };
    const row rows[] = {
        {"lf.txt", "SORT(1,10,CHA,A)", 0, "apple\nfig\npear\n"}, {"lf.txt", "", 0, "pear\napple\nfig\n"},
        {"crlf.txt", "SORT(1,10,CHA,A)", 0, "fi\r\nfig\r\n"},   // the CR belongs to the line end
        {"mixed.txt", "SORT(1,10,CHA,A)", 0, "a\r\nb\n"},        {"fix.txt", "FILE(FIX,3) SORT(1,3,CHA,A)", 0, "aa-bb-cc-"},
        {"fix.txt", "RECO(3) SORT(1,3,CHA,A)", 0, "aa-bb-cc-"},  {"mixed.txt", "FILE(TXT) SORT(1,10,CHA,A)", 0, "b\na\r\n"},
        {"lf.txt", "FILE(VS) FILE(GP,(10),())", 11419, ""},   // a named GP still conflicts
    };
    for (const auto& r : rows) {
        EXPECT_EQ(t::run(d / r.in, d / "out.txt", r.ctl), r.code) << r.ctl;
        if (r.code == 0) { EXPECT_EQ(t::read_file(d / "out.txt"), r.out) << r.in << " " << r.ctl; }
    }
    EXPECT_EQ(check("FILE(VS)"), 0);
    EXPECT_EQ(check("RECO(10)"), 0);
    // Record-at-a-time runs have fixed records of the released length, as ever.
    std::int32_t len = 15, result = -1;
    char ctl[] = "SORT(1,1,CHA,A)";
    S_1RAAT(raat_call::start, ctl, &len, &result);
    EXPECT_EQ(result, 0);
    S_1RAAT(raat_call::end, nullptr, &len, &result);
    // TXT again once the setting is cleared.
    EXPECT_EQ(brel32_set_default_file(nullptr, 0), 0);
    EXPECT_EQ(t::run(d / "mixed.txt", d / "out.txt", "SORT(1,10,CHA,A)"), 0u);
    EXPECT_EQ(t::read_file(d / "out.txt"), "b\na\r\n");
}
