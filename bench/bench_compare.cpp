// Cost of the record comparison: comparisons per second for a 10-byte CHA key, a 4-byte
// BIN key, a 6-byte PD key and a three-key mix, and a sort of one million elements by a
// 10-byte CHA key through s_compare_records against the same sort with a bare memcmp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "job/job_state.h"
#include "compare/compare.h"

namespace {
constexpr std::uint32_t rec_len = 32;

// FIX records of 32 bytes: bytes 1-10 a CHA key, 11-14 a BIN key, 15-20 a PD key.
struct data_set {
    std::vector<std::uint8_t> bytes;
    std::vector<rec_elem> elems;
    data_set(std::size_t count, unsigned cha_values) : bytes(count * rec_len), elems(count) {
        std::mt19937_64 rng(42);
        const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::vector<std::string> few;
        for (unsigned i = 0; i < cha_values; ++i) {
            std::string s(10, ' ');
            for (char& c : s) c = abc[rng() % 62];
            few.push_back(s);
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* r = bytes.data() + i * rec_len;
            if (cha_values) {
                std::memcpy(r, few[rng() % cha_values].data(), 10);
            } else {
                for (int k = 0; k < 10; ++k) r[k] = std::uint8_t(abc[rng() % 62]);
            }
            const std::uint32_t bin = cha_values ? std::uint32_t(rng() % 256) : std::uint32_t(rng());
            for (int k = 0; k < 4; ++k) r[10 + k] = std::uint8_t(bin >> (24 - 8 * k));
            for (int k = 0; k < 5; ++k) r[14 + k] = std::uint8_t((rng() % 10) << 4 | rng() % 10);
            r[19] = std::uint8_t((rng() % 10) << 4 | (rng() % 2 ? 0xC : 0xD));
            for (std::uint32_t k = 20; k < rec_len - 2; ++k) r[k] = 'x';
            r[rec_len - 2] = '\r';
            r[rec_len - 1] = '\n';
            elem_set(elems[i], r, rec_len, std::uint32_t(i + 1), false);
        }
    }
};

void job(std::initializer_list<key_desc> keys) {
    gv = job_state{};
    gv.file_type = 0;   // FIX
    for (const key_desc& k : keys) gv.keys.e[gv.keys.count++] = k;
    s_prepare_keys();
}

// Comparisons of random pairs among 4096 records (they stay in the cache, so the
// figure is the comparison's own cost).
void compare_pairs(benchmark::State& state, const data_set& d) {
    std::mt19937 rng(1);
    std::vector<std::uint32_t> idx(1 << 14);
    for (auto& i : idx) i = rng() % d.elems.size();
    std::size_t k = 0;
    int sink = 0;
    for (auto _ : state) {
        sink += s_compare_records(&d.elems[idx[k]], &d.elems[idx[k + 1]]);
        k = (k + 2) & (idx.size() - 2);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["cmp/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CompareCha10(benchmark::State& state) {
    const data_set d(4096, 0);
    job({{1, 10, ftype::cha, 0}});
    compare_pairs(state, d);
}
BENCHMARK(BM_CompareCha10);

void BM_CompareBin4(benchmark::State& state) {
    const data_set d(4096, 0);
    job({{11, 4, ftype::bin, 0}});
    compare_pairs(state, d);
}
BENCHMARK(BM_CompareBin4);

void BM_ComparePd6(benchmark::State& state) {
    const data_set d(4096, 0);
    job({{15, 6, ftype::pd, 0}});
    compare_pairs(state, d);
}
BENCHMARK(BM_ComparePd6);

// CHA of 16 values, then BIN of 256 values descending, then PD: most pairs reach the
// second key and many the third.
void BM_CompareMix3(benchmark::State& state) {
    const data_set d(4096, 16);
    job({{1, 10, ftype::cha, 0}, {11, 4, ftype::bin, 1}, {15, 6, ftype::pd, 0}});
    compare_pairs(state, d);
}
BENCHMARK(BM_CompareMix3);

// One million elements sorted by the 10-byte CHA key.
const data_set& million() {
    static const data_set d(1000000, 0);
    return d;
}

template <class Less>
void sort_million(benchmark::State& state, Less less) {
    const data_set& d = million();
    std::vector<rec_elem> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = d.elems;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), less);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["elems/s"] = benchmark::Counter(double(state.iterations()) * 1e6, benchmark::Counter::kIsRate);
}

void BM_SortMillionCha10Full(benchmark::State& state) {
    job({{1, 10, ftype::cha, 0}});
    sort_million(state, [](const rec_elem& a, const rec_elem& b) { return s_compare_records(&a, &b) < 0; });
}
BENCHMARK(BM_SortMillionCha10Full)->Unit(benchmark::kMillisecond);

// The lower bound: the same elements and sort with a bare memcmp of the key.
void BM_SortMillionCha10Memcmp(benchmark::State& state) {
    sort_million(state, [](const rec_elem& a, const rec_elem& b) { return std::memcmp(a.addr, b.addr, 10) < 0; });
}
BENCHMARK(BM_SortMillionCha10Memcmp)->Unit(benchmark::kMillisecond);
}  // namespace
