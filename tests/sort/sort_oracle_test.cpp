// The orders, keys and options of the sort command against the sort program of the
// machine (LC_ALL=C sort): random lines and random option sets, each set translated
// into control statements as a host would, run through S_1MAINS and compared byte for
// byte. BREL32_SORT_ORACLE_ROUNDS sets the number of option sets (a long run); a
// failing set is printed as the sort command and the control text that show it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brel32.h"
#include "support/support.h"

namespace {
constexpr const char* sort_program = "/usr/bin/sort";

// --- random lines ---
struct gen {
    t::xorshift r;
    std::uint64_t below(std::uint64_t n) { return r() % n; }
    bool chance(int percent) { return int(below(100)) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&a)[N]) {
        return a[below(N)];
    }
};

const char* const words[] = {
    "0",
    "-0",
    "00",
    "0.",
    "-.5",
    ".5",
    "1",
    "-1",
    "12",
    "012",
    "1.50",
    "1.5",
    "+5",
    "-",
    ".",
    "1e2",
    "2e1",
    "1E-3",
    "1e308",
    "1e-400",
    "-1e400",
    "inf",
    "-inf",
    "nan",
    "-nan",
    "NaN",
    "0x1A",
    "1k",
    "1K",
    "2M",
    "-3G",
    "1.5T",
    "0k",
    "-0M",
    "9P",
    "1E",
    "2Z",
    "1Y",
    "1R",
    "1x",
    "k",
    "jan",
    "FEB",
    "Mar",
    "apr",
    "MAYDAY",
    "jun",
    "JuL",
    "aug",
    "sep",
    "OCT",
    "nov",
    "dec",
    "ja",
    "janu",
    "1.2.3",
    "1.10",
    "1.9",
    "v1.0~rc1",
    "1.0~",
    "1.0",
    "a.txt",
    "a1.txt",
    "a.b2",
    ".",
    "..",
    ".hidden",
    "~",
    "x~y",
    "abc",
    "ABC",
    "Abc",
    "a-b",
    "a_b",
    "a,b",
    "a:b",
    "zz",
    "\x01x",
    "\x7f",
    "caf\xc3\xa9",
    "\xff",
    "12345678901234567890123456789012345678901",
    "-99999999999999999999999999999999999999999",
    "3.14159265358979323846264338327950288",
    "0000000000000000000001",
};

// Sort orders NaNs of equal value by bytes of the long double that include its padding
// (its manual: "a consistent but machine-dependent order"), so equal NaNs are equal
// only where the padding happens to agree: rounds with a GEN key leave NaNs out.
bool is_nan_word(const std::string& w) { return w.find("nan") != std::string::npos || w.find("NaN") != std::string::npos; }

std::string random_word(gen& g, bool no_nan) {
    for (;;) {
        const std::string w = g.pick(words);
        if (!no_nan || !is_nan_word(w)) return w;
    }
}

std::string random_line(gen& g, bool no_nan) {
    std::string line;
    if (g.chance(10)) line += g.chance(50) ? " " : "\t";
    const int fields = int(g.below(6));
    for (int f = 0; f < fields; ++f) {
        if (f) {
            switch (g.below(7)) {
                case 0: line += "  "; break;
                case 1: line += "\t"; break;
                case 2: line += ":"; break;
                case 3: line += ","; break;
                case 4: line += " \t"; break;
                default: line += " "; break;
            }
        }
        if (g.chance(8)) continue;   // an empty field
        line += random_word(g, no_nan);
        if (g.chance(15)) line += random_word(g, no_nan);
    }
    if (g.chance(5)) line += " ";
    return line;
}

std::string random_input(gen& g, int lines, bool no_nan) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        s += random_line(g, no_nan);
        if (g.chance(10) && i) s += s.substr(0, s.size() > 20 ? 20 : s.size());   // near-duplicates
        s += "\n";
    }
    if (g.chance(30) && !s.empty()) s.pop_back();   // no final line end
    return s;
}

// --- random option sets ---
// One key as sort has it: -kF1[.C1][b][,F2[.C2][b]] with its ordering letters, given
// after the start or after the end.
struct key_opts {
    int f1 = 1, c1 = 0;    // c1 0: not given
    bool b1 = false;
    bool has_end = false;
    int f2 = 1, c2 = -1;   // c2 -1: not given
    bool b2 = false;
    std::string letters;   // of d f g h i M n V r
    bool letters_at_end = false;
    bool whole_field = false;   // written as #F where it is one whole field
    bool own() const { return b1 || b2 || !letters.empty(); }
};

struct option_set {
    std::vector<key_opts> keys;
    std::string global;    // global ordering letters
    bool global_b = false;
    char sep = 0;          // -t, 0 none
    bool stable = true;    // -s: no last-resort comparison
    bool unique = false;   // -u: the first of each run of equal keys
    bool deli_blank = false;
    bool general() const {
        bool g = global.find('g') != std::string::npos;
        for (const key_opts& k : keys) g = g || k.letters.find('g') != std::string::npos;
        return g;
    }
};

// An order letter of sort and the modifiers it may take there.
std::string random_letters(gen& g) {
    static const char* const orders[] = {"", "", "n", "g", "h", "M", "V"};
    std::string s = g.pick(orders);
    const bool text = s.empty() || s == "V";
    if (text && g.chance(25)) s += g.chance(50) ? "d" : "i";
    if (text && g.chance(10)) s += "di";
    if (g.chance(25)) s += "f";
    if (g.chance(30)) s += "r";
    return s;
}

option_set random_options(gen& g) {
    option_set o;
    const int keys = 1 + int(g.below(3));
    for (int k = 0; k < keys; ++k) {
        key_opts key;
        key.f1 = 1 + int(g.below(4));
        if (g.chance(30)) key.c1 = 1 + int(g.below(5));
        key.b1 = g.chance(15);
        key.has_end = g.chance(75);
        if (key.has_end) {
            key.f2 = g.chance(60) ? key.f1 : 1 + int(g.below(4));
            if (g.chance(30)) key.c2 = int(g.below(5));
            key.b2 = g.chance(15);
        }
        if (g.chance(60)) key.letters = random_letters(g);
        key.letters_at_end = key.has_end && g.chance(30);
        key.whole_field = key.has_end && key.f1 == key.f2 && key.c1 == 0 && key.c2 <= 0 && !key.b1 && g.chance(50);
        o.keys.push_back(key);
    }
    if (g.chance(40)) o.global = random_letters(g);
    o.global_b = g.chance(15);
    if (g.chance(40)) o.sep = g.pick({':', ',', ' ', '\t'});
    o.deli_blank = g.chance(50);
    o.stable = g.chance(40);
    o.unique = g.chance(25);
    return o;
}

std::string position(int f, int c, bool b) {
    std::string s = std::to_string(f);
    if (c >= 0) s += "." + std::to_string(c);
    return b ? s + "b" : s;
}

std::string sort_command(const option_set& o, const std::string& file) {
    std::string c = "LC_ALL=C " + std::string(sort_program) + (o.stable ? " -s" : "") + (o.unique ? " -u" : "");
    if (!o.global.empty() || o.global_b) c += " -" + o.global + (o.global_b ? "b" : "");
    if (o.sep == '\t') c += " -t \"$(printf '\\t')\"";
    else if (o.sep) c += std::string(" -t '") + o.sep + "'";
    for (const key_opts& k : o.keys) {
        c += " -k" + position(k.f1, k.c1 ? k.c1 : -1, k.b1) + (k.letters_at_end ? "" : k.letters);
        if (k.has_end) c += "," + position(k.f2, k.c2, k.b2) + (k.letters_at_end ? k.letters : "");
    }
    return c + " " + file;
}

// The control text: a key with no ordering option of its own (b included) takes the
// global ones, the global b at both ends; without -s or -u the last resort orders equal
// keys by the whole lines, in reverse under a global r; -u keeps the first of equal keys.
std::string control_text(const option_set& o) {
    std::string c = "FILE(GP,(10),())";
    if (o.unique) c += " DUPK(B100000)";
    else if (!o.stable) c += o.global.find('r') != std::string::npos ? " TIEB(D)" : " TIEB";
    if (o.sep) c += " DELI(" + std::to_string(int(std::uint8_t(o.sep))) + ",NOQUOTE)";
    else if (o.deli_blank) c += " DELI(BLANK)";
    c += " SORT(";
    bool first = true;
    for (const key_opts& k : o.keys) {
        const std::string& l = k.own() ? k.letters : o.global;
        const bool b1 = k.own() ? k.b1 : o.global_b, b2 = k.own() ? k.b2 : o.global_b;
        auto has = [&](char x) { return l.find(x) != std::string::npos; };
        std::string type = has('n') ? "DEC" : has('g') ? "GEN" : has('h') ? "HUM" : has('M') ? "MON" : has('V') ? "VER" : "LEX";
        std::string mods;
        if (has('d')) mods += 'D';
        if (has('i')) mods += 'I';
        if (has('f')) mods += 'F';
        if (!mods.empty()) type += "-" + mods;
        std::string field;
        if (k.whole_field && !b1 && !b2 && (o.sep || o.deli_blank)) {
            field = "#" + std::to_string(k.f1);
        } else {
            field = "SPAN(" + position(k.f1, k.c1 ? k.c1 : -1, b1);
            if (k.has_end) field += "," + position(k.f2, k.c2, b2);
            field += ")";
        }
        c += (first ? "" : ",") + field + "," + type + "," + (has('r') ? "D" : "A");
        first = false;
    }
    return c + ")";
}

// Shell quoting of a word, for the command lines shown.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int rounds() {
    const char* e = std::getenv("BREL32_SORT_ORACLE_ROUNDS");
    return e && std::atoi(e) > 0 ? std::atoi(e) : 150;
}

// Runs one option set over the data through sort and through a job (its control text
// after the statements in front); false, with the failure reported, when they differ.
bool same_as_sort(const t::temp_dir& dir, const option_set& o, const std::string& data, const std::string& front, int round) {
    const std::string in = dir / "in.txt", want = dir / "want.txt", got = dir / "got.txt";
    t::write_file(in, data);
    const std::string cmd = sort_command(o, quoted(in)) + " > " + quoted(want);
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "the sort program failed: " << cmd;
        return false;
    }
    const std::string ctl = front + control_text(o);
    std::int32_t count = 0, result = 0;
    const std::uint32_t code = S_1MAINS(in.c_str(), got.c_str(), ctl.c_str(), &count, &result);
    const std::string expected = t::read_file(want), output = t::read_file(got);
    if (code == 0 && output == expected) return true;
    const std::string kept = dir.path + "_kept" + std::to_string(round);
    t::write_file(kept, data);
    ADD_FAILURE() << "round " << round << ": result " << code << "\n  sort: " << sort_command(o, "in.txt")
                  << "\n  control: " << ctl << "\n  input kept in " << kept
                  << (data.size() < 4000 ? "\n  input:\n" + data + "\n  sort wrote:\n" + expected + "\n  the job wrote:\n" + output
                                         : std::string());
    return false;
}
}  // namespace

TEST(SortOracle, RandomKeysMatchTheSortProgram) {
    t::temp_dir dir;
    gen g{{0x9E3779B97F4A7C15ull}};
    int failures = 0;
    for (int round = 0, n = rounds(); round < n && failures < 3; ++round) {
        const option_set o = random_options(g);
        const std::string data = random_input(g, 5 + int(g.below(60)), o.general());
        if (!same_as_sort(dir, o, data, "", round)) ++failures;
    }
}

// Inputs larger than memory: runs in work files merged back, on one thread and on
// several, give sort's order too.
TEST(SortOracle, WorkFilesAndThreadsGiveTheSameOrder) {
    t::temp_dir dir;
    gen g{{0xD1B54A32D192ED03ull}};
    const std::string work = "WORK(" + dir.path + "/) CORE(80) ";
    for (int round = 0; round < 6; ++round) {
        const option_set o = random_options(g);
        const std::string data = random_input(g, 12000, o.general());
        for (const char* threads : {"THREADS(1) ", "THREADS(4) "})
            ASSERT_TRUE(same_as_sort(dir, o, data, work + threads, round)) << threads;
    }
}

// The last resort, unique keys and input order with many equal keys: a batch, runs
// merged back on one thread and on several, and a merge of ready files all give
// sort's order.
TEST(SortOracle, LastResortAndUniqueTheSameInBatchAndMerge) {
    t::temp_dir dir;
    gen g{{77}};
    std::string a, b;
    for (int i = 0; i < 15000; ++i) {
        std::string line = std::to_string(g.below(40)) + " " + g.pick(words) + (g.chance(50) ? " x" : "");
        (i % 2 ? a : b) += line + "\n";
    }
    t::write_file(dir / "a.txt", a);
    t::write_file(dir / "b.txt", b);
    const std::string both = quoted(dir / "a.txt") + " " + quoted(dir / "b.txt");
    // A key's own r reverses the key; the global -r reverses the last resort of a key
    // that has its own options.
    const struct {
        const char* sort_opts;
        const char* keys;
    } variants[] = {{"-k1,1n", "(SPAN(1,1),DEC,A) TIEB"},
                    {"-k1,1nr", "(SPAN(1,1),DEC,D) TIEB"},
                    {"-r -k1,1n", "(SPAN(1,1),DEC,A) TIEB(D)"},
                    {"-u -k1,1n", "(SPAN(1,1),DEC,A) DUPK(B1000)"},
                    {"-u -k1,1nr", "(SPAN(1,1),DEC,D) DUPK(B1000)"},
                    // Equal prefixes that hold the key: input order, and (no word is a
                    // month) one group of equal keys ordered by the last resort.
                    {"-s -k1,1n", "(SPAN(1,1),DEC,A)"},
                    {"-k2,2M", "(SPAN(2,2),MON,A) TIEB"}};
    for (const auto& v : variants) {
        const std::string sorted = dir / "sorted.txt";
        const std::string cmd = std::string("LC_ALL=C ") + sort_program + " " + v.sort_opts + " " + both + " > " + quoted(sorted);
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string want = t::read_file(sorted);
        const std::string ins = dir / "a.txt" + "," + dir / "b.txt";
        for (const char* front : {"", "CORE(80) THREADS(1) ", "CORE(80) THREADS(4) "}) {
            const std::string ctl = "FILE(GP,(10),()) WORK(" + dir.path + "/) " + front + "SORT" + v.keys;
            ASSERT_EQ(S_1MAINS(ins.c_str(), (dir / "out.txt").c_str(), ctl.c_str(), nullptr, nullptr), 0u) << ctl;
            EXPECT_TRUE(t::read_file(dir / "out.txt") == want) << ctl;
        }
        // Each file sorted on its own, then merged as ready files.
        for (const char* f : {"a.txt", "b.txt"}) {
            const std::string one = std::string("LC_ALL=C ") + sort_program + " " + v.sort_opts + " " + quoted(dir / f) + " -o " +
                                    quoted(dir / (std::string("s") + f));
            ASSERT_EQ(std::system(one.c_str()), 0);
        }
        const std::string ready = dir / "sa.txt" + "," + dir / "sb.txt";
        const std::string merge = std::string("FILE(GP,(10),()) MERG") + v.keys;
        ASSERT_EQ(S_1MAINS(ready.c_str(), (dir / "out.txt").c_str(), merge.c_str(), nullptr, nullptr), 0u);
        EXPECT_TRUE(t::read_file(dir / "out.txt") == want) << merge;
    }
}
