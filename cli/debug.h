// Sort's --debug: the warnings its options earn, and under each output line the keys
// marked as sort marks them ("_" under the bytes a key compares, "^ no match for key"
// where it is empty), then the whole line, the last resort, unless -s or -u.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sort_options.h"

namespace cli {

// The warning lines of the options, without "brel32: ", in sort's order.
std::vector<std::string> debug_warnings(const sort_style& s);

// Appends one line (without its line end) as --debug shows it: the line with its tabs
// shown as '>', then a line for each key, each ended by LF.
void annotate_line(const sort_style& s, std::string_view line, std::string& out);

// The output of a job cut into lines at the record end (LF, or a zero byte with -z) and
// annotated; a last line without its end is annotated as well.
class annotator {
public:
    explicit annotator(const sort_style& s) : style_(s), header_left_(s.header_lines) {}
    void feed(std::string_view bytes, std::string& out);
    void finish(std::string& out);

private:
    void line(std::string_view text, std::string& out);

    sort_style style_;
    std::uint64_t header_left_;   // --header: the lines still to come that are in no order, unmarked
    std::string partial_;
};

}  // namespace cli
