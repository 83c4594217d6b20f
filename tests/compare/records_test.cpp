// s_compare_records: keys in order with their own order, ties by the sequence number
// (unsigned), field positions per file type, cut and delimited keys, and the fast
// paths checked against a plain walk over the keys.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "helpers.h"

namespace {
using namespace ftype;
using namespace std::string_literals;

// Records in blocks of exactly their length, with their elements.
struct recs {
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<rec_elem> e;
    void add(const std::string& r, std::uint32_t seq) {
        data.emplace_back(r.begin(), r.end());
        rec_elem x{};
        elem_set(x, data.back().data(), std::uint32_t(r.size()), seq, false);
        e.push_back(x);
    }
    void fix() {   // the addresses once no more records move
        for (std::size_t i = 0; i < e.size(); ++i) e[i].addr = data[i].data();
    }
};

void keys(std::initializer_list<key_desc> k) {
    gv.keys.count = 0;
    for (const key_desc& d : k) gv.keys.e[gv.keys.count++] = d;
    s_prepare_keys();
}

int order(const std::string& a, std::uint32_t sa, const std::string& b, std::uint32_t sb) {
    recs r;
    r.add(a, sa);
    r.add(b, sb);
    r.fix();
    return s_compare_records(&r.e[0], &r.e[1]);
}

// The order written out plainly: every key located with s_locate_field and compared at
// the larger length of its two fields.
int reference(const rec_elem& a, const rec_elem& b) {
    for (std::uint32_t k = 0; k < gv.keys.count; ++k) {
        const key_desc& d = gv.keys.e[k];
        const field_ref x = s_locate_field(a.addr, elem_len(a), d.pos, d.len);
        const field_ref y = s_locate_field(b.addr, elem_len(b), d.pos, d.len);
        if (!type_compare[d.type]) continue;
        const int r = type_compare[d.type](x.p, x.len, y.p, y.len, x.len > y.len ? x.len : y.len);
        if (r) return (r == 1) == (d.order == 0) ? 1 : -1;
    }
    return a.seq < b.seq ? -1 : 1;
}
}  // namespace

TEST(Records, OneKeyBothOrders) {
    ct::reset();
    keys({{1, 1, cha, 0}});
    EXPECT_EQ(order("B\r\n", 1, "A\r\n", 2), 1);
    EXPECT_EQ(order("A\r\n", 2, "B\r\n", 1), -1);
    keys({{1, 1, cha, 1}});
    EXPECT_EQ(order("B\r\n", 1, "A\r\n", 2), -1);
}

TEST(Records, EqualKeysKeepInputOrder) {
    ct::reset();
    for (std::uint8_t o : {0, 1}) {
        keys({{1, 3, cha, o}});
        EXPECT_EQ(order("ABC1", 5, "ABC2", 6), -1);
        EXPECT_EQ(order("ABC1", 6, "ABC2", 5), 1);
        // Sequence numbers are unsigned: past 2^31 they still follow the smaller ones.
        EXPECT_EQ(order("ABC", 0x80000001u, "ABC", 1), 1);
        EXPECT_EQ(order("ABC", 1, "ABC", 0xFFFFFFFFu), -1);
    }
    recs r;
    r.add("X", 7);
    r.fix();
    EXPECT_NE(s_compare_records(&r.e[0], &r.e[0]), 0);   // never 0, not even for itself
}

TEST(Records, SecondKeyDecidesWithItsOwnOrder) {
    ct::reset();
    gv.file_type = file_type::fix;
    keys({{1, 2, cha, 0}, {3, 2, bin, 1}});
    EXPECT_EQ(order("AA\x01\x00"s, 1, "AA\x02\x00"s, 2), 1);
    EXPECT_EQ(order("AB\x01\x00"s, 1, "AA\x02\x00"s, 2), 1);
    // Adjacent keys of one order form one span; its result is still key by key.
    keys({{1, 2, cha, 0}, {3, 2, bin, 0}, {5, 1, cha, 1}});
    EXPECT_EQ(order("AA\x01\x00Z"s, 1, "AA\x01\x00Y"s, 2), -1);
    EXPECT_EQ(order("AA\x01\x01Z"s, 1, "AA\x01\x00Y"s, 2), 1);
}

TEST(Records, PositionsByFileType) {
    ct::reset();
    gv.file_type = file_type::fix;   // FIX: position 1 is the first byte
    keys({{1, 1, cha, 0}});
    EXPECT_EQ(order("AZ", 1, "BA", 2), -1);
    gv.file_type = file_type::vs;   // VS: position 1 follows the 2-byte length
    keys({{1, 1, cha, 0}});
    EXPECT_EQ(order("\x00\x03Z"s, 1,
                    "\x00\x03"
                    "A"s,
                    2),
              1);
    gv.file_type = file_type::cvs;   // CVS: the record header width is read at every comparison
    keys({{1, 1, cha, 0}});
    gv.len_width = 4;
    EXPECT_EQ(order("\x00\x00\x00\x01Z"s, 1,
                    "\x00\x00\x00\x01"
                    "A"s,
                    2),
              1);
}

TEST(Records, CutAndDelimitedKeys) {
    ct::reset();
    gv.file_type = file_type::fix;
    keys({{1, 5, cha, 0}});
    // A record shorter than the key's end: the key is cut and compares as shorter.
    EXPECT_EQ(order("AB", 1, "ABCDEFG", 2), -1);
    EXPECT_EQ(order("ABCDEFG", 1, "AB", 2), 1);
    EXPECT_EQ(order("ABD", 2, "ABCDEFG", 1), 1);
    gv.file_type = file_type::txt;
    keys({{2, 0, cha, 0}});
    EXPECT_EQ(order("a,\"b,c\",d\r\n", 1, "a,b,d\r\n", 2), 1);   // "b,c" after "b"
}

TEST(Records, DelimitedFourthField) {
    ct::reset();
    keys({{4, 0, cha, 0}});
    // Field 4 is missing in the first record: empty, so it sorts first.
    EXPECT_EQ(order("a,\"b,c\",d\r\n", 2, "a,b,c,e\r\n", 1), -1);
    keys({{3, 0, cha, 0}});
    EXPECT_EQ(order("a,\"b,c\",d\r\n", 1, "x,y,d\r\n", 2), -1);   // both "d": input order
}

TEST(Records, KeyWithoutOrderNeverDecides) {
    ct::reset();
    keys({{1, 2, sp, 0}, {3, 1, cha, 0}});
    EXPECT_EQ(order("ZZA", 1, "AAB", 2), -1);
    EXPECT_EQ(order("AAB", 1, "ZZA", 2), 1);
}

TEST(Records, PreparedAgainAfterTheKeysChange) {
    ct::reset();
    keys({{1, 1, cha, 0}});
    EXPECT_EQ(order("AB", 1, "BA", 2), -1);
    keys({{2, 1, cha, 0}});
    EXPECT_EQ(order("AB", 1, "BA", 2), 1);
    // A fresh job clears the flag; the first comparison prepares by itself.
    ct::reset();
    gv.keys.count = 1;
    gv.keys.e[0] = {2, 1, cha, 1};
    EXPECT_EQ(order("AB", 1, "BA", 2), -1);
}

// Random records, some shorter than their keys, against the plain walk, for the key
// lists that take the fast paths and for mixed ones.
TEST(Records, FastPathsAgreeWithThePlainWalk) {
    std::mt19937 rng(7);
    const std::vector<std::vector<key_desc>> lists = {
        {{1, 10, cha, 0}},
        {{3, 4, bin, 1}},
        {{1, 4, cha, 0}, {5, 4, bin, 0}},
        {{1, 4, cha, 0}, {5, 4, bin, 1}, {9, 2, su, 1}},
        {{2, 3, cha, 0}, {5, 2, pd, 0}, {1, 1, int_, 1}},
        {{1, len_to_zero_byte, cha, 0}, {2, 40, cha, 0}},
        {{2, 0, cha, 1}, {1, 2, bin, 0}},
    };
    for (const auto& list : lists) {
        ct::reset();
        gv.file_type = file_type::fix;
        gv.keys.count = 0;
        for (const key_desc& d : list) gv.keys.e[gv.keys.count++] = d;
        s_prepare_keys();
        recs r;
        for (std::uint32_t i = 0; i < 60; ++i) {
            std::string s(rng() % 14, '\0');
            for (char& c : s) c = "AB,\0\x01\x7f\x80\xff"[rng() % 8];
            r.add(s, i + 1);
        }
        r.fix();
        for (const rec_elem& a : r.e)
            for (const rec_elem& b : r.e) ASSERT_EQ(s_compare_records(&a, &b), reference(a, b));
    }
}

// Where two prefixes differ they order as the full comparison does; the lists without a
// valid prefix (a fixed-width type without a fixed width, a type without an order) say so.
TEST(Records, KeyPrefixAgreesWithTheOrder) {
    std::mt19937 rng(3);
    const std::vector<key_desc> firsts = {
        {1, 10, cha, 0}, {2, 3, cha, 1},  {1, len_to_zero_byte, cha, 0},
        {2, 0, su, 0},   {1, 12, alp, 1}, {1, 4, bin, 0},
        {2, 11, bin, 1}, {1, 3, fi, 0},   {1, 9, fi, 1},
        {1, 2, w, 0},    {2, 8, w, 1},    {1, 3, int_, 0},
        {1, 8, int_, 1},
    };
    for (const key_desc& k : firsts) {
        ct::reset();
        gv.file_type = file_type::fix;
        keys({k, {1, 1, cha, 0}});
        ASSERT_TRUE(s_key_prefix_valid()) << int(k.type);
        recs r;
        for (std::uint32_t i = 0; i < 80; ++i) {
            std::string s(rng() % 14, '\0');
            for (char& c : s) c = "aAB,\0\x01\x7f\x80\xff"[rng() % 9];
            r.add(s, i + 1);
        }
        r.fix();
        for (const rec_elem& a : r.e)
            for (const rec_elem& b : r.e) {
                const std::uint64_t pa = s_key_prefix(a), pb = s_key_prefix(b);
                if (pa != pb) { ASSERT_EQ(s_compare_records(&a, &b), pa < pb ? -1 : 1) << "type " << int(k.type); }
            }
    }
    ct::reset();
    for (const key_desc& k : std::vector<key_desc>{
             {1, len_to_zero_byte, pd, 0}, {2, 0, zd, 0}, {1, 0, bin, 0}, {3, 0, w, 0}, {1, len_to_zero_byte, sts, 0}, {1, 4, sp, 0}}) {
        keys({k});
        EXPECT_FALSE(s_key_prefix_valid()) << int(k.type);
    }
}
