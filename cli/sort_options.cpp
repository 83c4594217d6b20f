// Sort's ordering options read as sort reads them, and their translation into control
// statements: each key a SPAN key with sort's order as its type (LEX, DEC, GEN, HUM, MON,
// VER and the modifiers D, I, F), -t a DELI without quoting, sort's last resort TIEB
// unless -s or -u, -u DUPK. Without -k the whole line is the key.
#include "sort_options.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::uint64_t least_core_k = 80;   // the engine's least memory: CORE(80)
constexpr std::uint64_t most_core_k = 0xFFFFFFFFu;
constexpr std::uint64_t most_position = 2147483647;   // the largest field or character SPAN takes

// Sort's digits: an optional '+', then digits; a number too large for the count stands
// for the largest count, as a field past every line. False when no digit is there.
bool count(std::string_view s, std::size_t& at, std::uint64_t& value) {
    std::size_t i = at;
    if (i < s.size() && s[i] == '+') ++i;
    const std::size_t digits = i;
    value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const std::uint64_t d = std::uint64_t(s[i] - '0');
        value = value > (std::numeric_limits<std::uint64_t>::max() - d) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                             : value * 10 + d;
    }
    if (i == digits) return false;
    at = i;
    return true;
}

}  // namespace

std::string order_letters(const order_flags& f, bool blanks_and_reverse) {
    std::string s;
    if (blanks_and_reverse && (f.blank_start || f.blank_end)) s += 'b';
    if (f.dictionary) s += 'd';
    if (f.fold) s += 'f';
    if (f.general) s += 'g';
    if (f.human) s += 'h';
    if (f.nonprinting) s += 'i';
    if (f.month) s += 'M';
    if (f.numeric) s += 'n';
    if (f.random) s += 'R';
    if (blanks_and_reverse && f.reverse) s += 'r';
    if (f.version) s += 'V';
    return s;
}

namespace {

bool compatible(const order_flags& f) {
    const int orders = int(f.general) + int(f.human) + int(f.month) + int(f.numeric) + int(f.random) + int(f.version);
    if (orders > 1) return false;
    return !((f.dictionary || f.nonprinting) && (f.general || f.human || f.month || f.numeric));
}

// The ordering letters after a position, up to the end or a comma.
bool key_letters(std::string_view s, std::size_t& at, key_def& k, bool start, std::string& error) {
    for (; at < s.size() && s[at] != ','; ++at) {
        if (std::string_view("bdfghiMnRrV").find(s[at]) == std::string_view::npos) return false;
        if (!add_order_letter(k.flags, s[at], start, error)) return false;
    }
    return true;
}

// One end of a SPAN key: field, character (left out where it is the default: 1 at the
// start, 0 at the end) and B for sort's b. Numbers past any line stand as the largest
// the statement takes, which lies past any line as well.
std::string span_position(std::uint64_t field, std::uint64_t chr, bool blanks, bool start) {
    const auto number = [](std::uint64_t v) { return std::to_string(v > most_position ? most_position : v); };
    std::string p = number(field);
    if (start ? chr != 1 : chr != 0) p += "." + number(chr);
    if (blanks) p += 'B';
    return p;
}

// A key as the engine's SORT list has it: SPAN(start[,end]), sort's order as the field
// type with its modifiers after a hyphen, and A or D; false with the reason for a key
// the engine cannot order as sort does.
bool span_key(const key_def& k, std::string& out, std::string& error) {
    const order_flags& f = k.flags;
    if (f.random) {
        error = "-R: a random order is not offered: the tool's orders are repeatable; sort -R gives one";
        return false;
    }
    if (k.end_given && k.end_field == 0) {
        error = "+POS1 -0: a key that ends before the first field is not offered";
        return false;
    }
    out += "SPAN(" + span_position(k.start_field, k.start_char, f.blank_start, true);
    if (k.end_given) out += "," + span_position(k.end_field, k.end_char, f.blank_end, false);
    out += "),";
    out += f.numeric ? "DEC" : f.general ? "GEN" : f.human ? "HUM" : f.month ? "MON" : f.version ? "VER" : "LEX";
    std::string modifiers;
    if (f.dictionary) modifiers += 'D';
    if (f.nonprinting) modifiers += 'I';
    if (f.fold) modifiers += 'F';
    if (!modifiers.empty()) out += "-" + modifiers;
    out += f.reverse ? ",D" : ",A";
    return true;
}
}  // namespace

key_def inherit(key_def k, const sort_style& s) {
    if (!k.flags.any()) k.flags = s.global;
    return k;
}

bool global_key(const sort_style& s) {
    order_flags f = s.global;
    f.reverse = false;
    return f.any();
}

bool order_flags::any() const {
    return blank_start || blank_end || dictionary || fold || general || human || nonprinting || month || numeric || random ||
           reverse || version;
}

bool add_order_letter(order_flags& f, char letter, bool start, std::string& error) {
    switch (letter) {
        case 'b': (start ? f.blank_start : f.blank_end) = true; break;
        case 'd': f.dictionary = true; break;
        case 'f': f.fold = true; break;
        case 'g': f.general = true; break;
        case 'h': f.human = true; break;
        case 'i': f.nonprinting = true; break;
        case 'M': f.month = true; break;
        case 'n': f.numeric = true; break;
        case 'R': f.random = true; break;
        case 'r': f.reverse = true; break;
        case 'V': f.version = true; break;
        default: return false;
    }
    if (compatible(f)) return true;
    error = "options '-" + order_letters(f, false) + "' are incompatible";
    return false;
}

bool parse_keydef(const std::string& text, key_def& k, std::string& error) {
    const std::string_view s = text;
    std::size_t at = 0;
    k = key_def{};
    const std::string where = "in the key '" + text + "'";
    if (!count(s, at, k.start_field)) {
        error = "invalid number at field start: invalid count at start of '" + text + "'";
        return false;
    }
    if (k.start_field == 0) {
        error = "field number is zero " + where;
        return false;
    }
    if (at < s.size() && s[at] == '.') {
        ++at;
        if (!count(s, at, k.start_char)) {
            error = "invalid number after '.': invalid count at start of '" + std::string(s.substr(at)) + "'";
            return false;
        }
        if (k.start_char == 0) {
            error = "character offset is zero " + where;
            return false;
        }
    }
    error.clear();
    if (!key_letters(s, at, k, true, error)) {
        if (error.empty()) error = "a stray character " + where;
        return false;
    }
    if (at == s.size()) return true;
    ++at;   // the comma
    k.end_given = true;
    if (!count(s, at, k.end_field)) {
        error = "invalid number after ',': invalid count at start of '" + std::string(s.substr(at)) + "'";
        return false;
    }
    if (k.end_field == 0) {
        error = "field number is zero " + where;
        return false;
    }
    if (at < s.size() && s[at] == '.') {
        ++at;
        if (!count(s, at, k.end_char)) {
            error = "invalid number after '.': invalid count at start of '" + std::string(s.substr(at)) + "'";
            return false;
        }
    }
    if (!key_letters(s, at, k, false, error) || at != s.size()) {
        if (error.empty()) error = "a stray character " + where;
        return false;
    }
    return true;
}

bool parse_obsolete_key(const std::string& pos1, const std::string* pos2, key_def& k, std::string& error) {
    error.clear();
    const std::string_view s = pos1;
    if (s.size() < 2 || s[0] != '+' || s[1] < '0' || s[1] > '9') return false;
    key_def t;
    std::size_t at = 1;
    std::uint64_t field = 0, chr = 0;
    if (!count(s, at, field)) return false;
    if (at < s.size() && s[at] == '.') {
        ++at;
        if (!count(s, at, chr)) return false;
    }
    std::string ignored;
    if (!key_letters(s, at, t, true, ignored) || at != s.size()) return false;   // not a key: a file name
    t.start_field = field == std::numeric_limits<std::uint64_t>::max() ? field : field + 1;
    t.start_char = chr == std::numeric_limits<std::uint64_t>::max() ? chr : chr + 1;
    if (pos2) {
        const std::string_view e = *pos2;
        const std::string where = "in the key '" + *pos2 + "'";
        at = 1;
        std::uint64_t f2 = 0, c2 = 0;
        if (!count(e, at, f2)) {
            error = "invalid number at field start: invalid count at start of '" + std::string(e.substr(1)) + "'";
            return false;
        }
        if (at < e.size() && e[at] == '.') {
            ++at;
            if (!count(e, at, c2)) {
                error = "invalid number after '.': invalid count at start of '" + std::string(e.substr(at)) + "'";
                return false;
            }
        }
        if (!key_letters(e, at, t, false, error) || at != e.size()) {
            if (error.empty()) error = "a stray character " + where;
            return false;
        }
        // -B.Y is the end of field B (origin 0) when Y is 0, else character Y of field B+1;
        // -0 ends the key before the first field, so it is empty.
        t.end_given = true;
        if (c2 == 0) {
            t.end_field = f2;
        } else {
            t.end_field = f2 == std::numeric_limits<std::uint64_t>::max() ? f2 : f2 + 1;
            t.end_char = c2;
        }
    }
    t.obsolete = true;
    k = t;
    return true;
}

bool parse_size(const std::string& text, std::uint64_t& kib, std::string& error) {
    const std::string_view s = text;
    std::size_t at = 0;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n')) ++at;
    std::uint64_t n = 0;
    bool overflow = false;
    const std::size_t digits = at;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
        const std::uint64_t d = std::uint64_t(s[at] - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        else n = n * 10 + d;
    }
    if (at == digits && !(at < s.size() && s[at] == '+' && at + 1 < s.size())) {
        error = "invalid -S argument '" + text + "'";
        return false;
    }
    if (at == digits) {   // "+1K": a sign before the digits
        ++at;
        for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
            const std::uint64_t d = std::uint64_t(s[at] - '0');
            if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
            else n = n * 10 + d;
        }
    }
    std::uint64_t bytes = 0;
    const auto times = [&](unsigned shift) {
        if (overflow || (shift && n > (std::numeric_limits<std::uint64_t>::max() >> shift))) return false;
        bytes = n << shift;
        return true;
    };
    bool fits = true;
    if (at == s.size()) {
        fits = times(10);
    } else if (at + 1 != s.size()) {
        error = "invalid suffix in -S argument '" + text + "'";
        return false;
    } else {
        switch (s[at]) {
            case 'b': fits = times(0); break;
            case 'k':
            case 'K': fits = times(10); break;
            case 'm':
            case 'M': fits = times(20); break;
            case 'g':
            case 'G': fits = times(30); break;
            case 't':
            case 'T': fits = times(40); break;
            case 'P': fits = times(50); break;
            case 'E': fits = times(60); break;
            case 'Z':
            case 'Y': fits = !overflow && n == 0; break;
            case '%': {
                const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
                const double total = pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
                const double want = double(n) / 100.0 * total;
                fits = !overflow && want < 1.8e19;
                if (fits) bytes = std::uint64_t(want);
                break;
            }
            default: error = "invalid suffix in -S argument '" + text + "'"; return false;
        }
    }
    if (!fits) {
        error = "-S argument '" + text + "' too large";
        return false;
    }
    const std::uint64_t k = (bytes + 1023) / 1024;
    kib = k < least_core_k ? least_core_k : k > most_core_k ? most_core_k : k;
    return true;
}

bool work_statement(const std::string& dir, std::string& statement) {
    std::string d = dir.empty() ? "." : dir;
    if (d.back() != '/') d += '/';
    if (d.find('"') != std::string::npos || d.size() > 100) return false;
    statement = "WORK(\"" + d + "\") ";
    return true;
}

bool last_resort(const sort_style& s) { return !s.stable && !s.unique; }

bool sort_statements(const sort_style& s, ordering wanted, std::string& out, std::string& error) {
    out.clear();
    if (s.csv && s.zero_ended) {
        error = "--csv and -z: CSV records end at a line end outside quotes, not at a zero byte";
        return false;
    }
    if (s.csv && s.separator_given && (s.separator == '"' || s.separator == '\n')) {
        error = "--csv: the separator cannot be the quote or a line end";
        return false;
    }
    if (s.zero_ended) out += "FILE(GP,(0),()) ";
    if (s.csv) out += "FILE(RFC) ";
    // The header of the inputs; -m's check and merge skip it themselves.
    if (s.header_lines && wanted != ordering::keys && !s.merge) out += "BYPA(" + std::to_string(s.header_lines) + ",HEAD) ";
    if (s.core_k) out += "CORE(" + std::to_string(s.core_k) + ") ";
    std::string work;
    if (!s.temp_dir.empty() && !work_statement(s.temp_dir, work)) {
        error = "-T " + s.temp_dir + ": the directory name holds a double quote or is longer than 99 bytes";
        return false;
    }
    out += work;
    if (wanted == ordering::none) return true;

    // Fields as sort separates them: at every -t byte, quotes meaning nothing; without
    // -t at blanks, the leading blanks belonging to the field (a SPAN key's own fields).
    // With --csv a field may be quoted (the separator inside quotes is data) and the
    // keys compare its value: the quotes removed, doubled quotes made one.
    if (s.separator_given)
        out += "DELI(" + std::to_string(unsigned(static_cast<unsigned char>(s.separator))) + (s.csv ? ") " : ",NOQUOTE) ");
    // Without -k the key is the whole line, with the global options.
    std::vector<key_def> keys;
    for (const auto& k : s.keys) keys.push_back(inherit(k, s));
    if (keys.empty()) keys.push_back(inherit(key_def{}, s));
    std::string list;
    for (const auto& k : keys) {
        if (!list.empty()) list += ',';
        if (!span_key(k, list, error)) return false;
    }
    out += "SORT(" + list + ")";
    if (wanted == ordering::keys) return true;   // the tool's check and merge decide ties themselves
    if (last_resort(s)) out += s.global.reverse ? " TIEB(D)" : " TIEB";
    if (s.unique) out += " DUPK";
    return true;
}

}  // namespace cli
