// brel32, the command-line tool: runs one batch job through the C interface, checks
// control statements, and tells in words what a result code means. Exit status 0 on
// success, 1 when the job or the check fails, 2 for a wrong command line.
#include "report.h"
#include "terminal.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "brel32.h"

namespace {

constexpr int exit_ok = 0, exit_failed = 1, exit_usage = 2;

struct options {
    std::string output, control, control_file, explain;
    std::vector<std::string> inputs;
    bool quiet = false, check = false, list_codes = false;
};

// The usage line names what a job needs.
struct usage_format : CLI::Formatter {
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: brel32 [OPTIONS] -o OUTPUT INPUT...\n  or:  brel32 --check [-c TEXT | -f FILE]\n"
               "  or:  brel32 --explain CODE\n";
    }
};

int usage_error(const std::string& text) {
    std::fprintf(stderr, "brel32: %s\nTry 'brel32 --help' for more information.\n", text.c_str());
    return exit_usage;
}

// Reads the control statements from -c, -f FILE or -f - (standard input).
bool read_control(options& o, std::string& text) {
    if (o.control_file.empty()) {
        text = o.control;
        return true;
    }
    if (o.control_file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(o.control_file, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

// One name for the library's name syntax: in double quotes, so blanks, commas, plus
// signs, tabs, line ends and brackets stay part of it. The syntax has no way to write a
// double quote inside quotes, so such a name is refused.
bool quote_name(const std::string& name, std::string& out) {
    if (name.empty() || name.find('"') != std::string::npos) return false;
    out += '"';
    out += name;
    out += '"';
    return true;
}

bool fits(const std::string& s) { return s.size() <= std::size_t(INT32_MAX); }

int explain(const std::string& arg) {
    std::uint32_t value = 0;
    const auto* end = arg.data() + arg.size();
    const auto r = std::from_chars(arg.data(), end, value);
    if (arg.empty() || r.ec != std::errc() || r.ptr != end) return usage_error("--explain needs a result code, a number: " + arg);
    const std::string text = cli::explain(value);
    if (text.empty()) {
        std::fprintf(stderr, "brel32: %u is not a result code of the library\n", value);
        return exit_failed;
    }
    std::printf("%u: %s\n", value, text.c_str());
    return exit_ok;
}

int check(const options& o, const cli::control_text& control) {
    if (!fits(control.text)) return usage_error("the control statements are too long");
    const std::int32_t code = brel32_check_statements(control.text.data(), std::int32_t(control.text.size()));
    if (code == 0) {
        if (!o.quiet) std::fprintf(stderr, "statements OK\n");
        return exit_ok;
    }
    cli::report_failure(std::uint32_t(code), -1, o.output, control);
    return exit_failed;
}

int run_job(const options& o, const cli::control_text& ctl) {
    const std::string& control = ctl.text;
    if (o.output.empty() || o.inputs.empty())
        return usage_error("a job needs -o OUTPUT and at least one INPUT");
    std::string ins, out;
    for (const auto& name : o.inputs) {
        if (!ins.empty()) ins += ' ';
        if (!quote_name(name, ins))
            return usage_error(name.empty() ? "an input file name is empty"
                                            : "the file name '" + name + "' holds a double quote, which the library cannot take");
    }
    if (!quote_name(o.output, out))
        return usage_error(o.output.empty() ? "the output file name is empty"
                                            : "the file name '" + o.output + "' holds a double quote, which the library cannot take");
    if (!fits(ins) || !fits(control)) return usage_error("the file names or statements are too long");
    // Statements are checked first, so a job refused on them reports the same code as
    // --check (a batch call would fold an error number into it) and touches no file.
    const std::int32_t refused = brel32_check_statements(control.data(), std::int32_t(control.size()));
    if (refused != 0) {
        cli::report_failure(std::uint32_t(refused), -1, o.output, ctl);
        return exit_failed;
    }

    brel32_set_message_box(cli::message_box);
    if (!o.quiet && ::isatty(STDERR_FILENO)) brel32_set_progress(cli::progress_show, nullptr);
    std::int32_t count = 0, result = 0;
    errno = 0;
    const std::uint32_t code = S_2MAINS(nullptr, ins.data(), std::int32_t(ins.size()), out.data(),
                                        std::int32_t(out.size()), control.data(), std::int32_t(control.size()),
                                        &count, &result);
    const int err = errno;
    brel32_set_progress(nullptr, nullptr);
    cli::progress_clear();
    if (code != 0) {
        cli::report_failure(code, err, o.output, ctl);
        return exit_failed;
    }
    if (!o.quiet) {
        const auto n = std::uint32_t(count);
        std::fprintf(stderr, "%u record%s written\n", n, n == 1 ? "" : "s");
    }
    return exit_ok;
}
}  // namespace

int main(int argc, char** argv) {
    options o;
    CLI::App app{"Sorts, merges and copies record files with the brel32 library. The control statements "
                 "(-c or -f) say what to do; without any, the input files are copied to the output in order.",
                 "brel32"};
    app.set_version_flag("--version", std::string("brel32 ") + brel32_version());
    app.add_option("-o,--output", o.output, "Output file; it is created or replaced")->type_name("OUTPUT");
    app.add_option("-c,--control", o.control, "Control statements, e.g. \"SORT(1,10,CHA,A)\"")->type_name("TEXT");
    app.add_option("-f,--file", o.control_file, "Read the control statements from FILE; - reads standard input")
                  ->type_name("FILE");
    app.add_flag("-q,--quiet", o.quiet, "Print nothing on success, and show no progress");
    app.add_flag("--check", o.check, "Check the control statements only: read no input, write no file");
    app.add_option("--explain", o.explain, "Print the meaning of a result code and exit")->type_name("CODE");
    app.add_flag("--list-codes", o.list_codes, "Print every result code with its meaning and exit");
    app.add_option("INPUT", o.inputs, "Input files, read in the order given")->type_name("");
    app.formatter(std::make_shared<usage_format>());
    app.footer(
        "On success the number of records written is printed to standard error. On a terminal a progress "
        "line shows the input read, the records, the sorted runs and the merge pass.\n\n"
        "Exit status: 0 success; 1 the job or the check failed (the result code and its meaning are "
        "printed); 2 wrong command line.\n\n"
        "Examples:\n"
        "  brel32 -c \"SORT(1,10,CHA,A)\" -o sorted.txt data.txt\n"
        "  brel32 -c \"MERG(1,5,NUM,D)\" -o all.txt part1.txt part2.txt\n"
        "  brel32 -f job.ctl -o out.txt \"name with blanks.txt\"\n"
        "  brel32 --explain 21402");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int r = app.exit(e);
        return r == 0 ? exit_ok : exit_usage;
    }

    if (app.count("--control") && app.count("--file")) return usage_error("give the statements with -c or with -f, not both");
    if (o.list_codes) {
        cli::list_codes();
        return exit_ok;
    }
    if (!o.explain.empty() || app.count("--explain")) return explain(o.explain);
    cli::control_text control;
    if (!read_control(o, control.text)) {
        std::fprintf(stderr, "brel32: cannot read the control statements from %s: %s\n", o.control_file.c_str(),
                     std::strerror(errno));
        return exit_usage;
    }
    if (o.check) return check(o, control);
    return run_job(o, control);
}
