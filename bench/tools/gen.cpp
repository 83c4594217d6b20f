// Deterministic benchmark data: TXT lines of 98 printable bytes plus CR LF with a random
// 10-byte key in bytes 1-10, or FIX 100-byte records with a random 10-byte binary key.
// Usage: gen txt|fix <records> <file> [seed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "txt") != 0 && std::strcmp(argv[1], "fix") != 0)) {
        std::fprintf(stderr, "usage: gen txt|fix <records> <file> [seed]\n");
        return 2;
    }
    const bool txt = std::strcmp(argv[1], "txt") == 0;
    const std::uint64_t n = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t x = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 88172645463325252ull;
    if (x == 0) x = 1;
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) { std::perror(argv[3]); return 1; }
    auto next = [&x] { x ^= x << 13; x ^= x >> 7; x ^= x << 17; return x; };
    std::vector<unsigned char> buf;
    buf.reserve(1 << 20);
    for (std::uint64_t i = 0; i < n; ++i) {
        unsigned char r[100];
        for (int j = 0; j < 100; j += 8) {
            const std::uint64_t v = next();
            for (int k = 0; k < 8 && j + k < 100; ++k) r[j + k] = std::uint8_t(v >> (8 * k));
        }
        if (txt) {
            for (int j = 0; j < 98; ++j) r[j] = std::uint8_t(32 + r[j] % 95);   // printable
            r[98] = '\r';
            r[99] = '\n';
        } else {
            for (int j = 10; j < 100; ++j) r[j] = std::uint8_t(32 + r[j] % 95);
        }
        buf.insert(buf.end(), r, r + 100);
        if (buf.size() >= (1u << 20)) {
            if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) return 1;
            buf.clear();
        }
    }
    if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size() || std::fclose(f) != 0) return 1;
    return 0;
}
