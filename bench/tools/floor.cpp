// The floor of a sort of a file that fits in memory: read it whole, sort its records by
// a normalized 10-byte key prefix, write them out. Records are 100 bytes (lines of 98
// bytes plus CR LF, or FIX records), as the benchmark generator makes them.
// Usage: floor <in> <out>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<unsigned char> data(static_cast<std::size_t>(size));
    if (std::fread(data.data(), 1, data.size(), f) != data.size()) return 1;
    std::fclose(f);
    struct key {
        std::uint64_t hi;
        std::uint32_t lo, idx;
    };
    const std::size_t n = data.size() / 100;
    std::vector<key> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* r = &data[i * 100];
        std::uint64_t hi = 0;
        for (int j = 0; j < 8; ++j) hi = hi << 8 | r[j];
        keys[i] = {hi, std::uint32_t(r[8]) << 8 | r[9], std::uint32_t(i)};
    }
    std::sort(keys.begin(), keys.end(), [](const key& a, const key& b) {
        return a.hi != b.hi ? a.hi < b.hi : a.lo != b.lo ? a.lo < b.lo : a.idx < b.idx;
    });
    std::FILE* o = std::fopen(argv[2], "wb");
    if (!o) return 1;
    std::vector<unsigned char> out(1 << 20);
    std::size_t used = 0;
    for (const key& k : keys) {
        if (used + 100 > out.size()) {
            std::fwrite(out.data(), 1, used, o);
            used = 0;
        }
        std::memcpy(&out[used], &data[std::size_t(k.idx) * 100], 100);
        used += 100;
    }
    std::fwrite(out.data(), 1, used, o);
    return std::fclose(o) == 0 ? 0 : 1;
}
