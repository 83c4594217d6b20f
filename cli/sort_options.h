// The sort-style options of the tool (-t, -k, -n, -r, -u, -m, -z, -S, -T, -s, -b) and
// their translation into control statements, which the statements of -c or -f follow.
// A form whose meaning would differ from sort's is refused with the reason.
#pragma once
#include <string>
#include <vector>

namespace cli {

struct sort_style {
    std::string separator;           // -t SEP
    bool separator_given = false;
    std::vector<std::string> keys;   // -k KEYDEF, in order
    bool numeric = false, reverse = false, unique = false, merge = false, zero_ended = false, stable = false, blanks = false;
    std::string size;                // -S SIZE
    std::string temp_dir;            // -T DIR
};

// The statements the options stand for ("" when none is given), or false with the
// reason in error.
bool sort_statements(const sort_style& s, std::string& statements, std::string& error);

// A directory as the WORK statement of work files in it; false when the statement
// cannot hold it (a double quote in it, or too long).
bool work_statement(const std::string& dir, std::string& statement);

}  // namespace cli
