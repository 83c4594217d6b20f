// Temporary directories, whole-file helpers and generated lines for the tests.
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace t {
// Gives the tests scratch directories, whole-file reads and writes, a descriptor count and
// generated input lines. Most helpers report no error: a failed read gives an empty string and a
// failed lookup gives false, so a test has to check the outcome itself.
temp_dir::temp_dir() {
    char tmpl[] = "/tmp/brel32-test-XXXXXX";
    char* p = ::mkdtemp(tmpl);
    path = p ? p : "/tmp";
}
temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}
std::vector<std::string> temp_dir::names() const {
    std::vector<std::string> r;
    std::error_code ec;
    // If the directory cannot be opened, the iterator equals the end and the list stays empty.
    for (auto& d : std::filesystem::directory_iterator(path, ec)) r.push_back(d.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
bool exists(const std::string& path) {
    std::error_code ec;
    // Follows symlinks, so a link whose target is missing counts as absent.
    return std::filesystem::exists(path, ec);
}
// Returns 0 when /proc/self/fd cannot be opened.
int open_fds() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (auto* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
        --n;   // the directory stream itself
    }
    return n;
}

// Needs hi greater than lo, since their difference is a divisor, and a nonzero seed, since
// xorshift never leaves zero.
std::vector<std::string> long_lines(std::uint64_t seed, int n, std::uint64_t lo, std::uint64_t hi) {
    t::xorshift r{seed};
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        if (!v.empty() && r() % 5 == 0) {
            v.push_back(v[r() % v.size()]);
            continue;
        }
        std::string l;
        for (int k = 0; k < 10; ++k) l += char('a' + r() % 3);
        l += "000" + std::to_string(r() % 10);
        // Long payloads run from lo to hi - 1 bytes and short ones from 0 to 39, to which key,
        // count and line end add 16.
        const std::uint64_t len = r() % 8 == 0 ? lo + r() % (hi - lo) : r() % 40;
        for (std::uint64_t k = 0; k < len; ++k) l += char('A' + r() % 26);
        v.push_back(l + "\r\n");
    }
    return v;
}

}  // namespace t
