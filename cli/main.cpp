// brel32, the command-line tool: runs one batch job through the C interface, checks
// control statements, and tells in words what a result code means. Exit status 0 on
// success, 1 when the job or the check fails, 2 for a wrong command line.
#include "report.h"
#include "signals.h"
#include "sort_options.h"
#include "streams.h"
#include "terminal.h"
#include "work_dir.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "brel32.h"

namespace {

constexpr int exit_ok = 0, exit_failed = 1, exit_usage = 2;
constexpr const char* stdin_name = "/dev/stdin";
constexpr const char* stdout_name = "/dev/stdout";
// The tool's records unless a FILE or RECO statement names them: lines ending in LF
// (a CR before the LF is line end too); --crlf keeps the library's own TXT.
constexpr std::string_view lf_lines = "FILE(GP,(10),())";
constexpr std::string_view crlf_lines = "FILE(TXT)";

struct options {
    std::string output, control, control_file, explain;
    std::vector<std::string> inputs;
    bool quiet = false, verbose = false, check = false, list_codes = false, crlf = false, show = false;
    cli::sort_style sort;
    unsigned parallel = 0;   // --parallel=N; 0: the cores of the machine, at most 8
};

// The THREADS statement of --parallel=N, or of the machine's cores up to 8.
std::string threads_statement(const options& o) {
    unsigned n = o.parallel;
    if (n == 0) {
        n = std::thread::hardware_concurrency();
        n = n == 0 ? 1 : n > 8 ? 8 : n;
    }
    return "THREADS(" + std::to_string(n) + ") ";
}

// The usage line names what a job needs.
struct usage_format : CLI::Formatter {
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: brel32 [OPTIONS] [-o OUTPUT] [INPUT...]\n  or:  brel32 --check [-c TEXT | -f FILE]\n"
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

// The statements of the tool's own options, then a line end and the user's text. With
// neither a WORK statement of the options nor -T, work files go to $TMPDIR or /tmp; a
// WORK statement of the user's comes later and wins.
bool compose_control(const options& o, const std::string& user, cli::control_text& ctl, std::string& error) {
    std::string own;
    if (o.sort.temp_dir.empty()) {
        // A $TMPDIR that no WORK statement can hold (a double quote, over 99 bytes)
        // gives way to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string work;
        if (!tmp || !*tmp || !cli::work_statement(tmp, work)) cli::work_statement("/tmp", work);
        own += work;
    }
    std::string sorting;
    if (!cli::sort_statements(o.sort, sorting, error)) return false;
    own += sorting;
    if (!own.empty() && own.back() != ' ') own += ' ';
    own += threads_statement(o);
    while (!own.empty() && own.back() == ' ') own.pop_back();
    ctl.text = own.empty() ? user : own + "\n" + user;
    ctl.prefix = own.empty() ? 0 : own.size() + 1;
    return true;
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

// The library's default record type for the jobs of this process.
void set_default_records(const options& o) {
    const std::string_view d = o.crlf ? crlf_lines : lf_lines;
    brel32_set_default_file(d.data(), std::int32_t(d.size()));
}

// --show-statements: the control text the options became, the default record type as
// a comment in front.
int show_statements(const options& o, const cli::control_text& control) {
    std::printf("[records unless a FILE or RECO statement names them: %.*s]\n%s\n", int((o.crlf ? crlf_lines : lf_lines).size()),
                (o.crlf ? crlf_lines : lf_lines).data(), control.text.c_str());
    return exit_ok;
}

int check(const options& o, const cli::control_text& control) {
    if (!fits(control.text)) return usage_error("the control statements are too long");
    set_default_records(o);
    const std::int32_t code = brel32_check_statements(control.text.data(), std::int32_t(control.text.size()));
    if (code == 0) {
        if (!o.quiet) std::fprintf(stderr, "statements OK\n");
        return exit_ok;
    }
    cli::report_failure(std::uint32_t(code), -1, o.output, control);
    return exit_failed;
}

// The job's own work directory inside the one its statements name (checked just
// before): a WORK statement for it follows the statements. The directories of tools
// that were killed there go first (-v says which). Where none can be made, or a byte
// 26 ends the statements before that WORK, the job works in the named one itself.
cli::control_text own_work_dir(const options& o, const cli::control_text& ctl, cli::private_work& own) {
    own.base = brel32_work_dir();
    const std::string shown = own.base.empty() ? "the current directory" : own.base;
    for (const auto& line : cli::reclaim_private_dirs(own.base))
        if (o.verbose) std::fprintf(stderr, "brel32: %s\n", line.c_str());
    std::string why;
    if (!cli::make_private_dir(own, why)) {
        if (o.verbose) std::fprintf(stderr, "brel32: the work files go to %s itself: %s\n", shown.c_str(), why.c_str());
        return ctl;
    }
    cli::control_text job = ctl;
    job.text += "\nWORK(\"" + own.path + "\")";
    if (!fits(job.text) || brel32_check_statements(job.text.data(), std::int32_t(job.text.size())) != 0 ||
        own.path != brel32_work_dir()) {
        cli::remove_private_dir(own);
        if (o.verbose) std::fprintf(stderr, "brel32: the work files go to %s itself: the statements end early\n", shown.c_str());
        return ctl;
    }
    cli::report_private_dir(own.path, own.base.empty() ? "./" : own.base);
    return job;
}

int run_job(const options& o, const cli::control_text& ctl_given) {
    // No input, or "-", is standard input; no -o, or "-o -", standard output.
    std::vector<std::string> inputs = o.inputs;
    if (inputs.empty()) inputs.push_back("-");
    for (auto& name : inputs)
        if (name == "-") name = stdin_name;
    const std::string output = o.output.empty() || o.output == "-" ? stdout_name : o.output;
    if (o.control_file == "-" && std::find(inputs.begin(), inputs.end(), stdin_name) != inputs.end())
        return usage_error("standard input cannot hold both the statements (-f -) and the records");
    std::string ins, out;
    for (const auto& name : inputs) {
        if (!ins.empty()) ins += ' ';
        if (!quote_name(name, ins))
            return usage_error(name.empty() ? "an input file name is empty"
                                            : "the file name '" + name + "' holds a double quote, which the library cannot take");
    }
    if (!quote_name(output, out))
        return usage_error("the file name '" + output + "' holds a double quote, which the library cannot take");
    if (!fits(ins) || !fits(ctl_given.text)) return usage_error("the file names or statements are too long");
    // Statements are checked first, so a job refused on them reports the same code as
    // --check (a batch call would fold an error number into it) and touches no file.
    set_default_records(o);
    const std::int32_t refused = brel32_check_statements(ctl_given.text.data(), std::int32_t(ctl_given.text.size()));
    if (refused != 0) {
        cli::report_failure(std::uint32_t(refused), -1, output, ctl_given);
        return exit_failed;
    }
    cli::private_work own;
    const cli::control_text ctl = own_work_dir(o, ctl_given, own);
    const std::string& control = ctl.text;

    cli::stdout_pump pump;
    std::string lib_out = out;
    if (output == stdout_name) {
        std::string pipe_name;
        if (!pump.start(pipe_name)) {
            std::fprintf(stderr, "brel32: cannot pass standard output to the library: %s\n", std::strerror(errno));
            cli::remove_private_dir(own);
            return exit_failed;
        }
        lib_out.clear();
        quote_name(pipe_name, lib_out);
    }
    brel32_set_message_box(cli::message_box);
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    int show = 1;   // its address tells the callback to draw the progress line
    brel32_set_progress(cli::signals_progress, !o.quiet && terminal ? &show : nullptr);
    if (!o.quiet) brel32_set_input_report(cli::note_input, nullptr);
    cli::signals_catch();
    std::int32_t count = 0, result = 0;
    errno = 0;
    const std::uint32_t code = S_2MAINS(nullptr, ins.data(), std::int32_t(ins.size()), lib_out.data(), std::int32_t(lib_out.size()),
                                        control.data(), std::int32_t(control.size()), &count, &result);
    const int err = errno;
    brel32_output_info written{};
    brel32_last_output(&written);
    brel32_set_progress(nullptr, nullptr);
    brel32_set_input_report(nullptr, nullptr);
    // A job cut short by a caught signal (332) says so before the signal ends the tool.
    const bool cut = code != 0 && written.incomplete;
    if (cut && code / 100 == BREL32_JOB_CANCELLED) {
        cli::progress_clear();
        cli::report_incomplete(output, code);
    }
    cli::remove_private_dir(own);
    cli::signals_release();   // a caught signal ends the tool here, the job cleaned up
    cli::progress_clear();
    const int out_err = pump.finish();
    if (code != 0) {
        cli::report_failure(code, err, output, ctl);
        if (cut && code / 100 != BREL32_JOB_CANCELLED) cli::report_incomplete(output, code);
        return exit_failed;
    }
    if (out_err != 0 && out_err != EPIPE) {
        std::fprintf(stderr, "brel32: writing standard output failed: %s\n", std::strerror(out_err));
        return exit_failed;
    }
    // How the job merged its runs, a line for each pass, how it wrote the output, and the
    // count; the count also goes to a user watching a terminal, not into a pipeline's
    // messages.
    if (o.verbose) std::fputs(brel32_merge_passes(), stderr);
    if (o.verbose && output != stdout_name) cli::report_output(output, written);
    if (o.verbose || (!o.quiet && terminal && output != stdout_name)) {
        const auto n = std::uint32_t(count);
        std::fprintf(stderr, "%u record%s written\n", n, n == 1 ? "" : "s");
    }
    return exit_ok;
}
}  // namespace

int main(int argc, char** argv) {
    options o;
    CLI::App app{
        "Sorts, merges and copies record files with the brel32 library. Records are lines ending in "
        "LF (a CR before the LF belongs to the line end, so CR LF files give the same fields) unless a "
        "FILE or RECO statement names another record type; --crlf reads lines ending in CR LF only, as "
        "the library does by default. The sort-style options and the control statements (-c or -f) say "
        "what to do; without any, the input is copied to the output in order. Without INPUT, or for "
        "INPUT -, standard input is read; without -o, or with -o -, standard output is written.",
        "brel32"};
    app.set_version_flag("--version", std::string("brel32 ") + brel32_version());
    app.add_option("-o,--output", o.output, "Output file; it is created or replaced; - is standard output")->type_name("OUTPUT");
    app.add_option("-c,--control", o.control,
                   "Control statements, e.g. \"SORT(1,10,CHA,A)\"; they follow "
                   "the statements of the sort-style options (not sort's -c, check)")
        ->type_name("TEXT");
    app.add_option("-f,--file", o.control_file,
                   "Read the control statements from FILE; - reads standard input "
                   "(not sort's -f: fold case with the f key modifier)")
        ->type_name("FILE");
    app.add_option("-t,--field-separator", o.sort.separator,
                   "Fields are separated by the character SEP "
                   "(without -t: by blanks, as sort separates them)")
        ->type_name("SEP");
    app.add_option("-k,--key", o.sort.keys,
                   "Sort by field F, -kF,F with the modifiers n (numeric), r (reverse), "
                   "f (fold case) and b (skip leading blanks); repeatable")
        ->type_name("F,F[nrfb]")
        ->allow_extra_args(false);
    app.add_flag("-n,--numeric-sort", o.sort.numeric, "Compare keys as numbers (NUM)");
    app.add_flag("-r,--reverse", o.sort.reverse, "Reverse the order of the keys");
    app.add_flag("-u,--unique", o.sort.unique, "Keep the first record of each group of equal keys");
    app.add_flag("-m,--merge", o.sort.merge, "Merge input files that are sorted already");
    app.add_flag("-z,--zero-terminated", o.sort.zero_ended, "Lines end in a zero byte, not LF");
    app.add_flag("-s,--stable", o.sort.stable, "Accepted: records with equal keys always keep their input order");
    app.add_flag("-b,--ignore-leading-blanks", o.sort.blanks, "Skip the leading blanks of the key fields");
    app.add_option("-S,--buffer-size", o.sort.size, "Memory to use: a number with the unit b, K (when none), M or G")->type_name("SIZE");
    app.add_option("-T,--temporary-directory", o.sort.temp_dir,
                   "Work files go to a directory of the job's own inside DIR (without -T and WORK: inside $TMPDIR, or /tmp)")
        ->type_name("DIR");
    app.add_flag("--crlf", o.crlf, "Records are lines ending in CR LF (FILE TXT) unless a statement names others");
    app.add_option("--parallel", o.parallel, "Use up to N threads for the job (default: the cores, at most 8)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    app.add_flag("-q,--quiet", o.quiet, "Print nothing on success, and show no progress");
    app.add_flag("-v,--verbose", o.verbose,
                 "Print how each merge pass merged the runs, how the output was written, the number of records "
                 "written, also into a pipe, and the work directories of killed jobs that the job removed");
    app.add_flag("--check", o.check, "Check the control statements only: read no input, write no file");
    app.add_flag("--show-statements", o.show, "Print the control statements the options became, and run nothing");
    app.add_option("--explain", o.explain, "Print the meaning of a result code and exit")->type_name("CODE");
    app.add_flag("--list-codes", o.list_codes, "Print every result code with its meaning and exit");
    app.add_option("INPUT", o.inputs, "Input files, read in the order given")->type_name("");
    app.formatter(std::make_shared<usage_format>());
    app.footer(
        "On a terminal, the number of records written is printed to standard error when the output is a "
        "file, and a progress line shows the input read, the records, the sorted runs and the merge pass. "
        "In a pipeline the tool is silent on success.\n\n"
        "The sort-style options give the output of LC_ALL=C sort -s with the same options; a form whose "
        "meaning would differ (a key over several fields or inside one, -u with a numeric or case-folded "
        "key) is refused with the reason.\n\n"
        "Exit status: 0 success; 1 the job or the check failed (the result code and its meaning are "
        "printed); 2 wrong command line.\n\n"
        "Examples:\n"
        "  cat data.csv | brel32 -t, -k2,2n | head\n"
        "  brel32 -k2,2n -o out.txt log.txt\n"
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
    o.sort.separator_given = app.count("-t") != 0;
    if (app.count("--output") && o.output.empty()) return usage_error("the output file name is empty");

    if (app.count("--control") && app.count("--file")) return usage_error("give the statements with -c or with -f, not both");
    if (o.list_codes) {
        cli::list_codes();
        return exit_ok;
    }
    if (!o.explain.empty() || app.count("--explain")) return explain(o.explain);
    std::string user;
    if (!read_control(o, user)) {
        std::fprintf(stderr, "brel32: cannot read the control statements from %s: %s\n", o.control_file.c_str(),
                     std::strerror(errno));
        return exit_usage;
    }
    cli::control_text control;
    std::string error;
    if (!compose_control(o, user, control, error)) return usage_error(error);
    if (o.show) return show_statements(o, control);
    if (o.check) return check(o, control);
    return run_job(o, control);
}
