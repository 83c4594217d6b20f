// MERG of inputs already in order, merged straight into the output, against SORT of the
// same inputs (the batch path): the same bytes, record count, result and input reports
// for several file types, with inputs out of order at their start, middle or end, empty
// inputs, equal keys across files, a pipe, an end marker, an unterminated last line, an
// APPE output and a CORE too small for the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "brel32.h"
#include "support/support.h"

namespace {
// One record of each type with the 6-byte key k and a payload telling it apart.
std::string record(const std::string& type, const std::string& k, int i) {
    std::string body = k + "|" + std::to_string(i) + std::string(std::size_t(i % 7), 'x');
    if (type == "TXT") return body + "\r\n";
    if (type == "GP") return body + "\n";
    if (type == "FIX") {
        body.resize(24, '.');
        return body;
    }
    // VS: a two-byte length in front of the data
    return std::string(1, char(body.size() & 0xFF)) + std::string(1, char(body.size() >> 8)) + body;
}

const char* file_stmt(const std::string& type) {
    if (type == "TXT") return "";
    if (type == "GP") return "FILE(GP,(10),()) ";
    if (type == "FIX") return "FILE(FIX,24) ";
    return "FILE(VS) ";
}

// n records in key order (keys drawn from `keys` values, so that equal keys recur within
// the file and across files), numbered from first.
std::vector<std::string> in_order(const std::string& type, int n, int keys, int first, std::uint64_t seed) {
    std::vector<std::string> k;
    std::uint64_t x = seed;
    for (int i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const std::string v = std::to_string((x >> 33) % std::uint64_t(keys));
        k.push_back(std::string(6 - v.size(), '0') + v);
    }
    std::sort(k.begin(), k.end());
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(record(type, k[std::size_t(i)], first + i));
    return v;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& r : v) s += r;
    return s;
}

// One record moved out of its place: to the front, the middle or the end.
std::vector<std::string> displaced(std::vector<std::string> v, char where) {
    const std::string big = v.back();
    v.pop_back();
    const std::size_t at = where == 's' ? 0 : where == 'm' ? v.size() / 2 : v.size();
    if (where == 'e') {   // the smallest record goes last
        const std::string small = v.front();
        v.erase(v.begin());
        v.push_back(big);
        v.push_back(small);
        return v;
    }
    v.insert(v.begin() + std::ptrdiff_t(at), big);
    return v;
}

std::vector<std::string> reports;
void collect(void*, const brel32_input_info* i) {
    reports.push_back(std::to_string(i->index) + " " + std::to_string(i->bytes) + " " + std::to_string(i->records) + " " +
                      std::to_string(i->unterminated));
}

struct outcome {
    std::uint32_t code;
    std::int32_t count;
    std::string bytes;
    std::vector<std::string> reports;
};

struct straight : ::testing::Test {
    t::temp_dir dir;
    void TearDown() override { brel32_set_input_report(nullptr, nullptr); }

    // Runs the job with MERG and with SORT of the same key, each onto its own copy of
    // the old output (old, if given), and returns both outcomes.
    std::pair<outcome, outcome> both(const std::vector<std::string>& files, const std::string& stmts, const std::string& old = "",
                                     bool piped = false) {
        std::string names;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string f = dir / ("in" + std::to_string(i));
            t::write_file(f, files[i]);
            names += (i ? " " : "") + f;
        }
        outcome r[2];
        for (int k = 0; k < 2; ++k) {
            const std::string out = dir / (k ? "sorted" : "merged");
            if (!old.empty()) t::write_file(out, old);
            const std::string ctl = "WORK(" + dir.path + "/) " + stmts + (k ? "SORT(1,6,CHA,A)" : "MERG(1,6,CHA,A)");
            reports.clear();
            brel32_set_input_report(collect, nullptr);
            std::int32_t count = -1;
            r[k].code = piped ? t::run_piped(files, out, ctl, &count) : t::run(names, out, ctl, &count);
            brel32_set_input_report(nullptr, nullptr);
            r[k].count = count;
            r[k].bytes = t::read_file(out);
            r[k].reports = reports;
        }
        return {r[0], r[1]};
    }
};

TEST_F(straight, same_as_the_sorted_path) {
    for (const std::string type : {"TXT", "GP", "FIX", "VS"}) {
        const auto a = in_order(type, 3000, 400, 0, 1), b = in_order(type, 2000, 400, 5000, 2), c = in_order(type, 1, 400, 9000, 3);
        const struct {
            const char* name;
            std::vector<std::string> files;
        } cases[] = {
            {"two in order", {join(a), join(b)}},
            {"three, one of one record", {join(b), join(c), join(a)}},
            {"one input", {join(a)}},
            {"the same file twice", {join(a), join(a)}},
            {"empty first and middle", {"", join(a), "", join(b)}},
            {"all empty", {"", ""}},
            {"second out of order at its start", {join(a), join(displaced(b, 's'))}},
            {"first out of order in its middle", {join(displaced(a, 'm')), join(b)}},
            {"second out of order at its end", {join(a), join(displaced(b, 'e'))}},
            {"in reverse", {join(std::vector<std::string>(a.rbegin(), a.rend())), join(b)}},
        };
        for (const auto& c : cases)
            for (const char* core : {"", "CORE(80) "}) {
                SCOPED_TRACE(type + ": " + c.name + " " + core);
                const auto [m, s] = both(c.files, std::string(file_stmt(type)) + core);
                EXPECT_EQ(m.code, 0u);
                EXPECT_EQ(m.code, s.code);
                EXPECT_EQ(m.count, s.count);
                EXPECT_TRUE(m.bytes == s.bytes);
                EXPECT_EQ(m.reports, s.reports);
            }
    }
}

// Lines and their ends: an unterminated last line, an end marker (byte 26) that ends a
// file's data, CR LF and LF lines; a pipe among the inputs; APPE onto an old output.
TEST_F(straight, line_ends_markers_pipes_and_append) {
    const auto a = in_order("TXT", 800, 100, 0, 4), b = in_order("TXT", 700, 100, 1000, 5);
    std::string cut = join(b);
    cut.resize(cut.size() - 2);   // no line end after the last line
    const std::string marked = join(a) + "\x1a" + "000000|after the marker\r\n";
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string stmts, old;
        bool piped;
    } cases[] = {
        {"unterminated last line", {join(a), cut}, "", "", false},
        {"unterminated first file", {cut, join(a)}, "", "", false},
        {"marker in the first", {marked, join(b)}, "", "", false},
        {"marker in the last", {join(b), marked}, "", "", false},
        {"piped", {join(a), join(b)}, "", "", true},
        {"piped, out of order", {join(displaced(a, 'm')), join(b)}, "", "", true},
        {"append", {join(a), join(b)}, "APPE ", "old line\r\n", false},
        {"append, out of order", {join(a), join(displaced(b, 'e'))}, "APPE ", "old line\r\n", false},
        {"replaced output, out of order", {join(displaced(a, 's')), join(b)}, "", "old line\r\n", false},
        {"a record beyond the CORE", {join(a), std::string(3000, 'k') + "\r\n"}, "CORE(20) ", "", false},
        {"lines longer than one read",
         {join(a), std::string(700000, 'k') + "\r\n" + std::string(900000, 'm') + "\r\n"},
         "CORE(0) ",
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [m, s] = both(c.files, c.stmts, c.old, c.piped);
        EXPECT_EQ(m.code, s.code);
        EXPECT_EQ(m.count, s.count);
        EXPECT_TRUE(m.bytes == s.bytes);
        EXPECT_EQ(m.reports, s.reports);
    }
}
}  // namespace
