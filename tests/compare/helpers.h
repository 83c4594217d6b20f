// Small helpers of the comparison tests: operands written as text or as hexadecimal
// ("x:01 2D"), and a job state reset to the values the comparison reads.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "job/job_state.h"
#include "compare/compare.h"

namespace ct {
// "x:01 2d ff" gives those bytes; anything else is the text itself.
inline std::string bytes(const std::string& s) {
    if (s.rfind("x:", 0) != 0) return s;
    std::string out;
    int hi = -1;
    for (std::size_t i = 2; i < s.size(); ++i) {
        const char c = s[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(char(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// The defaults of a fresh job that the comparison reads.
inline void reset() {
    gv = job_state{};
    gv.file_type = file_type::txt;
    gv.field_delim = ',';
    gv.field_quote = '"';
    gv.quote_char = '"';
    gv.share_mode = 64;
    std::memcpy(gv.stmt_delims, "[], )(+\t\r\n", 11);
    std::memcpy(gv.name_delims, ", +\t\r\n", 7);
}

// An operand held in its own heap block of exactly its length, so that the sanitizer
// build catches any byte read past it.
struct field {
    std::vector<std::uint8_t> b;
    explicit field(const std::string& s) : b(s.begin(), s.end()) {}
    const std::uint8_t* p() const { return b.empty() ? nullptr : b.data(); }
    std::uint32_t n() const { return std::uint32_t(b.size()); }
};

// type_compare at the larger length of the two, as the record comparison calls it.
inline int compare(std::uint8_t type, const field& a, const field& b) {
    const std::uint32_t n = a.n() > b.n() ? a.n() : b.n();
    return type_compare[type](a.p(), a.n(), b.p(), b.n(), n);
}
}  // namespace ct
