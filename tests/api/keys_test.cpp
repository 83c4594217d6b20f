// Compiled key lists against the order a job writes: every pair of output records of a
// sort compares in that order, equal keys compare equal, from any thread at once; a
// bad text gives its code and the place of its word, as a check does; a
// record-at-a-time run of the same thread goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "job/vocab.h"
#include "brel32.h"
#include "support/support.h"

namespace {
// The state moves on modulo 2^32 through the reference, so one seed gives one fixed sequence of
// draws. The shift drops the low bits, which repeat after short periods in a generator of this
// kind.
std::uint32_t rnd(std::uint32_t& s) { return s = s * 1103515245u + 12345u, s >> 8; }

// The alphabet must not be empty, since its length is the divisor.
std::string word(std::uint32_t& s, std::size_t n, const char* alphabet) {
    const std::size_t k = std::strlen(alphabet);
    std::string w;
    for (std::size_t i = 0; i < n; ++i) w += alphabet[rnd(s) % k];
    return w;
}

// Splits a file into records: lines ending in end, or records of a fixed length.
std::vector<std::string> records(const std::string& bytes, const std::string& end, std::size_t fixed) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = fixed;
        if (!fixed) {
            // An empty end needs a nonzero fixed: the search would match at once, n would be 0 and
            // the loop would not move on.
            const std::size_t e = bytes.find(end, at);
            // Bytes after the last end still make a record: "a\nb" gives "a\n" and "b".
            n = (e == std::string::npos ? bytes.size() : e + end.size()) - at;
        }
        out.push_back(bytes.substr(at, n));
        at += n;
    }
    return out;
}

struct keys_case {
    const char* control;
    const char* end;           // record terminator; "" for fixed-length records
    std::size_t fixed;
    std::string (*make)(std::uint32_t& s);
};

// Two to four letters against a key on bytes 1 to 3, so some records end inside their key.
std::string lf_text(std::uint32_t& s) { return word(s, 2 + rnd(s) % 3, "abAB ") + "\n"; }
// Letters take bytes 1 to 3 and a blank byte 4, so the number starts at byte 5; -100 to 99 needs
// at most the four bytes of the NUM key.
std::string crlf_num(std::uint32_t& s) { return word(s, 3, "xy") + " " + std::to_string(int(rnd(s) % 200) - 100) + "\r\n"; }
// About one number in four has a quote mark before it that nothing closes.
std::string delimited(std::uint32_t& s) {
    return word(s, 1 + rnd(s) % 2, "pqPQ") + ";" + (rnd(s) % 4 ? "" : "\"") + std::to_string(rnd(s) % 30) + ".5;tail\n";
}
// Two raw bytes and four letters make the 6 of FILE(FIX,6). A raw byte can equal a line feed, so
// these records can only be split by length.
std::string binary(std::uint32_t& s) {
    std::string r(2, '\0');
    r[0] = char(rnd(s) % 3), r[1] = char(rnd(s) % 256);
    return r + word(s, 4, "mn");
}
std::string alt_text(std::uint32_t& s) { return word(s, 3, "abc-") + "\n"; }

// In a row, end and fixed must fit what make writes, or the output is cut in the wrong places. The
// small alphabets make repeated keys likely among 300 records.
const keys_case cases[] = {
    {"FILE(GP,(10),()) SORT(1,3,CHA,A)", "\n", 0, lf_text},
    {"SORT(5,4,NUM,D,1,3,CHA,A)", "\r\n", 0, crlf_num},
    {"FILE(GP,(10),()) DELI(59) SORT(#2,NUM,A,#1,ALP,D)", "\n", 0, delimited},
    {"FILE(FIX,6) SORT(1,2,BIN,A,3,4,CHA,D)", "", 6, binary},
    {"FILE(GP,(10),()) ALTS(TABLE) SORT(1,3,ALT,A)", "\n", 0, alt_text},
};

// An ALTS table that puts c before b before a and ignores '-'.
std::string alts_table() {
    // Nine leading bytes and 256 entries make 265; the entry for byte v is at 9 + v.
    std::string t(265, '\0');
    t[0] = char(0xAC);
    for (int v = 1; v < 256; ++v) t[9 + v] = char(v);
    t[9 + 'a'] = 30, t[9 + 'b'] = 20, t[9 + 'c'] = 10, t[9 + '-'] = 0;
    return t;
}

// A text without TABLE comes back unchanged. The path goes in quoted, and the directory must
// outlive the use of the text.
std::string with_table(std::string ctl, const t::temp_dir& d) {
    const auto at = ctl.find("TABLE");
    if (at != std::string::npos) ctl.replace(at, 5, "\"" + d / "alt.tab" + "\"");
    return ctl;
}

TEST(Keys, AgreeWithTheOrderAJobWrites) {
    for (const keys_case& c : cases) {
        SCOPED_TRACE(c.control);
        t::temp_dir d;
        t::write_file(d / "alt.tab", alts_table());
        std::uint32_t s = 7;
        std::string in;
        for (int i = 0; i < 300; ++i) in += c.make(s);
        t::write_file(d / "in", in);
        const std::string ctl = with_table(c.control, d);
        ASSERT_EQ(t::run(d / "in", d / "out", ctl), 0u);
        const auto out = records(t::read_file(d / "out"), c.end, c.fixed);
        // The pairs below would not show a lost record, so the count is checked first.
        ASSERT_EQ(out.size(), records(in, c.end, c.fixed).size());
        // Starts nonzero, so that a 0 proves the call has set it.
        std::uint32_t code = 99;
        brel32_keys* k = brel32_keys_new(ctl.data(), std::int32_t(ctl.size()), &code);
        ASSERT_EQ(code, 0u);
        ASSERT_NE(k, nullptr);
        int equal = 0;
        // Starting j at i also compares a record with itself; there ab and ba are the same call,
        // so ab == -ba holds only for 0.
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = i; j < out.size(); ++j) {
                const auto& a = out[i];
                const auto& b = out[j];
                const int ab = brel32_keys_compare(k, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size()));
                const int ba = brel32_keys_compare(k, b.data(), std::int32_t(b.size()), a.data(), std::int32_t(a.size()));
                ASSERT_LE(ab, 0) << i << " " << j;
                ASSERT_EQ(ab, -ba);
                equal += i != j && ab == 0;
            }
        EXPECT_GT(equal, 0);   // the data hold equal keys, which a compare does not order
        brel32_keys_free(k);
    }
}

TEST(Keys, RefusedTextsGiveTheirCode) {
    const struct {
        const char* control;
        std::uint32_t code;
    } bad[] = {
        {"SORT(1,10,XYZ,A)", 204},
        {"SORT(1,10,CHA,X)", 209},
        {"SORT(1,4,ALT,A)", 242},
        {"FILE(BT) SORT(1,4,CHA,A)", 10015},
    };
    for (const auto& b : bad) {
        std::uint32_t code = 0;
        EXPECT_EQ(brel32_keys_new(b.control, std::int32_t(std::strlen(b.control)), &code), nullptr) << b.control;
        EXPECT_EQ(code, b.code) << b.control;
    }
    std::uint32_t code = 9;
    // A null text of length 0 is accepted and gives a list, not a refusal.
    brel32_keys* none = brel32_keys_new(nullptr, 0, &code);   // no keys: every record is equal
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(brel32_keys_compare(none, "a", 1, "b", 1), 0);
    EXPECT_EQ(brel32_keys_compare(none, nullptr, 0, nullptr, -5), 0);
    brel32_keys_free(none);
    brel32_keys_free(nullptr);
}

TEST(Keys, ARefusedTextMarksTheWordAsACheckDoes) {
    const char* texts[] = {"SORT(1,10,XYZ,A)", "FILE(GP,(10),()) SORT(1,3,CHA,A) OUTR(1,5,XXXX,12)", "FILE(QQQ)",
                           "SORT(1,3,CHA,A) BOGUS", "SORT(1,3,CHA,", "FILE(FE)", "ADDR KEYO"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::int32_t n = std::int32_t(std::strlen(text));
        // The check's code and place are the reference. They are read before the key list is made,
        // because that call sets the place anew.
        const std::int32_t code = brel32_check_statements(text, n);
        ASSERT_NE(code, 0);
        std::int32_t len = -1;
        const std::int32_t off = brel32_error_offset(&len);
        std::uint32_t got = 0;
        EXPECT_EQ(brel32_keys_new(text, n, &got), nullptr);
        EXPECT_EQ(got, std::uint32_t(code));
        std::int32_t keys_len = -1;
        EXPECT_EQ(brel32_error_offset(&keys_len), off);
        EXPECT_EQ(keys_len, len);
        // A key list made after it says that no statement failed.
        brel32_keys* k = brel32_keys_new("SORT(1,1,CHA,A)", 15, &got);
        ASSERT_NE(k, nullptr);
        brel32_keys_free(k);
        // The length pointer may be null, and -1 means that no statement failed.
        EXPECT_EQ(brel32_error_offset(nullptr), -1);
    }
    // On a thread that has run nothing yet.
    std::int32_t off = -2, len = -2;
    // The place is asked for on the thread whose call failed; -2 would show that the lambda never
    // got there.
    std::thread([&] {
        std::uint32_t code = 0;
        if (!brel32_keys_new("SORT(1,10,XYZ,A)", 16, &code)) off = brel32_error_offset(&len);
    }).join();
    // Counted from 0, "SORT(1,10," fills offsets 0 to 9, so XYZ starts at 10.
    EXPECT_EQ(off, 10);
    EXPECT_EQ(len, 3);
}

TEST(Keys, TheDefaultRecordTypeAppliesWithoutFile) {
    const char lf[] = "FILE(GP,(10),())";
    const char ctl[] = "SORT(1,5,CHA,A)";
    int got[2];
    for (int lf_default = 0; lf_default < 2; ++lf_default) {
        // Null with length 0 sets no default; the first round runs that way, the second with LF
        // lines.
        ASSERT_EQ(brel32_set_default_file(lf_default ? lf : nullptr, lf_default ? std::int32_t(sizeof lf - 1) : 0), 0);
        std::uint32_t code = 1;
        brel32_keys* k = brel32_keys_new(ctl, std::int32_t(sizeof ctl - 1), &code);
        ASSERT_NE(k, nullptr);
        got[lf_default] = brel32_keys_compare(k, "abc\r\n", 5, "abc\n", 4);
        brel32_keys_free(k);
    }
    // The default outlives the key lists, so it is cleared for the tests that follow.
    ASSERT_EQ(brel32_set_default_file(nullptr, 0), 0);
    EXPECT_EQ(got[0], -1);   // CR LF lines: "abc\n" holds no line end, its field is longer
    EXPECT_EQ(got[1], 0);    // LF lines: the CR before the LF is line end too
}

TEST(Keys, ShortRecordsAndMissingFieldsCompareSafely) {
    const char ctl[] = "FILE(GP,(10),()) SORT(3,4,CHA,A,#3,NUM,D)";
    std::uint32_t code = 1;
    brel32_keys* k = brel32_keys_new(ctl, std::int32_t(sizeof ctl - 1), &code);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(brel32_keys_compare(k, "ab", 2, "abc", 3), -1);    // a record ending before its key is smaller
    // Only the bytes before the key differ, and neither record has a third field.
    EXPECT_EQ(brel32_keys_compare(k, "xxKEY\n", 6, "yyKEY\n", 6), 0);
    // Bytes 3 to 6 are "KEY," in both, so the third field decides: 7 goes before 5 when
    // descending, hence 1.
    EXPECT_EQ(brel32_keys_compare(k, "..KEY,,5\n", 9, "..KEY,,7\n", 9), 1);   // descending second key
    EXPECT_EQ(brel32_keys_compare(k, nullptr, 0, "abc", 3), -1);
    brel32_keys_free(k);
}

TEST(Keys, ARecordAtATimeRunOfTheSameThreadGoesOn) {
    t::temp_dir d;
    // Descending, the opposite of the key list made later, so a run that took over the list's keys
    // would show in its output.
    const std::string run_ctl = "SORT(1,1,CHA,D) WORK(\"" + d.path + "/\")";
    std::int32_t len = std::int32_t(run_ctl.size()), res = -1;
    S_1RAAT(raat_call::start, const_cast<char*>(run_ctl.data()), &len, &res);
    ASSERT_EQ(res, 0);
    for (const char* r : {"a", "c", "b"}) {
        // The calls share len, which still holds the length of the control text on the first
        // round.
        len = 1;
        S_1RAAT(raat_call::release, const_cast<char*>(r), &len, &res);
        ASSERT_EQ(res, 0);
    }
    std::uint32_t code = 1;
    // Made between the last release and the first next, while the run holds its records.
    brel32_keys* k = brel32_keys_new("SORT(1,1,CHA,A)", 15, &code);
    ASSERT_NE(k, nullptr);
    std::string got;
    for (;;) {
        char buf[4];
        S_1RAAT(raat_call::next, buf, &len, &res);
        if (res != 0) break;
        got.append(buf, std::size_t(len));
    }
    // The loop ends at any nonzero result; 1 is the one that means no record is left.
    EXPECT_EQ(res, 1);
    EXPECT_EQ(got, "cba");
    EXPECT_EQ(brel32_keys_compare(k, "c", 1, "b", 1), 1);
    brel32_keys_free(k);
}

TEST(Keys, ThreadsCompareWithOneObjectAtOnce) {
    const char ctl[] = "FILE(GP,(10),()) DELI(59) SORT(#2,NUM,A,#1,ALP,D)";
    std::uint32_t code = 1;
    brel32_keys* k = brel32_keys_new(ctl, std::int32_t(sizeof ctl - 1), &code);
    ASSERT_NE(k, nullptr);
    std::uint32_t s = 3;
    std::vector<std::string> recs;
    for (int i = 0; i < 200; ++i) recs.push_back(delimited(s));
    std::vector<int> want;
    // Results are stored with a outside and b inside, 200 * 200 = 40000 of them; the threads must
    // walk the pairs in the same order.
    for (const auto& a : recs)
        for (const auto& b : recs)
            want.push_back(brel32_keys_compare(k, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size())));
    // One slot for each thread, so no two threads write the same element.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread runs a job of its own meanwhile; the compares stay right.
            t::temp_dir d;
            // Before :: the name t finds the namespace, although the captured int is also called
            // t.
            t::write_file(d / "in", "b\na\n");
            if (t::run(d / "in", d / "out", "FILE(GP,(10),()) SORT(1,1,CHA,A)") != 0) ++wrong[t];
            std::size_t w = 0;
            for (const auto& a : recs)
                for (const auto& b : recs)
                    wrong[t] +=
                        brel32_keys_compare(k, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size())) != want[w++];
        });
    // The threads use k, recs, want and wrong by reference, so they must end before the result is
    // read and k is freed.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    brel32_keys_free(k);
}
}  // namespace
