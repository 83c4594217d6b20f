// Deterministic benchmark data, one kind of file per first argument:
//   txt   lines of 98 printable bytes plus CR LF, a random 10-byte key in bytes 1-10;
//   fix   100-byte records whose bytes 1-10 are a random binary key;
//   csv   comma-separated lines "word,number,word,serial" with CR LF (about 36 bytes);
//   num   50-byte lines: a mixed-case word in 1-15, a right-aligned number in 16-27, a
//         dotted address in 28-42, CR LF;
//   typed 128-byte records with a field of each fixed-width type (bench/README.md);
//   alts  the collating table of the ALT type (records is ignored);
//   sk    LF lines of blank-separated fields for the sort command's orders: a word, a
//         floating number, a number with an SI suffix, a month name, a version and a
//         text with punctuation (about 60 bytes).
// Usage: gen txt|fix|csv|num|typed|alts|sk <records> <file> [seed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::uint64_t x = 88172645463325252ull;
std::uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

using bytes = std::vector<unsigned char>;

void put(bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

void word(bytes& b, int n, const char* letters) {
    const std::size_t k = std::strlen(letters);
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(letters[next() % k]));
}

// A signed decimal number of varied size: integers and numbers with decimals.
std::string number() {
    const std::uint64_t r = next();
    const bool neg = r % 3 == 0;
    const std::uint64_t v = (r >> 8) % (std::uint64_t(1) << (4 + (r >> 2) % 30));
    char s[40];
    if ((r >> 40) % 2)
        std::snprintf(s, sizeof s, "%s%llu.%02u", neg ? "-" : "", (unsigned long long)v, unsigned((r >> 44) % 100));
    else std::snprintf(s, sizeof s, "%s%llu", neg ? "-" : "", (unsigned long long)v);
    return s;
}

void txt_record(bytes& b, bool txt) {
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
    b.insert(b.end(), r, r + 100);
}

void csv_record(bytes& b, std::uint64_t i) {
    word(b, 8, "abcdefghijklmnopqrstuvwxyz");
    b.push_back(',');
    put(b, number());
    b.push_back(',');
    word(b, 4 + int(next() % 9), "abcdefghijklmnopqrstuvwxyz");
    char tail[32];
    std::snprintf(tail, sizeof tail, ",%llu\r\n", (unsigned long long)i);
    put(b, tail);
}

void num_record(bytes& b) {
    word(b, 15, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    char n[16];
    std::snprintf(n, sizeof n, "%12.12s", number().c_str());
    put(b, n);
    const std::uint64_t r = next();
    char ip[16];
    std::snprintf(ip, sizeof ip, "%-15s", "");
    const int k = std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", unsigned(r % 256), unsigned(r >> 8 & 255), unsigned(r >> 16 & 255),
                                unsigned(r >> 24 & 255));
    put(b, std::string(ip) + std::string(std::size_t(15 - k), ' '));
    word(b, 6, "0123456789");
    put(b, "\r\n");
}

// n decimal digits of v, most significant first.
std::string digits(std::uint64_t v, int n) {
    std::string s(std::size_t(n), '0');
    for (int i = n; i-- > 0; v /= 10) s[std::size_t(i)] = char('0' + v % 10);
    return s;
}

// The typed record (positions from 1): PD 1-8, ZD 9-20, STI 21-32, SLI 33-44, STS 45-56,
// T 57-68, BIN 69-76, FI 77-84, INT 85-92, W 93-100, E 101-108 (double), FL 109-112
// (single), MVT 113-118, text 119-128 (CHA, SU, ALT).
void typed_record(bytes& b) {
    const std::uint64_t r = next(), v = next() % 1000000000000ull;
    const bool neg = r & 1;
    const std::string d15 = digits(v, 15), d12 = digits(v, 12), d11 = digits(v, 11);
    for (int i = 0; i < 7; ++i) b.push_back(std::uint8_t((d15[2 * i] - '0') << 4 | (d15[2 * i + 1] - '0')));
    b.push_back(std::uint8_t((d15[14] - '0') << 4 | (neg ? 0xD : 0xC)));
    b.insert(b.end(), d12.begin(), d12.begin() + 11);
    b.push_back(std::uint8_t((neg ? 0x70 : 0x30) | (d12[11] - '0')));
    for (int i = 0; i < 11; ++i) b.push_back(std::uint8_t(0xF0 | (d12[std::size_t(i)] - '0')));
    b.push_back(std::uint8_t((neg ? 0xD0 : 0xF0) | (d12[11] - '0')));
    b.push_back(std::uint8_t((neg ? 0x70 : 0x30) | (d12[0] - '0')));
    b.insert(b.end(), d12.begin() + 1, d12.end());
    put(b, d11);
    b.push_back(neg ? '-' : '+');
    put(b, d11);
    b.push_back(neg ? '-' : ' ');
    const std::uint64_t w = next();
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(w >> (56 - 8 * i)));   // BIN
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(w >> (8 * i)));        // FI, shares BIN's bytes
    const std::uint64_t z = next();
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(z >> (8 * i)));        // INT
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(z >> (56 - 8 * i)));   // W
    double dv = double(std::int64_t(next() % 2000000001) - 1000000000) / 1024.0;
    std::uint64_t db;
    std::memcpy(&db, &dv, 8);
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(db >> (8 * i)));
    float fv = float(dv);
    std::uint32_t fb;
    std::memcpy(&fb, &fv, 4);
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(fb >> (8 * i)));
    const std::string d10 = digits(next() % 10000000000ull, 10);
    for (int i = 0; i < 5; ++i) b.push_back(std::uint8_t((d10[2 * i] - '0') << 4 | (d10[2 * i + 1] - '0')));
    b.push_back(std::uint8_t((neg ? 0x80 : 0) | (next() % 4)));
    word(b, 10, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}
}  // namespace

void sk_record(bytes& b) {
    static const char* const months[] = {"jan", "FEB", "Mar", "apr", "MAY", "jun", "Jul",
                                         "aug", "SEP", "oct", "Nov", "dec", "xyz"};
    static const char* const suffixes[] = {"", "", "k", "K", "M", "G", "T", "P"};
    word(b, 8, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    char s[64];
    const std::uint64_t r = next();
    std::snprintf(s, sizeof s, " %s%llu.%03ue%s%u", r % 5 == 0 ? "-" : "", (unsigned long long)(r >> 8) % 1000,
                  unsigned(r >> 20) % 1000, (r >> 30) % 2 ? "-" : "", unsigned(r >> 32) % 30);
    put(b, s);
    const std::uint64_t h = next();
    std::snprintf(s, sizeof s, " %s%u.%u%s", h % 7 == 0 ? "-" : "", unsigned(h >> 8) % 1000, unsigned(h >> 20) % 10,
                  suffixes[(h >> 24) % 8]);
    put(b, s);
    b.push_back(' ');
    put(b, months[next() % 13]);
    const std::uint64_t v = next();
    std::snprintf(s, sizeof s, " %s%u.%u.%u%s", v % 4 == 0 ? "v" : "", unsigned(v >> 8) % 20, unsigned(v >> 16) % 30,
                  unsigned(v >> 24) % 200,
                  (v >> 40) % 5 == 0   ? "~rc1"
                  : (v >> 40) % 5 == 1 ? "a"
                                       : "");
    put(b, s);
    b.push_back(' ');
    word(b, 10, "abcdeABCDE-_.,:");
    b.push_back('\n');
}

int main(int argc, char** argv) {
    const std::string kinds[] = {"txt", "fix", "csv", "num", "typed", "alts", "sk"};
    std::string kind = argc >= 4 ? argv[1] : "";
    bool known = false;
    for (const auto& k : kinds) known = known || k == kind;
    if (!known) {
        std::fprintf(stderr, "usage: gen txt|fix|csv|num|typed|alts|sk <records> <file> [seed]\n");
        return 2;
    }
    const std::uint64_t n = std::strtoull(argv[2], nullptr, 10);
    if (argc > 4) x = std::strtoull(argv[4], nullptr, 10);
    if (x == 0) x = 1;
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) {
        std::perror(argv[3]);
        return 1;
    }
    bytes buf;
    if (kind == "alts") {   // letters without case, digits, blank ignored, other bytes by value
        buf.assign(265, 0);
        buf[0] = 0xAC;
        for (int v = 0; v < 256; ++v) buf[std::size_t(9 + v)] = std::uint8_t(v >= 'a' && v <= 'z' ? v - 32 : v == ' ' ? 0 : v);
    }
    buf.reserve(1 << 21);
    for (std::uint64_t i = 0; kind != "alts" && i < n; ++i) {
        if (kind == "txt" || kind == "fix") txt_record(buf, kind == "txt");
        else if (kind == "csv") csv_record(buf, i);
        else if (kind == "num") num_record(buf);
        else if (kind == "sk") sk_record(buf);
        else typed_record(buf);
        if (buf.size() >= (1u << 20)) {
            if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) return 1;
            buf.clear();
        }
    }
    if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size() || std::fclose(f) != 0) return 1;
    return 0;
}
