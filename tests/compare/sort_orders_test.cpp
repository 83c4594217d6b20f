// The orders of the sort command, one table of small cases each, sorted by a job on
// field 1 of blank-separated lines as "sort -s -k1,1X" sorts them; the expected bytes
// are that program's output (LC_ALL=C). Also the type words and modifiers the parse
// takes and those it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brel32.h"
#include "support/support.h"

namespace {
struct order_case {
    const char* type;       // the type word of the key
    const char* input;
    const char* expected;   // what sort wrote
};

// clang-format off
const order_case cases[] = {
    {"DEC", "10\n9\n-1\n1e2\n+5\n.5\n-0\n0\n 3\n\t2\n1,5\n-.5\nx\n-10\n0.50\n00.5\n-\n123456789012345678901234567890\n123456789012345678901234567891\n",
     "-10\n-1\n-.5\n+5\n-0\n0\nx\n-\n.5\n0.50\n00.5\n1e2\n1,5\n\t2\n 3\n9\n10\n123456789012345678901234567890\n123456789012345678901234567891\n"},
    {"GEN", "1e2\n2e1\nx\n-inf\ninf\n0x10\n 1\n1.5\n-0\n0\nnan\n1e-400\n-1e400\n1.0000000000000000001\n1\n\n",
     "x\n\nnan\n-inf\n-1e400\n-0\n0\n1e-400\n 1\n1\n1.0000000000000000001\n1.5\n0x10\n2e1\n1e2\ninf\n"},
    {"HUM", "1K\n1k\n2\n1M\n-1M\n-1k\n-2\n0\n-0k\n1.5k\n999\n1Y\n1Z\n1x\nk\n1023M\n1G\n1e\n",
     "-1M\n-1k\n-2\n0\n-0k\nk\n1x\n1e\n2\n999\n1K\n1k\n1.5k\n1M\n1023M\n1G\n1Z\n1Y\n"},
    {"HUM-F", "1e\n2\n1k\n1m\n1M\n1g\n-1g\n1y\n",
     "-1g\n2\n1k\n1m\n1M\n1g\n1e\n1y\n"},
    {"MON", "feb\nJANUARY\n ja\n\tdec\nxyz\n\nMar\njan\nJAN\n\x0b""jan\nnov\nDECIMAL\n",
     " ja\nxyz\n\n\x0b""jan\nJANUARY\njan\nJAN\nfeb\nMar\nnov\n\tdec\nDECIMAL\n"},
    {"VER", "1.10\n1.9\n1.2~rc1\n1.2\n01.2\n.d20\n.d3\n.\n..\n\na.txt\na1.txt\na.b.2\n~\n1.2-1\n1.2a\nfoo07.7z\nfoo7a.7z\nhello-8.txt\nhello-8.2.txt\n",
     "\n.\n..\n.d3\n.d20\n~\n1.2~rc1\n1.2\n01.2\n1.2a\n1.2-1\n1.9\n1.10\na.txt\na1.txt\na.b.2\nfoo7a.7z\nfoo07.7z\nhello-8.txt\nhello-8.2.txt\n"},
    {"VER-F", "a2\nA1\nb1\nB0\na.1\n",
     "A1\na2\na.1\nB0\nb1\n"},
    {"VER-D", "a-1\na1\na 2\na.2\na~1\n",
     "a 2\na-1\na1\na~1\na.2\n"},
    {"LEX-D", "a-b\nab\na b\n\x01""a\na\tb\n-\n\nB\n",
     "-\n\nB\na b\n\x01""a\na\tb\na-b\nab\n"},
    {"LEX-I", "a\x01""b\nab\na-b\n\x7f""z\n\t\na b\n",
     "\t\na b\na-b\na\x01""b\nab\n\x7f""z\n"},
    {"LEX-F", "b\nB\na\nA\n_\n[\n",
     "a\nA\nb\nB\n[\n_\n"},
    {"LEX-DF", "a-B\nAb\na b\nA-A\n_\n",
     "_\na b\nA-A\na-B\nAb\n"},
    {"LEX-IF", "a\x01""B\nAb\naa\nAA\x7f""\n",
     "aa\nAA\x7f""\na\x01""B\nAb\n"},
};
// clang-format on
}  // namespace

TEST(SortOrders, EachOrderSortsAsTheSortProgram) {
    t::temp_dir dir;
    for (const order_case& c : cases) {
        t::write_file(dir / "in.txt", c.input);
        const std::string ctl = std::string("FILE(GP,(10),()) DELI(BLANK) SORT(#1,") + c.type + ",A)";
        ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", ctl), 0u) << ctl;
        EXPECT_EQ(t::read_file(dir / "out.txt"), c.expected) << ctl;
    }
}

// Descending keys give the ascending order turned round, equal keys in input order.
TEST(SortOrders, DescendingKeepsEqualKeysInInputOrder) {
    t::temp_dir dir;
    t::write_file(dir / "in.txt", "1k b\n2 a\n1K c\n-1M d\n0 e\n-0 f\n");
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "FILE(GP,(10),()) DELI(BLANK) SORT(#1,HUM,D)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out.txt"), "1k b\n1K c\n2 a\n0 e\n-0 f\n-1M d\n");
}

TEST(SortOrders, TypeWordsAndModifiers) {
    struct word_case {
        const char* type;
        std::uint32_t code;
    };
    const word_case words[] = {
        {"LEX", 0},
        {"DEC", 0},
        {"GEN", 0},
        {"HUM", 0},
        {"MON", 0},
        {"VER", 0},
        {"VERSION", 0},
        {"ver-df", 0},
        {"LEX-DIF", 0},
        {"LEX-FD", 0},
        {"MON-F", 0},
        {"GEN-F", 0},
        {"HUM-F", 0},
        {"DEC-F", 0},
        {"VER-I", 0},
        {"CHA-D", 0},     // an older type ignores what follows its letters, as it always has
        {"DEC-D", BREL32_TYPE_MODIFIERS_INCOMPATIBLE},
        {"GEN-I", BREL32_TYPE_MODIFIERS_INCOMPATIBLE},
        {"HUM-DF", BREL32_TYPE_MODIFIERS_INCOMPATIBLE},
        {"MON-I", BREL32_TYPE_MODIFIERS_INCOMPATIBLE},
        {"LEX-X", BREL32_TYPE_MODIFIER_BAD},
        {"VER-", BREL32_TYPE_MODIFIER_BAD},
        {"VER-N", BREL32_TYPE_MODIFIER_BAD},
        {"LE", BREL32_FIELD_TYPE_BAD},
        {"DE-F", BREL32_FIELD_TYPE_BAD},
    };
    for (const word_case& w : words) {
        const std::string key = std::string("SORT(1,5,") + w.type + ",A)";
        EXPECT_EQ(std::uint32_t(brel32_check_statements(key.c_str(), std::int32_t(key.size()))), w.code) << key;
        const std::string cond = std::string("INCL(1,5,") + w.type + ",EQ,\"1\")";
        EXPECT_EQ(std::uint32_t(brel32_check_statements(cond.c_str(), std::int32_t(cond.size()))), w.code) << cond;
    }
}

// A condition compares the literal's text by the type's order.
TEST(SortOrders, ConditionsCompareLiteralsInTheOrder) {
    t::temp_dir dir;
    t::write_file(dir / "in.txt", "2k\n1500\n3M\n-1G\nk\n");
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "FILE(GP,(10),()) INCL(1,10,HUM,GT,\"1k\")"), 0u);
    EXPECT_EQ(t::read_file(dir / "out.txt"), "2k\n3M\n");
    t::write_file(dir / "in.txt", "1.10\n1.9\n1.2\n");
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "FILE(GP,(10),()) INCL(1,10,VER,GE,\"1.9\")"), 0u);
    EXPECT_EQ(t::read_file(dir / "out.txt"), "1.10\n1.9\n");
    t::write_file(dir / "in.txt", "1e3\n999\n-inf\nx\n");
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "FILE(GP,(10),()) OMIT(1,10,GEN,LT,\"1000\")"), 0u);
    EXPECT_EQ(t::read_file(dir / "out.txt"), "1e3\n");
}

// A SPAN key is located wherever a key is: KEYO writes its bytes after the record
// number, SUM groups the records of equal spans, a compiled key list compares them.
TEST(SortOrders, SpanKeysInKeyoSumAndKeyLists) {
    t::temp_dir dir;
    t::write_file(dir / "in.txt", "b  20 x\na 5 y\n");
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "FILE(GP,(10),()) SORT(SPAN(2,2),DEC,A) KEYO"), 0u);
    EXPECT_EQ(t::read_file(dir / "out.txt"), std::string("\x02\0\0\0 5\x01\0\0\0  20", 14));
    t::write_file(dir / "in.txt", "k 01\nj 02\nk 03\n");
    ASSERT_EQ(t::run(dir / "in.txt", dir / "out.txt", "FILE(GP,(10),()) SORT(SPAN(1,1),LEX,A) SUM(3,2,NUM)"), 0u);
    EXPECT_EQ(t::read_file(dir / "out.txt"), "j 02\nk  4\n");   // the total right-aligned
    std::uint32_t code = 1;
    const char* ctl = "DELI(58,NOQUOTE) SORT(SPAN(2.2b,2),HUM,D)";
    brel32_keys* k = brel32_keys_new(ctl, std::int32_t(std::strlen(ctl)), &code);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_LT(brel32_keys_compare(k, "a: x2k", 6, "b: y9", 5), 0);   // 2k first, descending
    EXPECT_EQ(brel32_keys_compare(k, "a:\"1M", 5, "b: z1M", 6), 0);   // a quote is a byte like any other
    brel32_keys_free(k);
}
