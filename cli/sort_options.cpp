// Translation of the sort-style options into control statements. A key -kF,F is the
// F-th field: with -t the F-th field between separators (DELI), without it the F-th
// blank-separated field as sort finds it (DELI(BLANK): a field begins at a blank that
// follows a non-blank). Without -k the whole line is the key. Forms the engine would
// read otherwise than sort does are refused with the reason.
#include "sort_options.h"

#include <charconv>
#include <cstdint>

namespace cli {
namespace {

// One key of -k, or of the whole line (field 0).
struct key_spec {
    std::uint32_t field = 0;
    bool numeric = false, reverse = false, fold = false, blanks = false;
    bool any_modifier = false;
};

constexpr const char* whole_line_len = "2147483647";   // every byte of the line's fields

bool number(std::string_view s, std::size_t& at, std::uint32_t& value) {
    const char* b = s.data() + at;
    const auto r = std::from_chars(b, s.data() + s.size(), value);
    if (r.ec != std::errc() || r.ptr == b) return false;
    at += std::size_t(r.ptr - b);
    return true;
}

// Modifier letters after a field number; false with the reason for one not offered.
// b skips blanks at the key's start only when it follows the start field: at its end
// it is accepted and changes nothing for a key of whole fields, as in sort.
bool modifiers(std::string_view s, std::size_t& at, key_spec& k, bool start, std::string& error) {
    for (; at < s.size() && s[at] != ','; ++at) {
        switch (s[at]) {
            case 'n': k.numeric = true; break;
            case 'r': k.reverse = true; break;
            case 'f': k.fold = true; break;
            case 'b': k.blanks = k.blanks || start; break;
            case '.':
                error = "-k " + std::string(s) +
                        ": character positions inside a field are not offered; "
                        "a key is one whole field (-kF,F)";
                return false;
            default:
                error = "-k " + std::string(s) + ": the modifier '" + s[at] + "' is not offered (n, r, f and b are)";
                return false;
        }
        k.any_modifier = true;
    }
    return true;
}

bool parse_key(const std::string& text, key_spec& k, std::string& error) {
    const std::string_view s = text;
    std::size_t at = 0;
    std::uint32_t first = 0, last = 0;
    if (!number(s, at, first) || first == 0) {
        error = "-k " + text + ": a key begins with a field number from 1 (-kF,F)";
        return false;
    }
    if (!modifiers(s, at, k, true, error)) return false;
    if (at == s.size()) {
        error = "-k " + text + ": the key runs to the end of the line, over several fields; write -k" + std::to_string(first) +
                "," + std::to_string(first) + " for one field";
        return false;
    }
    ++at;   // the comma
    if (!number(s, at, last)) {
        error = "-k " + text + ": the key's end is a field number (-kF,F)";
        return false;
    }
    if (!modifiers(s, at, k, false, error)) return false;
    if (last != first) {
        error = "-k " + text + ": a key over several fields is not offered; each key is one field (-kF,F)";
        return false;
    }
    k.field = first;
    return true;
}

// A key without modifiers of its own takes the global -n, -r and -b.
void inherit(key_spec& k, const sort_style& s) {
    if (k.any_modifier) return;
    k.numeric = s.numeric;
    k.reverse = s.reverse;
    k.blanks = s.blanks;
}

const char* type_of(const key_spec& k) { return k.numeric ? "NUM" : k.fold ? "ALP" : "CHA"; }

// sort -SIZE: a number with an optional unit b, K, M or G (K when none), to CORE.
bool core_statement(const std::string& size, std::string& out, std::string& error) {
    std::size_t at = 0;
    std::uint32_t n = 0;
    const std::string_view s = size;
    const bool ok = number(s, at, n) && at + 1 >= s.size();
    const char unit = at < s.size() ? s[at] : 'K';
    std::uint64_t k = 0;
    switch (ok ? unit : '?') {
        case 'b': k = (std::uint64_t(n) + 1023) / 1024; break;
        case 'k':
        case 'K': k = n; break;
        case 'm':
        case 'M': k = std::uint64_t(n) * 1024; break;
        case 'g':
        case 'G': k = std::uint64_t(n) * 1024 * 1024; break;
        default:
            error = "-S " + size +
                    ": the size is a number with an optional unit b, K, M or G (a share of "
                    "memory in % is not offered)";
            return false;
    }
    if (k == 0 || k > 0xFFFFFFFFu) {
        error = "-S " + size + ": the size must be at least 1 KiB and below 4 TiB";
        return false;
    }
    out += "CORE(" + std::to_string(k) + ") ";
    return true;
}
}  // namespace

bool work_statement(const std::string& dir, std::string& statement) {
    std::string d = dir.empty() ? "." : dir;
    if (d.back() != '/') d += '/';
    if (d.find('"') != std::string::npos || d.size() > 100) return false;
    statement = "WORK(\"" + d + "\") ";
    return true;
}

bool sort_statements(const sort_style& s, std::string& out, std::string& error) {
    out.clear();
    std::vector<key_spec> keys;
    for (const auto& text : s.keys) {
        key_spec k;
        if (!parse_key(text, k, error)) return false;
        inherit(k, s);
        keys.push_back(k);
    }
    const bool whole_line = keys.empty();
    if (whole_line) {
        key_spec k;
        inherit(k, s);
        keys.push_back(k);
    }
    // Leading blanks are skipped for every delimited field or for none; a numeric key
    // skips them anyway, so only the text keys must agree.
    int blanks_text = -1;
    for (const auto& k : keys) {
        if (k.numeric || whole_line) continue;
        if (blanks_text >= 0 && blanks_text != int(k.blanks)) {
            error = "-b on some text keys only is not offered: give it to every key or to none";
            return false;
        }
        blanks_text = int(k.blanks);
    }
    if (whole_line && keys[0].blanks && !keys[0].numeric) {
        error = "-b without -k is not offered: the key is the whole line as it stands";
        return false;
    }
    if (s.unique)
        for (const auto& k : keys)
            if (k.numeric || k.fold) {
                error = std::string("-u with a ") + (k.numeric ? "numeric" : "case-folded") +
                        " key is not offered: equal keys are found by their bytes, so keys that sort "
                        "compares as equal (" +
                        (k.numeric ? "1 and 01" : "a and A") + ") would both be kept";
                return false;
            }

    const bool sort_style_given = s.separator_given || !s.keys.empty() || s.numeric || s.reverse || s.unique || s.merge ||
                                  s.blanks || s.zero_ended || s.stable;
    if (s.zero_ended) out += "FILE(GP,(0),()) ";
    if (!s.size.empty() && !core_statement(s.size, out, error)) return false;
    std::string work;
    if (!s.temp_dir.empty() && !work_statement(s.temp_dir, work)) {
        error = "-T " + s.temp_dir + ": the directory name holds a double quote or is longer than 99 bytes";
        return false;
    }
    out += work;
    if (!sort_style_given) return true;
    if (s.separator_given && s.separator.size() != 1) {
        error = "-t '" + s.separator + "': the separator is one character";
        return false;
    }
    const std::string skip = blanks_text == 1 ? ",SKIP" : "";
    if (!whole_line) {
        if (s.separator_given)
            out += "DELI(" + std::to_string(unsigned(static_cast<unsigned char>(s.separator[0]))) + skip + ") ";
        else out += "DELI(BLANK" + skip + ") ";
    }
    std::string list;
    for (const auto& k : keys) {
        if (!list.empty()) list += ',';
        if (whole_line) {
            list += "1,";
            list += whole_line_len;
        } else {
            list += '#';
            list += std::to_string(k.field);
        }
        list += std::string(",") + type_of(k) + "," + (k.reverse ? "D" : "A");
    }
    out += std::string(s.merge ? "MERG(" : "SORT(") + list + ")";
    if (s.unique) {
        std::string fields;
        for (const auto& k : keys) {
            if (!fields.empty()) fields += ',';
            if (whole_line) {
                fields += "1,E";
            } else {
                fields += '#';
                fields += std::to_string(k.field);
            }
        }
        out += " DUPO(" + fields + ")";
    }
    return true;
}

}  // namespace cli
