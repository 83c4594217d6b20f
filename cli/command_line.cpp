// The reading of the command line. Sort's own rules hold: a word beginning with "-" is
// a cluster of letters, the letter that takes an argument takes the rest of the word or
// the next one; "--" ends the options; a long option may be any unambiguous prefix of
// its name (a prefix that names one of sort's options is sort's, so the tool's words
// never make a command line of sort ambiguous); options may follow the file names unless
// POSIXLY_CORRECT is set; and "+POS1 [-POS2]" is a key where it reads as one.
#include "command_line.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace cli {
namespace {

// Values start at 256, above any character code, because reader::apply switches on one int for
// both kinds of option: 'r' (114) can stand for -r and --reverse alike, while --check, which has
// no letter of its own here, is 257.
enum : int {
    opt_batch_size = 256,
    opt_check,
    opt_compress,
    opt_debug,
    opt_files0,
    opt_random_source,
    opt_sort,
    opt_parallel,
    opt_help,
    opt_version,
    opt_control_file,
    opt_copy,
    opt_crlf,
    opt_csv,
    opt_header,
    opt_check_statements,
    opt_show,
    opt_explain,
    opt_list_codes,
};

// An optional argument is taken only when it is attached with "=". The word after such an option
// stays a word of its own, so "--header 3" sets one header line and leaves 3 as a file name.
enum class arg : unsigned char { none, required, optional };

// The id is what reader::apply acts on. An entry that has a letter as its id behaves exactly as
// that letter does in a cluster.
struct long_option {
    std::string_view name;
    arg takes;
    bool sorts;   // one of sort's options
    int id;
};

// An id added here needs a case in reader::apply, or the option is found and then refused there.
// An option marked arg::required may have its value dereferenced in apply without a test, so that
// mark has to agree with the case.
constexpr long_option long_options[] = {
    {"ignore-leading-blanks", arg::none, true, 'b'},
    {"dictionary-order", arg::none, true, 'd'},
    {"ignore-case", arg::none, true, 'f'},
    {"general-numeric-sort", arg::none, true, 'g'},
    {"ignore-nonprinting", arg::none, true, 'i'},
    {"month-sort", arg::none, true, 'M'},
    {"human-numeric-sort", arg::none, true, 'h'},
    {"numeric-sort", arg::none, true, 'n'},
    {"random-sort", arg::none, true, 'R'},
    {"random-source", arg::required, true, opt_random_source},
    {"reverse", arg::none, true, 'r'},
    {"sort", arg::required, true, opt_sort},
    {"version-sort", arg::none, true, 'V'},
    {"batch-size", arg::required, true, opt_batch_size},
    {"check", arg::optional, true, opt_check},
    {"compress-program", arg::required, true, opt_compress},
    {"debug", arg::none, true, opt_debug},
    {"files0-from", arg::required, true, opt_files0},
    {"key", arg::required, true, 'k'},
    {"merge", arg::none, true, 'm'},
    {"output", arg::required, true, 'o'},
    {"stable", arg::none, true, 's'},
    {"buffer-size", arg::required, true, 'S'},
    {"field-separator", arg::required, true, 't'},
    {"temporary-directory", arg::required, true, 'T'},
    {"parallel", arg::required, true, opt_parallel},
    {"unique", arg::none, true, 'u'},
    {"zero-terminated", arg::none, true, 'z'},
    {"help", arg::none, true, opt_help},
    {"version", arg::none, true, opt_version},
    // The tool's own.
    {"control", arg::required, false, 'e'},
    {"control-file", arg::required, false, opt_control_file},
    {"copy", arg::none, false, opt_copy},
    {"crlf", arg::none, false, opt_crlf},
    {"csv", arg::none, false, opt_csv},
    {"header", arg::optional, false, opt_header},
    {"quiet", arg::none, false, 'q'},
    {"verbose", arg::none, false, 'v'},
    {"check-statements", arg::none, false, opt_check_statements},
    {"show-statements", arg::none, false, opt_show},
    {"explain", arg::required, false, opt_explain},
    {"list-codes", arg::none, false, opt_list_codes},
};

// Sort's letters and the tool's (e, q, v); the letters that take an argument.
constexpr std::string_view short_letters = "bcCdfghikmMnorRsStTuVyzeqv";
// A letter listed here must be in short_letters too, since the parser looks there first and
// refuses what it does not find.
constexpr std::string_view with_argument = "koStTye";

constexpr const char* see_help = "; brel32 --help lists the options";

// Finds a long option by its name or a prefix of it: an exact name first, then a prefix
// of one of sort's options alone, then of one of the tool's alone.
const long_option* find_long(std::string_view name, std::string& error) {
    // The full pass for an exact name has to come first: "--control" is also a prefix of
    // "--control-file" and would otherwise be reported as ambiguous.
    for (const auto& o : long_options)
        if (o.name == name) return &o;
    // The first round looks at sort's options and the second at the tool's. For example, "--he"
    // fits both help and header but gives help, because the first round finds it alone; "--head"
    // fits nothing of sort's and gives header in the second round.
    for (const bool sorts : {true, false}) {
        const long_option* found = nullptr;
        std::string all;
        int n = 0;
        for (const auto& o : long_options) {
            // substr stops at the end of o.name, so a typed name longer than the option's compares
            // unequal and is passed over. An empty name, as in "--=x", is a prefix of them all and
            // ends as ambiguous.
            if (o.sorts != sorts || o.name.substr(0, name.size()) != name) continue;
            found = &o;
            all += " '--" + std::string(o.name) + "'";
            ++n;
        }
        if (n == 1) return found;
        // Ambiguity in the first round ends the search without trying the tool's options: "--ver"
        // fits version-sort and version, and is refused there.
        if (n > 1) {
            error = "option '--" + std::string(name) + "' is ambiguous; possibilities:" + all;
            return nullptr;
        }
    }
    error = "unrecognized option '--" + std::string(name) + "'" + see_help;
    return nullptr;
}

// A word of a list (--check, --sort) by its name or an unambiguous prefix; the index
// of its meaning, or -1.
int find_word(std::string_view word, std::initializer_list<std::pair<std::string_view, int>> words) {
    // Meanings must not be negative, because callers take any negative result as a refusal: -1
    // when nothing fits, -2 when prefixes of different meanings do.
    int found = -1;
    for (const auto& [w, meaning] : words) {
        if (w == word) return meaning;
        // The empty word is kept out because it would be a prefix of each entry; "--check=" and
        // "--sort=" therefore end in -1 and are refused.
        if (!word.empty() && w.substr(0, word.size()) == word) {
            // Two words with the same meaning do not make a prefix ambiguous; only differing
            // meanings do. In the two lists used here the words differ in their first letter, so
            // "--sort=n" is already enough for numeric.
            if (found >= 0 && found != meaning) return -2;
            found = meaning;
        }
    }
    return found;
}

// Reads an unsigned decimal number after optional blanks and one plus sign. Zero is accepted, so
// callers that need at least 1 test for it themselves. False means that there was no digit or that
// some other character followed.
bool positive(std::string_view s, std::uint64_t& value) {
    value = 0;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        const std::uint64_t d = std::uint64_t(s[i] - '0');
        // A number too large for 64 bits sticks at the maximum instead of wrapping. With
        // 1844674407370955161 read so far, a 5 still fits and gives exactly the maximum, while a 6
        // lowers the limit to 1844674407370955160 and saturates. Later digits keep the maximum,
        // and the loop still checks them for stray characters.
        value = value > (std::numeric_limits<std::uint64_t>::max() - d) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                             : value * 10 + d;
    }
    return true;
}

// Turns single options into settings of cmd. Its methods return false with error filled in, and
// cmd may then hold the options read before the failure, so it should not be used after a false.
struct reader {
    command& cmd;
    std::string& error;

    // Returns false so that a caller can set the message and leave in one statement.
    bool refuse(std::string text) {
        error = std::move(text);
        return false;
    }

    // Adds a letter to the global ordering, which is separate from the letters inside a -k
    // definition. The letter b is entered twice, once with the flag true and once with it false;
    // the others are entered once.
    bool ordering(char letter) {
        cmd.sort.ordering_given = true;
        return add_order_letter(cmd.sort.global, letter, true, error) &&
               (letter != 'b' || add_order_letter(cmd.sort.global, 'b', false, error));
    }

    bool separator(const std::string& v) {
        char c = 0;
        if (v.empty()) return refuse("empty tab");
        if (v.size() == 1) c = v[0];
        else if (v == "\\0") c = 0;
        else return refuse("multi-character tab '" + v + "'");
        // Repeating the same separator is allowed. The separator_given flag is needed because zero
        // is a valid separator and so cannot mean that none was set.
        if (cmd.sort.separator_given && cmd.sort.separator != c) return refuse("incompatible tabs");
        cmd.sort.separator = c;
        cmd.sort.separator_given = true;
        // A separator alone counts as an ordering option, just as -k, -s, -u and the ordering
        // letters do.
        cmd.sort.ordering_given = true;
        return true;
    }

    // Shared by -c, -C and --check. A null v, from -c or a bare --check, means diagnose.
    bool check(const std::string* v) {
        check_mode m = check_mode::diagnose;
        if (v) {
            const int w = find_word(*v, {{"quiet", 1}, {"silent", 1}, {"diagnose-first", 0}});
            if (w < 0)
                return refuse("invalid argument '" + *v +
                              "' for '--check'; valid arguments are 'quiet', 'silent' and 'diagnose-first'");
            m = w == 1 ? check_mode::quiet : check_mode::diagnose;
        }
        // The same mode may be given twice, also in different spellings such as -C and
        // --check=silent; asking for both modes is refused.
        if (cmd.check != check_mode::none && cmd.check != m) return refuse("options '-cC' are incompatible");
        cmd.check = m;
        return true;
    }

    // One option with its argument (nullptr when none was given).
    bool apply(int id, const std::string* v) {
        // Precondition: v is not null for an option that requires an argument, as those cases
        // dereference it untested. The parser ensures this by reporting a missing argument before
        // it calls here.
        switch (id) {
            case 'b':
            case 'd':
            case 'f':
            case 'g':
            case 'h':
            case 'i':
            case 'M':
            case 'n':
            case 'r':
            case 'V': return ordering(char(id));
            case 'R':
            case opt_random_source:
                return refuse(std::string(id == 'R' ? "-R" : "--random-source") +
                              ": a random order is not offered: the tool's orders are repeatable; sort -R gives one");
            case opt_sort: {
                // Each meaning is the letter of the equivalent short option, so the word can be
                // handed back to apply: "--sort=month" runs the case of 'M', and "--sort=random"
                // gets the same refusal as -R.
                const int w = find_word(*v, {{"general-numeric", 'g'},
                                             {"human-numeric", 'h'},
                                             {"month", 'M'},
                                             {"numeric", 'n'},
                                             {"random", 'R'},
                                             {"version", 'V'}});
                if (w < 0)
                    return refuse("invalid argument '" + *v +
                                  "' for '--sort'; valid arguments are 'general-numeric', 'human-numeric', 'month', "
                                  "'numeric', 'random' and 'version'");
                return apply(w, nullptr);
            }
            case 'c': return check(nullptr);
            case 'C': {
                // check takes a pointer to a string, so the word needs an object that lives
                // through the call.
                const std::string quiet = "quiet";
                return check(&quiet);
            }
            case opt_check: return check(v);
            case opt_compress:
                return refuse(
                    "--compress-program is not offered: the work files are the engine's own; give -T a "
                    "directory with room instead");
            case opt_debug: cmd.debug = true; return true;
            case opt_batch_size: {
                std::uint64_t n = 0;
                // The value is only validated and not stored; 0 and 1 are refused by the next
                // test.
                if (!positive(*v, n)) return refuse("invalid --batch-size argument '" + *v + "'");
                if (n < 2) return refuse("invalid --batch-size argument '" + *v + "'; the least is 2");
                return true;   // the engine chooses how many runs a merge pass reads; the output is the same
            }
            case opt_parallel: {
                std::uint64_t n = 0;
                if (!positive(*v, n)) return refuse("invalid --parallel argument '" + *v + "'");
                if (n == 0) return refuse("number in parallel must be nonzero");
                // The limit is applied before the value is narrowed to unsigned. A plain cast
                // would turn 4294967296 into 0, whereas here it gives 64, as does a number that
                // saturated in positive.
                cmd.parallel = unsigned(n > 64 ? 64 : n);   // the engine's threads: at most 64
                return true;
            }
            case opt_files0:
                cmd.files0_from = *v;
                // The flag records that the option was given even when its value is empty. The
                // output, control-file and explain options keep such a flag for the same reason.
                cmd.files0_given = true;
                return true;
            case 'k': {
                key_def k;
                // parse_keydef reports through error itself, so there is no refuse here. Keys are
                // appended in command line order, which is their order of weight, and share the
                // list with keys of the +POS form.
                if (!parse_keydef(*v, k, error)) return false;
                cmd.sort.keys.push_back(k);
                cmd.sort.ordering_given = true;
                return true;
            }
            case 'm': cmd.sort.merge = true; return true;
            case 'o':
                // Naming the same output twice is accepted. The names are compared as text, so
                // "out" and "./out" count as different.
                if (cmd.output_given && cmd.output != *v) return refuse("multiple output files specified");
                cmd.output = *v;
                cmd.output_given = true;
                return true;
            case 's':
                cmd.sort.stable = true;
                cmd.sort.ordering_given = true;
                return true;
            case 'S': return parse_size(*v, cmd.sort.core_k, error);
            case 't': return separator(*v);
            case 'T':
                // The first directory that is not empty wins; later ones are accepted without
                // effect.
                if (cmd.sort.temp_dir.empty()) cmd.sort.temp_dir = *v;
                return true;
            case 'u':
                cmd.sort.unique = true;
                cmd.sort.ordering_given = true;
                return true;
            case 'y': return true;   // accepted and ignored, as by sort
            case 'z': cmd.sort.zero_ended = true; return true;
            case opt_help: cmd.help = true; return true;
            case opt_version: cmd.version = true; return true;
            case 'e':
                // Several -e options are joined in order, one per line: -e A -e B gives A, a line
                // feed, then B. The line feed keeps the last word of one from running into the
                // first word of the next.
                if (cmd.control_given) cmd.control += '\n';
                cmd.control += *v;
                cmd.control_given = true;
                return true;
            case opt_control_file:
                cmd.control_file = *v;
                cmd.control_file_given = true;
                return true;
            case opt_copy: cmd.copy = true; return true;
            case opt_crlf: cmd.crlf = true; return true;
            case opt_csv: cmd.sort.csv = true; return true;
            case opt_header: {
                // This 1 is what a bare --header means; positive overwrites it when there is a
                // value.
                std::uint64_t n = 1;
                // The upper bound also catches overflow, because positive returns the 64-bit
                // unsigned maximum for numbers too large, and that is above INT64_MAX.
                if (v && (!positive(*v, n) || n == 0 || n > std::uint64_t(INT64_MAX)))
                    return refuse("invalid --header argument '" + *v + "'; a number of lines from 1 is wanted");
                cmd.sort.header_lines = n;
                return true;
            }
            case 'q': cmd.quiet = true; return true;
            case 'v': cmd.verbose = true; return true;
            case opt_check_statements: cmd.check_statements = true; return true;
            case opt_show: cmd.show = true; return true;
            case opt_explain:
                cmd.explain = *v;
                cmd.explain_given = true;
                return true;
            case opt_list_codes: cmd.list_codes = true; return true;
            // Reached only by an id that has a table entry or a letter but no case above, so it
            // guards later additions to the tables.
            default: return refuse("an option without a meaning" + std::string(see_help));
        }
    }
};

// A word that stands for -y's argument only when it is a number, as sort takes it.
bool all_digits(std::string_view s) {
    // An empty word is not a number, so after -y it is left in place and read as a word of its
    // own.
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

// Goes through the words once from left to right, sorting each into a file name, an old-style key,
// the end mark, a long option or a cluster, and stops at the first error. The caller must pass
// error empty, since a text found in it after an old-style key was tried is taken as a failure.
bool parse_command_line(int argc, char** argv, command& cmd, std::string& error) {
    reader r{cmd, error};
    // Only the presence of the variable counts; an empty value turns the behaviour on as well.
    const bool posix = std::getenv("POSIXLY_CORRECT") != nullptr;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" is too short to be an option and so goes to the inputs, as does an empty
        // word.
        const bool is_option = !options_end && a.size() > 1 && a[0] == '-';
        if (!is_option) {
            if (!options_end) {
                // +POS1 [-POS2]: a key where it reads as one, else a file name.
                const bool pos2 = i + 1 < argc && argv[i + 1][0] == '-' && argv[i + 1][1] >= '0' && argv[i + 1][1] <= '9';
                const std::string next = pos2 ? argv[i + 1] : "";
                key_def k;
                // k is new for each word, so an attempt that fails halfway leaves nothing behind
                // for the next one. The second position is passed as null when the following word
                // does not begin with a minus sign and a digit.
                if ((!posix || pos2 || cmd.inputs.empty()) && parse_obsolete_key(a, pos2 ? &next : nullptr, k, error)) {
                    cmd.sort.keys.push_back(k);
                    cmd.sort.ordering_given = true;
                    // The second position has been used up with the first. Without this step, the
                    // -2 of "+1 -2" would be read next as a cluster and refused as an invalid
                    // option.
                    if (pos2) ++i;
                    continue;
                }
                // A false result has two meanings: with no message the word is a plain file name,
                // with one it was a faulty key and the parse ends.
                if (!error.empty()) return false;
            }
            cmd.inputs.push_back(a);
            // From here on each word is a file name: in "data -r" the -r becomes a second input,
            // where without the variable it would still reverse the order.
            if (posix) options_end = true;
            continue;
        }
        // Only the first "--" is dropped. A second one arrives with options_end set and is taken
        // as a file name.
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (a[1] == '-') {
            // The first "=" divides name from value, so "--output=a=b" names the file "a=b".
            const std::size_t eq = a.find('=');
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const long_option* o = find_long(name, error);
            if (!o) return false;
            std::string value;
            // Whether a value was given is kept apart from its text: "--output=" has an empty
            // value and must not take the next word in its place.
            const bool has_value = eq != std::string::npos;
            if (has_value) value = a.substr(eq + 1);
            // The message shows the option's full name, even if only a prefix was typed.
            if (o->takes == arg::none && has_value) {
                error = "option '--" + std::string(o->name) + "' doesn't allow an argument";
                return false;
            }
            if (o->takes == arg::required && !has_value) {
                if (i + 1 >= argc) {
                    error = "option '--" + std::string(o->name) + "' requires an argument";
                    return false;
                }
                // The next word is taken whatever it looks like, even when it begins with "-", and
                // advancing i keeps it from being read again as an option.
                value = argv[++i];
            }
            // Null tells apply that there is no argument: either the option takes none, or its
            // optional one was left out. In the other cases value is set, which keeps apply's
            // precondition.
            if (!r.apply(o->id, o->takes == arg::none || (o->takes == arg::optional && !has_value) ? nullptr : &value))
                return false;
            continue;
        }
        // Letters are applied in order until one takes an argument. In "-nrk2,2", n and r are
        // applied first, then k receives "2,2" and the word is finished.
        for (std::size_t j = 1; j < a.size(); ++j) {
            const char c = a[j];
            // Digits end here too: "-5" is refused unless it was used as the second position of an
            // old-style key.
            if (short_letters.find(c) == std::string_view::npos) {
                error = std::string("invalid option -- '") + c + "'" + see_help;
                return false;
            }
            if (with_argument.find(c) == std::string_view::npos) {
                if (!r.apply(c, nullptr)) return false;
                continue;
            }
            std::string value;
            if (j + 1 < a.size()) {
                // The rest of the word is taken as it stands, so "-o=x" names the file "=x"; only
                // long options treat "=" as a divider.
                value = a.substr(j + 1);
            } else if (i + 1 < argc) {
                // As with long options, the word may begin with "-". For -y, stepping i back
                // returns a word that is not a number to the main loop, so in "-y file" the name
                // still becomes an input; apply ignores the value either way.
                value = argv[++i];
                // -y takes the next word only when it is a number.
                if (c == 'y' && !all_digits(value)) --i;
            } else {
                error = std::string("option requires an argument -- '") + c + "'";
                return false;
            }
            if (!r.apply(c, &value)) return false;
            // The rest of the word was the value, so the loop must not go on to read its
            // characters as letters: the n in "-k2,2n" belongs to the key and is not a global -n.
            break;
        }
    }
    // Conflicts are refused here only where one setting is repeated with another value, as for -t,
    // -o and the check mode. Combinations such as --debug with -o are simply recorded side by side
    // in cmd.
    return true;
}

}  // namespace cli

namespace cli {

// Returns the whole help text as one constant, kept by hand. A change to the option tables or to a
// limit in reader::apply, such as the 64 threads, has to be repeated here.
std::string help_text() {
    // The raw string ends only at a closing parenthesis followed by the word help and a quote, so
    // the text may hold quotes, backslashes and parentheses unescaped. It begins directly after
    // the opening parenthesis to avoid an empty first line, and its last line already ends in a
    // line feed.
    return R"help(Usage: brel32 [OPTION]... [FILE]...
  or:  brel32 [OPTION]... --files0-from=F
  or:  brel32 -e STATEMENTS | --control-file=FILE [OPTION]... [FILE]...
  or:  brel32 --check-statements -e STATEMENTS | --control-file=FILE
  or:  brel32 --explain CODE
Sorts, merges, checks and copies record files with the brel32 library. A command line
of sort means what it means to sort, and gives the bytes and exit status of LC_ALL=C
sort: whole lines compared bytewise, as sort orders bytes in the C locale, whatever the
locale. Without FILE, or for FILE -, standard input is read; the output goes to
standard output unless -o names a file.

Sort's options, as sort has them:
  -b, --ignore-leading-blanks  skip the blanks at the start of the keys
  -d, --dictionary-order       only blanks, letters and digits count
  -f, --ignore-case            lower case letters count as upper case
  -g, --general-numeric-sort   keys are numbers as strtod reads them (1e3, inf)
  -i, --ignore-nonprinting     only printable bytes count
  -M, --month-sort             keys are month names, JAN to DEC, in any case
  -h, --human-numeric-sort     keys are sizes with a suffix (2K, 1G)
  -n, --numeric-sort           keys are numbers: digits, a point, a minus sign
  -r, --reverse                the reverse order
      --sort=WORD              general-numeric, human-numeric, month, numeric or
                               version: the same as -g, -h, -M, -n or -V
  -V, --version-sort           keys are versions (1.2 before 1.10)
  -c, --check, --check=diagnose-first  check that the one input is sorted; the first
                               line out of order goes to standard error
  -C, --check=quiet, --check=silent  the same check, silent: only the exit status
  -k, --key=KEYDEF             sort by the key KEYDEF (several -k: the first counts most)
  -m, --merge                  merge the inputs as they come, sorted already
  -o, --output=FILE            write to FILE (created or replaced), not standard output
  -s, --stable                 lines of equal keys keep their input order
  -S, --buffer-size=SIZE       memory to use: a number of K, or with b K M G T P E or %
                                 (default: as sort chooses, and no more than the input
                                 files need)
  -t, --field-separator=SEP    fields end at each SEP, not at blanks after non-blanks
  -T, --temporary-directory=DIR  put the work files in a directory of the job's own
                               inside DIR, not inside $TMPDIR or /tmp
  -u, --unique                 write only the first line of each group of equal keys
  -z, --zero-terminated        lines end in a zero byte, not LF
      --batch-size=NMERGE      accepted; the engine chooses how many runs it merges
      --debug                  under each output line, mark the bytes each key
                               compares, and the whole line unless -s or -u; warn
                               on standard error about options that look wrong
      --files0-from=F          read the input names from F, each ended by a zero byte
      --parallel=N             use up to N threads (default: all the cores, at most 64)
  -y                           accepted and ignored, as by sort
Refused, each with its reason: -R, --sort=random and --random-source (no random
order), --compress-program; --debug with -c, -C or -o, as by sort.

KEYDEF is F[.C][OPTS][,F[.C][OPTS]]: from character C (from 1; 1 when not given) of
field F (from 1) to character C of field F (0 or not given: the field's end), or to the
line's end without the second part. OPTS are the letters b d f g h i M n r V; a key
with letters of its own takes none of the options above. Without -k the whole line is
the key; lines of equal keys are ordered by their bytes, unless -s or -u.

What the tool adds:
  -e, --control=STATEMENTS     control statements, e.g. "SORT(1,10,CHA,A)"; they follow
                               the statements the options became
      --control-file=FILE      read the control statements from FILE; - is standard input
      --copy                   copy the input in input order, unsorted
      --crlf                   records are lines ending in CR LF (FILE TXT)
      --csv                    records are CSV as RFC 4180 has them (FILE RFC): a quoted
                                 field may hold the separator (-t, a comma by default),
                                 line ends and doubled quotes; keys compare the values
      --header[=N]             the first line (N lines) of the first input is written
                                 first, unsorted; as many lines at the head of every
                                 input are its header and are dropped (CSV: records)
      --check-statements       check the control statements only: read no input, write
                               no file (exit 1 when they are wrong)
      --show-statements        print the control statements the options became, run nothing
      --explain=CODE           print the meaning of a result code
      --list-codes             print every result code with its meaning
  -q, --quiet                  print nothing on success, and show no progress
  -v, --verbose                print how each merge pass merged the runs, how the output
                               was written, the number of records written, also into a
                               pipe, the work directories of killed jobs that the job
                               removed, and a word on a last line without its line end
      --help                   display this help and exit
      --version                output version information and exit

Records are lines ending in LF (a CR before the LF belongs to the line end, so CR LF
files give the same fields; sort keeps the CR in the last field) unless --crlf, -z or a
FILE or RECO statement names another record type. With control statements and no
ordering option, the statements decide: without SORT or MERG the input is copied.
On a terminal, with the output in a file, the number of records written is printed to
standard error and a progress line shows the work; in a pipeline the tool is silent on
success.

Exit status: 0 success; 1 disorder found by -c or -C, or statements refused by
--check-statements; 2 every error (the result code and its meaning are printed).

Examples:
  brel32 -k2,2n -o out.txt log.txt
  cat data.csv | brel32 -t, -k2,2n | head
  brel32 -u -o out.txt in.txt
  brel32 -c sorted.txt
  brel32 --csv --header -t, -k3,3 -o out.csv export.csv
  brel32 -e "SORT(1,10,CHA,A)" -o sorted.txt data.txt
  brel32 -e 'SORT(1,10,CHA,A) INCL(13,1,CHA,EQ,"X")' -o out.txt in.txt
  brel32 -e "MERG(1,5,NUM,D)" -o all.txt part1.txt part2.txt
  brel32 --control-file=job.ctl -o out.txt "name with blanks.txt"
  brel32 --explain 21402
)help";
}

}  // namespace cli
