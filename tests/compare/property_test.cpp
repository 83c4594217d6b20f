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
        case sts: case t: return {'0', '1', '9', '-', '+', 0};
        case zd: case sti: case sli:
            return {'0', '1', '9', 0x71, 0x79, 0xD1, 0x21, 0x41, 0xC1, 0x01, 0x91, 0xF9};
        case pd: return {0x00, 0x01, 0x12, 0x5C, 0x5D, 0x0D, 0x0F, 0x99, 0xDD};
        case e: case fl: return {0x00, 0x80, 0xFF, 0x7F, 0x3F, 0xC0, 0x01, 0xF0};
        case mvt: return {0x0F, 0x1F, 0x00, 0x12, 0x99, 0x40, 0x45, 0x80, 0xC0, 0x01, 0x05};
        default: return {0x00, 0x01, 0x41, 0x42, 0x7F, 0x80, 0xFE, 0xFF, ' '};
    }
}

std::vector<std::uint32_t> lengths(std::uint8_t type) {
    switch (type) {
        case e: case fl: return {4, 4, 8, 8, 0, 3, 6};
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
                        if (ij == 0 && jk == 0) {
                            ASSERT_EQ(ik, 0) << "equality, type " << int(type);
                        }
                        if (ij < 0 || jk < 0) {
                            ASSERT_LT(ik, 0) << "strictness, type " << int(type);
                        }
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
