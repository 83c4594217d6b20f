// The tool's command line, read as sort reads its own: option clusters (-nr, -k2n, -ot),
// options after file names, "--", unambiguous prefixes of the long options (sort's
// first), the obsolete +POS1 [-POS2] keys; sort's letters mean what they mean to sort,
// and the tool's own options use letters and words sort leaves free.
#pragma once
#include <string>
#include <vector>

#include "sort_options.h"

namespace cli {

enum class check_mode : unsigned char { none, diagnose, quiet };   // -c, -C

struct command {
    sort_style sort;
    std::vector<std::string> inputs;
    std::string output;                 // -o FILE ("-" is a file named -)
    bool output_given = false;
    std::string files0_from;            // --files0-from=F
    bool files0_given = false;
    check_mode check = check_mode::none;
    unsigned parallel = 0;              // --parallel=N; 0: the cores, at most 64
    bool debug = false;                 // --debug: sort's warnings, and the keys marked under each line
    // The tool's own.
    std::string control;                // -e TEXT, --control=TEXT (several join by line ends)
    bool control_given = false;
    std::string control_file;           // --control-file=FILE, - for standard input
    bool control_file_given = false;
    std::string explain;                // --explain=CODE
    bool explain_given = false;
    bool copy = false, crlf = false, quiet = false, verbose = false, check_statements = false, show = false, list_codes = false,
         help = false, version = false;
};

// Reads argv into cmd; false with the message, in one line without "brel32: ", in error.
bool parse_command_line(int argc, char** argv, command& cmd, std::string& error);

// The text of --help.
std::string help_text();

}  // namespace cli
