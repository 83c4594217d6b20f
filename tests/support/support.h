// Helpers shared by the tests: temporary directories, whole-file reads and writes,
// whole jobs through the C interface, a count of open descriptors and a generator of
// test data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace t {
// A repeatable stream of pseudo-random numbers (xorshift) for generated inputs.
struct xorshift {
    std::uint64_t x;
    std::uint64_t operator()() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

// CR LF lines of a 10-byte key from a small alphabet (many ties), a 4-digit count and a
// payload: most short, one in eight from lo to hi bytes long, and one in five a copy of
// an earlier line (records longer than small data areas, among short ones).
std::vector<std::string> long_lines(std::uint64_t seed, int n, std::uint64_t lo, std::uint64_t hi);

// A fresh directory under /tmp, removed with its contents at the end of the test.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> names() const;   // file names in the directory, sorted
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);   // "" when missing
bool exists(const std::string& path);
int open_fds();                                    // descriptors open in this process

// Runs one batch job through S_2MAINS; returns the composed result code.
std::uint32_t run(const std::string& ins, const std::string& out, const std::string& ctl, std::int32_t* count = nullptr);
// The same with each input's bytes fed through a pipe of its own, written by a thread
// as another process would (the names are /proc/self/fd/N).
std::uint32_t run_piped(const std::vector<std::string>& inputs, const std::string& out, const std::string& ctl,
                        std::int32_t* count = nullptr);
}  // namespace t
