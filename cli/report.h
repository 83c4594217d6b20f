// What the tool says about a result code: the failure line with the file concerned and
// the system error, the control text with a marker under the word where the parse
// stopped, the meaning of a code for --explain, and the table for --list-codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "brel32.h"

namespace cli {

// The control text of a job as the library got it: the statements the tool made of its
// own options come first (prefix bytes), the user's text after them.
struct control_text {
    std::string text;
    std::size_t prefix = 0;
};

// "brel32: result 21402: an input file cannot be opened: data.txt: No such file or
// directory", then, for a statement that failed, its line with a marker under the word.
// err is the process's error number right after the call (-1 for an uncomposed code).
void report_failure(std::uint32_t value, int err, const std::string& output, const control_text& control);
// Whether the user may have named the record type (control statements or --crlf): only
// then does a record too long for the memory get the hint that its lines may not end
// as the type says.
void report_types_named(bool named);

// The line of text holding byte offset off, and under it "^" under the len bytes there
// (one "^" at least); tabs stay tabs in the marker line so it lines up.
std::string marker_lines(std::string_view text, std::size_t off, std::size_t len);

// "an input file cannot be opened: No such file or directory (code 214, system error 2)";
// empty for a value that is no code of the library.
std::string explain(std::uint32_t value);

// What note_input says: -v, whether the user is in the tool's own world (control
// statements or --crlf: record types are theirs to name), and whether the job reads the
// merge of -m (whose names are the tool's pipe, not the user's files).
// stdin_dash: the tool reads "-" as /dev/stdin, which is named "-" again, as sort names it.
struct input_notes {
    bool verbose = false, statements = false, merged = false, stdin_dash = false;
};

// Input report callback of a job (user: an input_notes). On sort's command line it says
// nothing, as sort says nothing, unless -v: "data.txt: the last line has no line end; it
// is sorted as a line". With statements or --crlf it warns about a file whose only
// record had no line end, so that a file with other line ends than its type's is not
// taken for one record unnoticed ("data.txt: no CR LF line end in 16384 bytes, read as
// one TXT record; ...").
void note_input(void* user, const brel32_input_info* info);

// "; control statements go after -e (--control=TEXT)" when name reads as control
// statements (a keyword and a bracket, as "SORT(1,10,CHA,A)"), else "". as_file: the
// name was given to --control-file.
std::string statement_hint(const std::string& name, bool as_file = false);

// The job's work directory is the tool's own (path), made inside shown: a failure that
// names that directory (a full disk, no free name) names shown, which the user chose.
void report_private_dir(const std::string& path, const std::string& shown);
// After a failed job that was writing its output in place: "brel32: out.txt: the output
// was being written in place and is incomplete (result 24028)".
void report_incomplete(const std::string& output, std::uint32_t value);

// -v: how the job wrote its output ("brel32: out.txt: written into a new file that
// replaced the old one") and the leftovers of ended jobs it removed beside it.
void report_output(const std::string& output, const brel32_output_info& info);

// Every code with its words, one "code<TAB>words" line each, in numeric order.
void list_codes();

}  // namespace cli
