// The tool's reports of result codes. The words come from the library
// (brel32_result_text); the tool adds what only it knows: which file a code concerns,
// the system error number read right after the call, and the marker under the word
// where the parse of the statements stopped.
#include "report.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "terminal.h"

#include "brel32.h"

namespace cli {
namespace {

// Which file a code concerns, when the tool can name it.
enum class file_role : std::uint8_t { none, last_path, output };

struct code_role {
    std::uint32_t code;
    file_role role;
};

constexpr code_role roles[] = {
    {BREL32_DEST_OPEN_FAILED, file_role::last_path},  {BREL32_OUT_NAME_IS_INPUT, file_role::output},
    {BREL32_INPUT_OPEN_FAILED, file_role::last_path}, {BREL32_HEADER_CREATE_FAILED, file_role::last_path},
    {BREL32_MERGE_OPEN_FAILED, file_role::last_path}, {BREL32_HEADER_OPEN_FAILED, file_role::last_path},
    {BREL32_ALTS_FAILED, file_role::last_path},       {BREL32_INPUT_ENDS_INSIDE_RECORD, file_role::last_path},
    {BREL32_INPUT_READ_FAILED, file_role::last_path}, {BREL32_INPUT_SEEK_FAILED, file_role::last_path},
    {BREL32_OUTPUT_RENAME_FAILED, file_role::output}, {BREL32_WORK_WRITE_FAILED, file_role::last_path},
    {BREL32_WORK_NAMES_TAKEN, file_role::last_path},
};

file_role role_of(std::uint32_t code) {
    for (const auto& r : roles)
        if (r.code == code) return r.role;
    return file_role::none;
}

bool known(std::uint32_t code) { return *brel32_result_text(code) != 0; }

// The tool's own work directory of the job and the directory it was made in.
std::string private_path, private_shown;

// The file a code concerns, as the user knows it.
std::string last_path() {
    const char* p = brel32_last_path();
    return !private_path.empty() && p == private_path ? private_shown : p;
}

// A returned value split into the library's code and the system error number folded
// into it (-1: none). err_hint, the process's error number right after the call, is
// used when it fits: error numbers of 100 and more overflow into the code's last digits.
struct decoded {
    std::uint32_t code = 0;
    int err = -1;
};

decoded decode(std::uint32_t value, int err_hint) {
    // Codes of 10000 and up pass unchanged; composed codes start at 201 * 100.
    if (value < 20000) return {value, -1};
    if (err_hint >= 0 && std::uint32_t(err_hint) <= value && (value - std::uint32_t(err_hint)) % 100 == 0) {
        const std::uint32_t c = (value - std::uint32_t(err_hint)) / 100;
        if (c > 1 && c < 10000 && known(c)) return {c, err_hint};
    }
    return {value / 100, int(value % 100)};
}

// Moves an offset at the end of the text back over line ends and blanks, so the marker
// stands just after the last word rather than on an empty last line.
std::size_t last_word_end(std::string_view text, std::size_t off) {
    while (off > 0 && std::strchr(" \t\r\n", text[off - 1]) != nullptr) --off;
    return off;
}
}  // namespace

std::string marker_lines(std::string_view text, std::size_t off, std::size_t len) {
    if (off > text.size()) off = text.size();
    if (off == text.size()) off = last_word_end(text, off);
    std::size_t begin = off;
    while (begin > 0 && text[begin - 1] != '\n' && text[begin - 1] != '\r') --begin;
    std::size_t end = off;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (len > end - off) len = end - off;
    std::string out = "  ";
    out.append(text.substr(begin, end - begin));
    out += "\n  ";
    for (std::size_t i = begin; i < off; ++i) out += text[i] == '\t' ? '\t' : ' ';
    out.append(len ? len : 1, '^');
    out += '\n';
    return out;
}

namespace {
bool types_named = false;   // the user may have named the record type (statements, --crlf)
}  // namespace

void report_types_named(bool named) { types_named = named; }

void report_failure(std::uint32_t value, int err, const std::string& output, const control_text& control) {
    const decoded d = decode(value, err);
    const char* words = brel32_result_text(d.code);
    std::string msg = "brel32: result " + std::to_string(value) + ": ";
    msg += *words ? words : "unknown result code";
    const file_role role = *words ? role_of(d.code) : file_role::none;
    if (role == file_role::last_path && *brel32_last_path()) msg += ": " + last_path();
    if (role == file_role::output) msg += ": " + output;
    if (d.err > 0) msg += std::string(": ") + std::strerror(d.err);
    std::fprintf(stderr, "%s\n", msg.c_str());
    // A file of lines read as another record type holds no line end of that type, so
    // it is one record as long as the file: say that, since more memory will not help.
    // The tool's own LF lines are the lines of any text file; the record is long.
    if (d.code == BREL32_RECORD_TOO_LONG && types_named)
        std::fputs(
            "brel32: a file whose lines do not end as its record type says is read as one long "
            "record; for LF lines leave out --crlf and FILE(TXT)\n",
            stderr);

    std::int32_t len = 0;
    const std::int32_t off = brel32_error_offset(&len);
    if (off < 0 || std::size_t(off) < control.prefix) return;
    const std::string_view user = std::string_view(control.text).substr(control.prefix);
    std::fputs(marker_lines(user, std::size_t(off) - control.prefix, std::size_t(len)).c_str(), stderr);
}

void report_private_dir(const std::string& path, const std::string& shown) {
    private_path = path;
    private_shown = shown;
}

std::string explain(std::uint32_t value) {
    const decoded d = decode(value, -1);
    const char* words = brel32_result_text(d.code);
    if (!*words) return {};
    std::string s = words;
    if (d.err >= 0) {
        if (d.err > 0) s += std::string(": ") + std::strerror(d.err);
        s += " (code " + std::to_string(d.code) + ", system error " + std::to_string(d.err) + ")";
    }
    return s;
}

void list_codes() {
    for (std::uint32_t c = 0; c < 20000; ++c) {
        const char* words = brel32_result_text(c);
        if (*words) std::printf("%u\t%s\n", c, words);
    }
}

void report_incomplete(const std::string& output, std::uint32_t value) {
    std::fprintf(stderr, "brel32: %s: the output was being written in place and is incomplete (result %u)\n", output.c_str(),
                 value);
}

void report_output(const std::string& output, const brel32_output_info& info) {
    if (info.reclaimed)
        std::fprintf(stderr, "brel32: removed %u file%s (%lld bytes) that ended jobs left beside %s\n", info.reclaimed,
                     info.reclaimed == 1 ? "" : "s", static_cast<long long>(info.reclaimed_bytes), output.c_str());
    const char* why = "";
    switch (info.reason) {
        case BREL32_IN_PLACE_LINKS: why = " (it has more than one hard link)"; break;
        case BREL32_IN_PLACE_DIRECTORY: why = " (its directory cannot take a new file)"; break;
        case BREL32_IN_PLACE_OWNER: why = " (in its sticky directory only its owner may replace it)"; break;
        case BREL32_IN_PLACE_LINK_TARGET: why = " (a symbolic link to a file that did not exist)"; break;
        default: break;
    }
    const char* way = nullptr;
    switch (info.way) {
        case BREL32_OUTPUT_NEW: way = "written into a new file"; break;
        case BREL32_OUTPUT_REPLACED: way = "written into a new file that replaced the old one"; break;
        case BREL32_OUTPUT_IN_PLACE: way = "written in place, once the sort was complete"; break;
        case BREL32_OUTPUT_STREAM: way = "written as a stream"; break;
        case BREL32_OUTPUT_APPENDED: way = "appended to"; break;
        default: break;
    }
    if (way) std::fprintf(stderr, "brel32: %s: %s%s\n", output.c_str(), way, why);
}

void note_input(void* user, const brel32_input_info* info) {
    const auto* notes = static_cast<const input_notes*>(user);
    if (!info || !info->unterminated || !notes) return;
    const std::string name = notes->merged
                                 ? std::string("the merged inputs")
                                 : std::string(info->name, info->name && info->name_len > 0 ? std::size_t(info->name_len) : 0);
    const std::string shown = notes->stdin_dash && name == "/dev/stdin" ? std::string("-") : name;
    const bool txt = info->file_type == 2;
    progress_clear();
    if (info->records == 1 && (notes->statements || txt)) {
        std::fprintf(stderr, "brel32: %s: no %s in %lld bytes, read as one %s record; %s\n", shown.c_str(),
                     txt ? "CR LF line end" : "line end", static_cast<long long>(info->bytes), txt ? "TXT" : "GP",
                     txt ? "for LF lines leave out --crlf and FILE(TXT)"
                         : "records end in LF unless a FILE statement names other bytes; "
                           "for lines ending in CR alone give FILE(GP,(13),())");
        return;
    }
    if (notes->verbose && !notes->merged)
        std::fprintf(stderr, "brel32: %s: the last line has no line end; it is sorted as a line\n", shown.c_str());
}

std::string statement_hint(const std::string& name, bool as_file) {
    std::size_t n = 0;
    while (n < name.size() && std::isalpha(static_cast<unsigned char>(name[n]))) ++n;
    if (n < 3 || n >= name.size() || name[n] != '(') return {};
    // The word names a statement keyword as the parse reads it: its first four letters,
    // at least the keyword's fewest.
    std::string word;
    for (std::size_t i = 0; i < n && i < 4; ++i) word += char(std::toupper(static_cast<unsigned char>(name[i])));
    bool keyword = false;
    std::int32_t least = 0;
    for (std::int32_t i = 0; const char* k = brel32_statement_keyword(i, &least); ++i)
        if (std::string_view(k).substr(0, word.size()) == word && std::int32_t(word.size()) >= least) keyword = true;
    if (!keyword) return {};
    return as_file ? "; statements given as text go after -e (--control=TEXT)"
                   : "; control statements go after -e (--control=TEXT) or in a file named by --control-file=FILE";
}

}  // namespace cli
