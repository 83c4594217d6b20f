// The tool's words for the library's result codes: one entry per code, the pairs of
// statements that may not be combined included, and the decoding of composed codes
// (code * 100 + system error number) that the batch entry points return.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Which file a code concerns, when the tool can name it.
enum class file_role : std::uint8_t {
    none,
    last_path,   // the file the library opened or created last (brel32_last_path)
    output,      // the output file named on the command line
};

struct code_text {
    std::uint32_t code;
    std::string_view meaning;
    file_role role = file_role::none;
};

// The meaning of one uncomposed code, or nullptr when the library has no such code.
const code_text* find_code(std::uint32_t code);

// Every code with its words, in numeric order.
std::vector<code_text> all_codes();

// A returned code split into the library's code and the system error number folded
// into it. err_hint is the process's error number right after the call, used when it
// fits (error numbers of 100 and more overflow into the code's last two digits).
struct decoded {
    std::uint32_t code = 0;
    int err = -1;          // -1: the code carries no system error number
    bool known = false;
};
decoded decode(std::uint32_t value, int err_hint = -1);

// "an input file cannot be opened: No such file or directory (code 214, system error 2)"
std::string explain(std::uint32_t value);

}  // namespace cli
