// brel32, the command-line tool: a command line of sort sorts, merges or checks as sort
// does, through the C interface; control statements say more. It also checks
// statements and tells in words what a result code means. Exit status as sort's: 0
// success, 1 disorder found by -c or -C (or statements refused by --check-statements),
// 2 every error.
#include "command_line.h"
#include "debug.h"
#include "ordered.h"
#include "report.h"
#include "signals.h"
#include "sort_options.h"
#include "streams.h"
#include "terminal.h"
#include "work_dir.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "brel32.h"

namespace {

constexpr int exit_ok = 0, exit_disorder = 1, exit_error = 2;
constexpr const char* stdin_name = "/dev/stdin";
constexpr const char* stdout_name = "/dev/stdout";
// The tool's records unless a FILE or RECO statement names them: lines ending in LF
// (a CR before the LF is line end too); --crlf keeps the library's own TXT.
constexpr std::string_view lf_lines = "FILE(GP,(10),())";
constexpr std::string_view crlf_lines = "FILE(TXT)";

// The THREADS statement of --parallel=N, or of all the machine's cores.
std::string threads_statement(const cli::command& o) {
    unsigned n = o.parallel;
    if (n == 0) n = std::max(1u, std::min(std::thread::hardware_concurrency(), 64u));
    return "THREADS(" + std::to_string(n) + ") ";
}

// The records of a file of `size` bytes, estimated from the record ends in its first
// megabyte (end: LF, or the zero byte of -z); -1 when it cannot be read.
double records_in(const std::string& name, double size, char end) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    static constexpr std::size_t sample = 1 << 20;
    std::vector<char> buf(sample);
    const ssize_t got = ::pread(fd, buf.data(), sample, 0);
    ::close(fd);
    if (got < 0) return -1;
    if (got == 0) return 0;
    const double ends = double(std::count(buf.data(), buf.data() + got, end));
    return std::max(1.0, ends * size / double(got));
}

// The memory of a job without -S, chosen as sort chooses its buffer: the larger of the
// memory available and an eighth of the physical memory, within the process's limits,
// and no more than the input needs when the sizes of all inputs are known; never less
// than the engine's least. The engine cuts its memory into 40 shares, 28 of them data
// areas and ten the pointer area, where a record takes an element and, while its batch
// is sorted, a key of 16 bytes each: the input needs the larger of its bytes over the
// data areas' part and its records' 32 bytes over the pointer area's, and a tenth more
// (a record that does not fit the rest of an area begins the next), so that an input
// that fits the machine is sorted in one batch, from memory straight to the output.
std::uint64_t default_core_k(const cli::command& o) {
    const double page = double(::sysconf(_SC_PAGESIZE));
    const double total = double(::sysconf(_SC_PHYS_PAGES)) * page;
    const double avail = double(::sysconf(_SC_AVPHYS_PAGES)) * page;
    double mem = std::max(avail, total / 8);
    for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit r {};
        if (::getrlimit(which, &r) == 0 && r.rlim_cur != RLIM_INFINITY) mem = std::min(mem, double(r.rlim_cur) / 2);
    }
    bool known = !o.inputs.empty() && !o.files0_given;
    double bytes = 0, records = 0;
    for (const auto& name : o.inputs) {
        struct stat st {};
        if (name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            known = false;
            break;
        }
        const double size = double(st.st_size);
        const double r = records_in(name, size, o.sort.zero_ended ? '\0' : '\n');
        bytes += size;
        records += r < 0 ? size / 100 : r;   // unreadable: the job reports it
    }
    if (known) {
        constexpr double data_part = 28.0 / 40, ptr_part = 10.0 / 40, per_record = 32;
        const double need = std::max(bytes / data_part, records * per_record / ptr_part) * 1.1;
        mem = std::min(mem, need + 1024.0 * 1024);
    }
    const double k = mem / 1024;
    return k < 80 ? 80 : k > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint64_t(k);
}

int usage_error(const std::string& text) {
    std::fprintf(stderr, "brel32: %s\n", text.c_str());
    return exit_error;
}

// Reads the control statements from -e, --control-file=FILE or --control-file=- (standard input).
bool read_control(const cli::command& o, std::string& text) {
    if (!o.control_file_given) {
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

// Reads the input names of --files0-from=F: each ended by a zero byte (the last one may
// lack it), none empty, and "-" not among names read from standard input.
bool read_files0(const cli::command& o, std::vector<std::string>& names, std::string& error) {
    std::string bytes;
    if (o.files0_from == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(o.files0_from, std::ios::binary);
        if (!in) {
            error = "cannot open " + o.files0_from + " for reading: " + std::strerror(errno);
            return false;
        }
        std::ostringstream s;
        s << in.rdbuf();
        bytes = s.str();
    }
    std::size_t at = 0, n = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) end = bytes.size();
        ++n;
        std::string name = bytes.substr(at, end - at);
        if (name.empty()) {
            error = o.files0_from + ":" + std::to_string(n) + ": invalid zero-length file name";
            return false;
        }
        if (name == "-" && o.files0_from == "-") {
            error = "when reading file names from stdin, no file name of '-' allowed";
            return false;
        }
        names.push_back(std::move(name));
        at = end + 1;
    }
    if (names.empty()) {
        error = "no input from " + o.files0_from;
        return false;
    }
    return true;
}

// The statements of the tool's own options, then a line end and the user's text. With
// neither a WORK statement of the options nor -T, work files go to $TMPDIR or /tmp; a
// WORK statement of the user's comes later and wins.
bool compose_control(const cli::command& o, cli::ordering wanted, const std::string& user, cli::control_text& ctl,
                     std::string& error) {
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
    cli::sort_style style = o.sort;
    if (style.core_k == 0) style.core_k = default_core_k(o);   // a CORE of the user's statements comes later and wins
    if (!cli::sort_statements(style, wanted, sorting, error)) return false;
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
    if (text.empty())
        return usage_error(std::to_string(value) + " is not a result code of the library; brel32 --list-codes lists them");
    std::printf("%u: %s\n", value, text.c_str());
    return exit_ok;
}

// The library's default record type for the jobs of this process.
void set_default_records(const cli::command& o) {
    const std::string_view d = o.crlf ? crlf_lines : lf_lines;
    brel32_set_default_file(d.data(), std::int32_t(d.size()));
}

// --show-statements: the control text the options became, the default record type as
// a comment in front.
int show_statements(const cli::command& o, const cli::control_text& control, const cli::control_text* merged_by) {
    std::printf("[records unless a FILE or RECO statement names them: %.*s]\n", int((o.crlf ? crlf_lines : lf_lines).size()),
                (o.crlf ? crlf_lines : lf_lines).data());
    if (merged_by) std::printf("[the inputs are merged as they come, by: %s]\n", merged_by->text.c_str());
    std::printf("%s\n", control.text.c_str());
    return exit_ok;
}

int check_statements(const cli::command& o, const cli::control_text& control) {
    if (!fits(control.text)) return usage_error("the control statements are too long");
    const std::int32_t code = brel32_check_statements(control.text.data(), std::int32_t(control.text.size()));
    if (code == 0) {
        if (!o.quiet) std::fprintf(stderr, "brel32: statements OK\n");
        return exit_ok;
    }
    cli::report_failure(std::uint32_t(code), -1, o.output, control);
    return exit_disorder;
}

// Whether standard error and standard output are the same terminal: the progress line
// would then share its line with the records.
bool stdout_is_stderr_terminal() {
    struct stat a{}, b{};
    if (::fstat(STDOUT_FILENO, &a) != 0 || ::fstat(STDERR_FILENO, &b) != 0) return false;
    return ::isatty(STDOUT_FILENO) && a.st_rdev == b.st_rdev && a.st_ino == b.st_ino;
}

// The rules the check and the merge compare by: the keys of the control text, the record
// type it reads, sort's last resort and -u.
struct compiled_rules {
    cli::order_rules rules;
    std::unique_ptr<brel32_keys, void (*)(brel32_keys*)> keys{nullptr, brel32_keys_free};
};

bool compile_rules(const cli::command& o, const cli::control_text& ctl, compiled_rules& c) {
    std::uint32_t code = 0;
    c.keys.reset(brel32_keys_new(ctl.text.data(), std::int32_t(ctl.text.size()), &code));
    if (!c.keys) {
        cli::report_failure(code, -1, o.output, ctl);
        return false;
    }
    const std::int32_t t = brel32_record_type_of(ctl.text.data(), std::int32_t(ctl.text.size()), &c.rules.type);
    if (t != 0) {
        cli::report_failure(std::uint32_t(t), -1, o.output, ctl);
        return false;
    }
    c.rules.keys = c.keys.get();
    c.rules.last_resort = cli::last_resort(o.sort);
    c.rules.reverse = o.sort.global.reverse;
    c.rules.unique = o.sort.unique;
    c.rules.header = o.sort.header_lines;
    return true;
}

int report_read(const cli::read_failure& f) {
    std::string msg = "brel32: result " + std::to_string(f.err ? f.code * 100 + std::uint32_t(f.err) : f.code) + ": " +
                      brel32_result_text(f.code);
    if (!f.name.empty()) msg += ": " + f.name;
    if (f.err) msg += std::string(": ") + std::strerror(f.err);
    if (f.code == BREL32_INPUT_OPEN_FAILED) msg += cli::statement_hint(f.name);
    std::fprintf(stderr, "%s\n", msg.c_str());
    return exit_error;
}

// -c and -C: one input, in order or not.
int check_order(const cli::command& o, const std::vector<std::string>& inputs, const cli::control_text& ctl) {
    compiled_rules c;
    if (!compile_rules(o, ctl, c)) return exit_error;
    // The check cuts records as they stand in the file; these types are described by a
    // header at the file's head (the length width, the record length) that it reads not.
    const std::int32_t t = c.rules.type.file_type;
    if (t == BREL32_TYPE_RV || t == BREL32_TYPE_CVS || t == BREL32_TYPE_DB3)
        return usage_error(std::string("-c and -C do not check files of the record type ") +
                           (t == BREL32_TYPE_RV ? "RV" : t == BREL32_TYPE_CVS ? "CVS" : "DB3") +
                           ", whose records a header at the file's head describes");
    cli::read_failure f;
    const int r = cli::check_order(inputs.empty() ? "-" : inputs[0], c.rules, o.check == cli::check_mode::diagnose, f);
    return r == 2 ? report_read(f) : r;
}

// The names of the job's inputs and output in the library's name syntax.
bool job_names(const std::vector<std::string>& inputs, const std::string& output, std::string& ins, std::string& out,
               std::string& error) {
    for (const auto& name : inputs) {
        if (!ins.empty()) ins += ' ';
        if (!quote_name(name, ins)) {
            error = name.empty() ? "an input file name is empty"
                                 : "the file name '" + name + "' holds a double quote, which the library cannot take";
            return false;
        }
    }
    if (!quote_name(output, out)) {
        error = "the file name '" + output + "' holds a double quote, which the library cannot take";
        return false;
    }
    return true;
}

// The job's own work directory inside the one its statements name (checked just
// before): a WORK statement for it follows the statements. The directories of tools
// that were killed there go first (-v says which). Where none can be made, or a byte
// 26 ends the statements before that WORK, the job works in the named one itself.
cli::control_text own_work_dir(const cli::command& o, const cli::control_text& ctl, cli::private_work& own) {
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

// The merge of -m on a thread of its own, writing into a pipe that the job copies to
// the output: a merge that cannot go on stops the job, so the output stays as it was.
struct merge_feed {
    cli::merger m;
    cli::read_failure failure;
    bool failed = false;
    int read_fd = -1, write_fd = -1;
    std::thread thread;

    bool start(const cli::order_rules& rules, std::string& name) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read_fd = fds[0];
        write_fd = fds[1];
        name = "/dev/fd/" + std::to_string(read_fd);
        try {
            thread = std::thread([this, rules] {
                // A job that ended early closes nothing the merge writes to; the tool
                // closes its end after the job, and the write fails with EPIPE here
                // rather than a signal.
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
                if (!m.merge(write_fd, rules, failure)) {
                    failed = failure.code != 0;
                    if (failed) cli::signals_stop_job();
                }
                ::close(write_fd);
                write_fd = -1;
            });
        } catch (...) {
            errno = EAGAIN;
            return false;
        }
        return true;
    }

    void finish() {
        if (read_fd >= 0) ::close(read_fd);
        read_fd = -1;
        if (thread.joinable()) thread.join();
        if (write_fd >= 0) ::close(write_fd);
        write_fd = -1;
    }

    ~merge_feed() { finish(); }
};

int run_job(const cli::command& o, std::vector<std::string> inputs, const cli::control_text& ctl_given,
            const cli::control_text* merge_keys) {
    // No input, or "-", is standard input; without -o, standard output ("-o -" is a
    // file named -, as sort has it).
    if (inputs.empty()) inputs.push_back("-");
    const std::string output = o.output_given ? o.output : stdout_name;
    if (o.output_given && o.output.empty()) return usage_error("the output file name is empty");
    if (!fits(ctl_given.text)) return usage_error("the statements are too long");
    // Statements are checked first, so a job refused on them reports the same code as
    // --check-statements (a batch call would fold an error number into it) and touches no file.
    const std::int32_t refused = brel32_check_statements(ctl_given.text.data(), std::int32_t(ctl_given.text.size()));
    if (refused != 0) {
        cli::report_failure(std::uint32_t(refused), -1, output, ctl_given);
        return exit_error;
    }

    compiled_rules rules;
    merge_feed feed;
    std::vector<std::string> lib_inputs = inputs;
    if (merge_keys) {
        if (!compile_rules(o, *merge_keys, rules)) return exit_error;
        if (!feed.m.open(inputs, feed.failure)) return report_read(feed.failure);
        lib_inputs.clear();
        lib_inputs.emplace_back();
    } else {
        for (auto& name : lib_inputs)
            if (name == "-") name = stdin_name;
    }
    std::string ins, out, error;
    if (merge_keys) lib_inputs[0] = "/dev/fd/0";   // a stand-in of the right form while the names are checked
    if (!job_names(lib_inputs, output, ins, out, error)) return usage_error(error);
    if (!fits(ins)) return usage_error("the file names are too long");
    cli::private_work own;
    const cli::control_text ctl = own_work_dir(o, ctl_given, own);
    const std::string& control = ctl.text;

    cli::stdout_pump pump;
    std::string lib_out = out;
    if (output == stdout_name) {
        std::string pipe_name;
        if (!pump.start(pipe_name, o.debug ? &o.sort : nullptr)) {
            std::fprintf(stderr, "brel32: cannot pass standard output to the library: %s\n", std::strerror(errno));
            cli::remove_private_dir(own);
            return exit_error;
        }
        lib_out.clear();
        quote_name(pipe_name, lib_out);
    }
    brel32_set_message_box(cli::message_box);
    // The progress line only where it shares its line with nothing: standard error a
    // terminal, and the records not written to that same terminal.
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    const bool records_on_terminal = output == stdout_name && stdout_is_stderr_terminal();
    int show = 1;   // its address tells the callback to draw the progress line
    brel32_set_progress(cli::signals_progress, !o.quiet && terminal && !records_on_terminal ? &show : nullptr);
    cli::input_notes notes{o.verbose, o.control_given || o.control_file_given || o.crlf, merge_keys != nullptr,
                           std::find(inputs.begin(), inputs.end(), "-") != inputs.end()};
    if (!o.quiet) brel32_set_input_report(cli::note_input, &notes);
    cli::signals_catch();
    if (merge_keys) {
        std::string name;
        if (!feed.start(rules.rules, name)) {
            std::fprintf(stderr, "brel32: cannot start the merge: %s\n", std::strerror(errno));
            cli::remove_private_dir(own);
            return exit_error;
        }
        ins.clear();
        quote_name(name, ins);
    }
    std::int32_t count = 0, result = 0;
    errno = 0;
    const std::uint32_t code = S_2MAINS(nullptr, ins.data(), std::int32_t(ins.size()), lib_out.data(), std::int32_t(lib_out.size()),
                                        control.data(), std::int32_t(control.size()), &count, &result);
    const int err = errno;
    brel32_output_info written{};
    brel32_last_output(&written);
    feed.finish();
    brel32_set_progress(nullptr, nullptr);
    brel32_set_input_report(nullptr, nullptr);
    // A job cut short by a caught signal (332) says so before the signal ends the tool.
    const bool cut = code != 0 && written.incomplete;
    cli::progress_clear();
    if (cut && code / 100 == BREL32_JOB_CANCELLED && !feed.failed) cli::report_incomplete(output, code);
    cli::remove_private_dir(own);
    cli::signals_release();   // a caught signal ends the tool here, the job cleaned up
    const int out_err = pump.finish();
    if (feed.failed) {
        report_read(feed.failure);
        if (cut) cli::report_incomplete(output, code);
        return exit_error;
    }
    if (code != 0) {
        cli::report_failure(code, err, output, ctl);
        if (cut && code / 100 != BREL32_JOB_CANCELLED) cli::report_incomplete(output, code);
        return exit_error;
    }
    if (out_err != 0 && out_err != EPIPE) {
        std::fprintf(stderr, "brel32: writing standard output failed: %s\n", std::strerror(out_err));
        return exit_error;
    }
    // How the job merged its runs, a line for each pass, how it wrote the output, and the
    // count; the count also goes to a user watching a terminal, not into a pipeline's
    // messages.
    if (o.verbose) {
        std::istringstream passes(brel32_merge_passes());
        for (std::string line; std::getline(passes, line);) std::fprintf(stderr, "brel32: %s\n", line.c_str());
    }
    if (o.verbose && output != stdout_name) cli::report_output(output, written);
    if (o.verbose || (!o.quiet && terminal && output != stdout_name)) {
        const auto n = std::uint32_t(count);
        std::fprintf(stderr, "brel32: %u record%s written\n", n, n == 1 ? "" : "s");
    }
    return exit_ok;
}

// The combinations sort refuses, and those of the tool's own options.
bool refuse_combinations(const cli::command& o, std::string& error) {
    const bool statements = o.control_given || o.control_file_given;
    if (o.debug && o.check != cli::check_mode::none)
        error = std::string("options '-") + (o.check == cli::check_mode::quiet ? 'C' : 'c') + " --debug' are incompatible";
    else if (o.debug && o.output_given) error = "options '-o --debug' are incompatible";
    else if (o.debug && (statements || o.sort.csv || o.crlf || o.copy))
        error =
            "--debug marks the keys of sort's lines: it takes no control statements, --csv, --crlf or --copy; "
            "--show-statements prints how they are read";
    else if (o.control_given && o.control_file_given) error = "give the statements with -e or with --control-file, not both";
    else if (o.check != cli::check_mode::none && o.output_given)
        error = std::string("options '-") + (o.check == cli::check_mode::quiet ? 'C' : 'c') + "o' are incompatible";
    else if (o.check != cli::check_mode::none && o.inputs.size() > 1)
        error = "extra operand '" + o.inputs[1] + "' not allowed with -" + (o.check == cli::check_mode::quiet ? 'C' : 'c');
    else if (o.files0_given && !o.inputs.empty())
        error = "extra operand '" + o.inputs[0] + "'; file operands cannot be combined with --files0-from";
    else if (o.copy && (o.sort.ordering_given || o.sort.merge || o.check != cli::check_mode::none))
        error = "--copy keeps the input order: it takes no ordering option, -m, -c or -C";
    else if (o.copy && statements)
        error = "--copy with control statements: the statements decide (without SORT or MERG they copy)";
    else if (o.sort.merge && statements && o.check == cli::check_mode::none)
        error =
            "-m merges the inputs as they come, by the options' keys; with control statements use MERG, which "
            "sorts inputs that are out of order";
    else return true;
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    cli::command o;
    std::string error;
    if (!cli::parse_command_line(argc, argv, o, error)) return usage_error(error);
    if (o.help) {
        std::fputs(cli::help_text().c_str(), stdout);
        return exit_ok;
    }
    if (o.version) {
        std::printf("brel32 %s\n", brel32_version());
        return exit_ok;
    }
    if (o.list_codes) {
        cli::list_codes();
        return exit_ok;
    }
    if (o.explain_given) return explain(o.explain);
    // A statement text where a file name stands, as the options before this tool's
    // letters were sort's took it: say where statements go now.
    for (const auto& name : o.inputs)
        if (!cli::statement_hint(name).empty() && ::access(name.c_str(), F_OK) != 0)
            return usage_error("'" + name + "' is no file" + cli::statement_hint(name));
    if (!refuse_combinations(o, error)) return usage_error(error);

    std::vector<std::string> inputs = o.inputs;
    const bool reads_stdin = inputs.empty() || std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
    if (o.control_file_given && o.control_file == "-" && !o.check_statements && !o.show && !o.files0_given && reads_stdin)
        return usage_error("standard input cannot hold both the statements (--control-file=-) and the records");
    if (o.files0_given && o.files0_from == "-" && o.control_file_given && o.control_file == "-")
        return usage_error("standard input cannot hold both the statements (--control-file=-) and the names (--files0-from=-)");
    if (o.files0_given && !read_files0(o, inputs, error)) return usage_error(error);
    if (o.control_file_given && o.control_file == "-" && !o.check_statements && !o.show &&
        std::find(inputs.begin(), inputs.end(), "-") != inputs.end())
        return usage_error("standard input cannot hold both the statements (--control-file=-) and the records");
    if (o.check != cli::check_mode::none && inputs.size() > 1)
        return usage_error("extra operand '" + inputs[1] + "' not allowed with -" + (o.check == cli::check_mode::quiet ? 'C' : 'c'));
    std::string user;
    if (!read_control(o, user)) {
        std::fprintf(stderr, "brel32: cannot read the control statements from %s: %s%s\n", o.control_file.c_str(),
                     std::strerror(errno), cli::statement_hint(o.control_file, true).c_str());
        return exit_error;
    }
    set_default_records(o);
    cli::report_types_named(o.control_given || o.control_file_given || o.crlf);
    // The options sort, unless statements are given and no ordering option, or --copy.
    const bool statements = o.control_given || o.control_file_given;
    const bool sort_wanted = !o.copy && (o.sort.ordering_given || !statements);
    const bool checking = o.check != cli::check_mode::none, merging = o.sort.merge && !checking;
    const cli::ordering wanted = !sort_wanted          ? cli::ordering::none
                                 : checking || merging ? cli::ordering::keys
                                                       : cli::ordering::sort;
    cli::control_text control, merge_keys;
    if (!compose_control(o, wanted, user, control, error)) return usage_error(error);
    if (merging) {
        merge_keys = control;
        if (!compose_control(o, cli::ordering::none, user, control, error)) return usage_error(error);
    }
    if (o.show) return show_statements(o, control, merging ? &merge_keys : nullptr);
    if (o.check_statements) return check_statements(o, control);
    if (o.debug)
        for (const auto& line : cli::debug_warnings(o.sort)) std::fprintf(stderr, "brel32: %s\n", line.c_str());
    if (o.check != cli::check_mode::none) return check_order(o, inputs, control);
    return run_job(o, inputs, control, merging ? &merge_keys : nullptr);
}
