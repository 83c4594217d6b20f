// The order of every type over random fields, of equal and of different lengths: it is
// antisymmetric and transitive, and operands that compare equal compare alike with every
// other one. The sort depends on it. Also the record order over random records.
#include <gtest/gtest.h>

#include <random>

#include "helpers.h"

namespace {
using namespace ftype;

// Bytes that make the interesting cases of each type likely: signs, zones, points,
// EBCDIC digits, NaN and zero patterns, short-form marks.
std::vector<std::uint8_t> alphabet(std::uint8_t type) {
    switch (type) {
        case num: return {'0', '1', '9', '-', '+', '.', 'e', ' ', 'n', 'a', 'i', 'f', 0xF1, 0x60, 0x4B, 0x40, 0x05};
        case ip: return {'0', '1', '2', '9', '.', ' ', 'x'};
        case alp: return {'a', 'A', 'b', 'B', '{', '[', 0xE9, 0};
        case sts:
        case t: return {'0', '1', '9', '-', '+', 0};
        case zd:
        case sti:
        case sli: return {'0', '1', '9', 0x71, 0x79, 0xD1, 0x21, 0x41, 0xC1, 0x01, 0x91, 0xF9};
        case pd: return {0x00, 0x01, 0x12, 0x5C, 0x5D, 0x0D, 0x0F, 0x99, 0xDD};
        case e:
        case fl: return {0x00, 0x80, 0xFF, 0x7F, 0x3F, 0xC0, 0x01, 0xF0};
        case mvt: return {0x0F, 0x1F, 0x00, 0x12, 0x99, 0x40, 0x45, 0x80, 0xC0, 0x01, 0x05};
        case dec:
        case hum:
        case hum_f: return {'0', '1', '9', '-', '+', '.', ' ', '\t', 'k', 'K', 'M', 'G', 'Y', 'e', 'x'};
        case gen: return {'0', '1', '9', '-', '+', '.', 'e', 'E', ' ', 'n', 'a', 'i', 'f', 'x', 'p'};
        case mon: return {'J', 'A', 'N', 'a', 'n', 'F', 'E', 'B', 'D', 'C', 'e', ' ', 'x'};
        case ver:
        case ver_d:
        case ver_i:
        case ver_f:
        case ver_df:
        case ver_if: return {'0', '1', '9', '.', '~', 'a', 'B', '-', ' ', 'z', 0x01, 0xE9};
        case lex_d:
        case lex_i:
        case lex_df:
        case lex_if: return {'a', 'A', 'b', 'B', ' ', '\t', '0', '-', 0x01, 0x7F, 0xE9, 0};
        default: return {0x00, 0x01, 0x41, 0x42, 0x7F, 0x80, 0xFE, 0xFF, ' '};
    }
}

std::vector<std::uint32_t> lengths(std::uint8_t type) {
    switch (type) {
        case e:
        case fl: return {4, 4, 8, 8, 0, 3, 6};
        case mvt: return {6, 6, 6, 2, 1, 0, 7};
        default: return {0, 1, 2, 2, 3, 4, 5, 8};
    }
}

std::vector<ct::field> random_fields(std::uint8_t type, std::mt19937& rng, int count) {
    const auto abc = alphabet(type);
    const auto lens = lengths(type);
    std::vector<ct::field> out;
    for (int i = 0; i < count; ++i) {
        std::string s(lens[rng() % lens.size()], '\0');
        for (char& c : s) c = char(rng() % 4 ? abc[rng() % abc.size()] : std::uint8_t(rng()));
        out.emplace_back(s);
    }
    return out;
}
}  // namespace

TEST(Property, EveryTypeIsATotalOrder) {
    std::mt19937 rng(12345);
    for (std::uint8_t type = 0; type < count_; ++type) {
        if (!type_compare[type]) continue;
        ct::reset();
        if (type == alt)
            for (int v = 0; v < 256; ++v) gv.alts_file[9 + v] = std::uint8_t(v % 3 ? v % 7 : 0);
        const auto f = random_fields(type, rng, 64);
        const int n = int(f.size());
        std::vector<int> r(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) r[i * n + j] = ct::compare(type, f[i], f[j]);
        auto as_order = [](int x) { return x == 0 ? 0 : (x == 1 ? 1 : -1); };
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(r[i * n + i], 0) << "type " << int(type) << " field " << i;
            for (int j = 0; j < n; ++j) {
                const int ij = as_order(r[i * n + j]), ji = as_order(r[j * n + i]);
                ASSERT_EQ(ij, -ji) << "antisymmetry, type " << int(type) << " fields " << i << "," << j;
                for (int k = 0; k < n; ++k) {
                    const int jk = as_order(r[j * n + k]), ik = as_order(r[i * n + k]);
                    if (ij <= 0 && jk <= 0) {
                        ASSERT_LE(ik, 0) << "transitivity, type " << int(type) << " " << i << "," << j << "," << k;
                        if (ij == 0 && jk == 0) { ASSERT_EQ(ik, 0) << "equality, type " << int(type); }
                        if (ij < 0 || jk < 0) { ASSERT_LT(ik, 0) << "strictness, type " << int(type); }
                    }
                }
            }
        }
    }
}

// Records with two keys of random types over fields that records may cut short:
// s_compare_records is never 0, antisymmetric and transitive.
TEST(Property, RecordOrderIsTotal) {
    std::mt19937 rng(99);
    const std::uint8_t types[] = {cha, bin, pd, zd, int_, e, num, alp};
    for (int round = 0; round < 12; ++round) {
        ct::reset();
        gv.file_type = file_type::fix;
        gv.keys.count = 2;
        gv.keys.e[0] = {1, std::int32_t(1 + rng() % 4), types[rng() % 8], std::uint8_t(rng() % 2)};
        gv.keys.e[1] = {3, std::int32_t(1 + rng() % 4), types[rng() % 8], std::uint8_t(rng() % 2)};
        s_prepare_keys();
        std::vector<std::vector<std::uint8_t>> data;
        const auto abc = alphabet(gv.keys.e[0].type);
        for (int i = 0; i < 30; ++i) {
            std::vector<std::uint8_t> rec(rng() % 8);
            for (auto& c : rec) c = abc[rng() % abc.size()];
            data.push_back(std::move(rec));
        }
        std::vector<rec_elem> el(data.size());
        for (std::size_t i = 0; i < data.size(); ++i)
            elem_set(el[i], data[i].data(), std::uint32_t(data[i].size()), std::uint32_t(i + 1), false);
        const int n = int(el.size());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const int ij = s_compare_records(&el[i], &el[j]);
                ASSERT_NE(ij, 0);
                if (i == j) continue;
                ASSERT_EQ(ij, -s_compare_records(&el[j], &el[i]));
                for (int k = 0; k < n; ++k) {
                    if (j != k && i != k && ij < 0 && s_compare_records(&el[j], &el[k]) < 0) {
                        ASSERT_LT(s_compare_records(&el[i], &el[k]), 0);
                    }
                }
            }
    }
}

namespace {
// Fields at the edges of the types: empty, blank, signed zeros, not a number, infinite,
// beyond a double's range and precision, the extreme bytes, the MVT short forms.
const std::vector<std::string> boundary_fields = {
    "",
    " ",
    "    ",
    "0",
    "-0",
    "+0",
    "0-",
    "00-",
    "0+",
    "nan",
    "-nan",
    "NaN",
    "inf",
    "-inf",
    "1e400",
    "-1e400",
    "1e-400",
    "0.1",
    "0.10",
    "  12.5",
    "9",
    "1e3",
    "1000",
    "123456789012345678901",
    "123456789012345678902",
    "9007199254740993",
    "9007199254740992",
    "1.2.3.4",
    "10.1.200.7",
    "010.001.200.007",
    "9.1.1.1",
    "1.2.3.4.5",
    "12345.1.1.1",
    "aBc",
    "ABC",
    "abcdefghij",
    "abcdefghik",
    ct::bytes("x:00 00 00 00 00 00 00 00"),
    ct::bytes("x:ff ff ff ff ff ff ff ff"),
    ct::bytes("x:80 00 00 00 00 00 00 00"),
    ct::bytes("x:00 00 00 00 00 00 00 80"),
    ct::bytes("x:00 00 00 80"),
    ct::bytes("x:00 00 c0 7f"),
    ct::bytes("x:00 00 c0 ff"),
    ct::bytes("x:00 00 00 00 00 00 f8 7f"),
    ct::bytes("x:00 00 00 00 00 00 f0 7f"),
    ct::bytes("x:00 00 80 7f"),
    ct::bytes("x:7f ff ff ff ff ff ff ff"),
    ct::bytes("x:0f 05"),
    ct::bytes("x:1f 05"),
    ct::bytes("x:50 00 00 00 00 01"),
    ct::bytes("x:12 34 5d"),
    ct::bytes("x:12 34 5c"),
    ct::bytes("x:00 0d"),
    ct::bytes("x:f1 f2 d3"),
    ct::bytes("x:31 32 73"),
    ct::bytes("x:f1 4b f5"),
    ct::bytes("x:60 f1"),
    ct::bytes("x:71 32 33"),
    ct::bytes("x:41 32 33"),
    std::string(13, '9'),
    std::string(40, '9'),
    "1" + std::string(400, '0'),
    "-1" + std::string(400, '0'),
    "0." + std::string(800, '0') + "1",
    std::string(790, '7') + "1",
    std::string(790, '7') + "2",
    std::string(13, 'z'),
    std::string(13, '\xff'),
    std::string(13, '\0'),
    "255.255.255.255",
    " 1 . 2 . 3 . 4 ",
    "1.2.3.1234",
    // The orders of the sort command: numbers as sort reads them, suffixes, months,
    // versions with leading zeros, tildes and suffixes, the special version strings.
    "0.",
    "-.5",
    ".5",
    "-",
    ".",
    " \t-1",
    "1e308",
    "-1e308",
    "0x1p3",
    "infinity",
    "nan(12)",
    std::string(40, '1'),
    "-" + std::string(40, '1'),
    "0.000000000000000000000000000000000001",
    "1k",
    "1K",
    "1M",
    "1G",
    "1T",
    "1P",
    "1E",
    "1Z",
    "1Y",
    "1R",
    "-1k",
    "-1M",
    "0k",
    "1.5k",
    "1023M",
    "1m",
    "1g",
    "jan",
    "FEB",
    "Mar",
    "apr",
    "May",
    "JUN",
    "jul",
    "AUG",
    "sep",
    "oct",
    "Nov",
    "DECEMBER",
    "  jan",
    "ja",
    "1.2.3",
    "1.02.3",
    "1.2.03",
    "01.2",
    "1.0~rc1",
    "1.0~",
    "1.0",
    "1.0a",
    "~",
    "~~",
    "..",
    ".a",
    ".d20",
    ".d3",
    "a.tar.gz",
    "a.1.tar.gz",
    "hello-8.txt",
    "hello-8.2.txt",
    "x.~1",
    "a 1",
    "a\t1",
};

struct prefix_case {
    std::int32_t pos, len;   // the key: positional, zero-ended (len_to_zero_byte) or delimited (len 0)
    const char* where;
};
}  // namespace

// The normalized prefix of every type that has one, at every kind of key it has one for,
// ascending and descending: where two records' prefixes differ the full comparison orders
// them the same way, and records whose keys compare equal have equal prefixes (and, where
// the prefix is exact, records of equal prefixes have equal keys).
TEST(Property, KeyPrefixOrdersAsTheComparison) {
    std::mt19937 rng(2024);
    const prefix_case places[] = {{1, 1, "width 1"},     {1, 2, "width 2"},   {1, 3, "width 3"},
                                  {1, 4, "width 4"},     {1, 6, "width 6"},   {1, 8, "width 8"},
                                  {1, 9, "width 9"},     {1, 13, "width 13"}, {3, len_to_zero_byte, "zero-ended"},
                                  {2, 0, "delimited #2"}};
    for (std::uint8_t type = 0; type < count_; ++type) {
        for (const prefix_case& at : places)
            for (std::uint8_t order = 0; order < 2; ++order) {
                ct::reset();
                gv.file_type = file_type::fix;
                if (type == alt)
                    for (int v = 0; v < 256; ++v) gv.alts_file[9 + v] = std::uint8_t(v % 3 ? v % 7 : 0);
                gv.keys.count = 1;
                gv.keys.e[0] = {at.pos, at.len, type, order};
                s_prepare_keys();
                if (!s_key_prefix_valid()) continue;
                const bool exact = s_key_prefix_exact();
                // Records holding the field where the key finds it: from position 1 (a
                // record may end inside the key), after two bytes, or as field 2 of a line.
                std::vector<std::string> fields = boundary_fields;
                for (const ct::field& f : random_fields(type, rng, 80)) fields.emplace_back(f.b.begin(), f.b.end());
                std::vector<std::vector<std::uint8_t>> data;
                for (const std::string& f : fields) {
                    std::string r = at.len == 0 ? "k," + f + "\r\n" : at.len == len_to_zero_byte ? "kk" + f : f;
                    data.emplace_back(r.begin(), r.end());
                }
                std::vector<rec_elem> el(data.size());
                for (std::size_t i = 0; i < data.size(); ++i)
                    elem_set(el[i], data[i].data(), std::uint32_t(data[i].size()), std::uint32_t(i + 1), false);
                std::vector<std::uint64_t> w(el.size());
                for (std::size_t i = 0; i < el.size(); ++i) w[i] = s_key_prefix(el[i]);
                for (std::size_t i = 0; i < el.size(); ++i)
                    for (std::size_t j = 0; j < el.size(); ++j) {
                        const field_ref x = s_locate_field(el[i].addr, elem_len(el[i]), at.pos, at.len);
                        const field_ref y = s_locate_field(el[j].addr, elem_len(el[j]), at.pos, at.len);
                        const bool equal_keys = type_compare[type](x.p, x.len, y.p, y.len, x.len > y.len ? x.len : y.len) == 0;
                        const int c = s_compare_records(&el[i], &el[j]);
                        if (w[i] != w[j]) {
                            ASSERT_EQ(c, w[i] < w[j] ? -1 : 1) << "type " << int(type) << " " << at.where << " order "
                                                               << int(order) << " fields " << i << "," << j;
                        }
                        if (equal_keys) {
                            ASSERT_EQ(w[i], w[j]) << "equal keys, type " << int(type) << " " << at.where << " " << i << "," << j;
                        }
                        if (w[i] == w[j] && s_prefix_holds_key(w[i])) {
                            ASSERT_TRUE(equal_keys) << "whole, type " << int(type) << " " << at.where << " " << i << "," << j;
                        }
                        if (exact && w[i] == w[j]) {
                            ASSERT_TRUE(equal_keys) << "exact, type " << int(type) << " " << at.where << " " << i << "," << j;
                        }
                    }
            }
    }
    // Every type with an order has a prefix at one kind of key at least.
    for (std::uint8_t type = 0; type < count_; ++type) {
        if (!type_compare[type]) continue;
        ct::reset();
        gv.keys.count = 1;
        gv.keys.e[0] = {1, 4, type, 0};
        s_prepare_keys();
        EXPECT_TRUE(s_key_prefix_valid()) << "type " << int(type);
    }
}
