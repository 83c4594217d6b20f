// The annotation of --debug. A key's bytes are found as sort finds them: fields at each
// -t byte, or at blanks (space, tab, LF) with the leading blanks in the field; numbers,
// sizes and months are marked only where the key's order reads its value. A byte shows
// one column, a control byte none; tabs show as '>'.
#include "debug.h"

#include <cstdint>
#include <cstdlib>

namespace cli {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The columns the bytes take under the line: one each, none for a control byte.
std::size_t columns(std::string_view s) {
    std::size_t n = 0;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        n += c == '\t' || (c >= 32 && c != 127) ? 1 : 0;
    }
    return n;
}

bool numeric(const order_flags& f) { return f.numeric || f.general || f.human; }

std::size_t skip_blanks(std::string_view l, std::size_t p, std::size_t lim) {
    while (p < lim && blank(l[p])) ++p;
    return p;
}

// Where the key starts: past start_field - 1 fields, the blanks with b, then start_char - 1
// bytes, at most to the line's end.
std::size_t key_start(std::string_view l, const key_def& k, const sort_style& s) {
    const std::size_t lim = l.size();
    std::size_t p = 0;
    for (std::uint64_t n = k.start_field - 1; p < lim && n > 0; --n) {
        if (s.separator_given) {
            while (p < lim && l[p] != s.separator) ++p;
            if (p < lim) ++p;
        } else {
            while (p < lim && blank(l[p])) ++p;
            while (p < lim && !blank(l[p])) ++p;
        }
    }
    if (k.flags.blank_start) p = skip_blanks(l, p, lim);
    const std::uint64_t skip = k.start_char - 1;
    return skip >= lim - p ? lim : p + std::size_t(skip);
}

// Where the key ends: at the end of field end_field, or end_char bytes into it (past
// its blanks with b), at most to the line's end.
std::size_t key_end(std::string_view l, const key_def& k, const sort_style& s) {
    const std::size_t lim = l.size();
    std::size_t p = 0;
    std::uint64_t fields = k.end_char == 0 ? k.end_field : k.end_field - 1;
    while (p < lim && fields > 0) {
        --fields;
        if (s.separator_given) {
            while (p < lim && l[p] != s.separator) ++p;
            if (p < lim && (fields > 0 || k.end_char != 0)) ++p;
        } else {
            while (p < lim && blank(l[p])) ++p;
            while (p < lim && !blank(l[p])) ++p;
        }
    }
    if (k.end_char != 0) {
        if (k.flags.blank_end) p = skip_blanks(l, p, lim);
        p = k.end_char >= lim - p ? lim : p + std::size_t(k.end_char);
    }
    return p;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The end of the number of -n (and of -h with its unit) at beg, or beg when no digit is there.
std::size_t number_end(std::string_view l, std::size_t beg, std::size_t lim, bool human) {
    std::size_t p = beg < lim && l[beg] == '-' ? beg + 1 : beg;
    bool digits = false;
    while (p < lim && digit(l[p])) ++p, digits = true;
    if (p < lim && l[p] == '.')
        for (++p; p < lim && digit(l[p]); ++p) digits = true;
    if (!digits) return beg;
    if (human && p < lim && std::string_view("KMGTPEZYk").find(l[p]) != std::string_view::npos) ++p;
    return p;
}

// The end of the number of -g as strtod reads it in the C locale.
std::size_t general_end(std::string_view l, std::size_t beg, std::size_t lim) {
    const std::string value(l.substr(beg, lim - beg));
    char* end = nullptr;
    static_cast<void>(std::strtold(value.c_str(), &end));
    return beg + std::size_t(end - value.c_str());
}

// The end of a month name of -M (three letters, in any case), or beg.
std::size_t month_end(std::string_view l, std::size_t beg, std::size_t lim) {
    static constexpr std::string_view names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (lim - beg < 3) return beg;
    std::string upper(l.substr(beg, 3));
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const auto name : names)
        if (upper == name) return beg + 3;
    return beg;
}

// One line of marks: blanks up to the key, then "_" under it or the note that it is empty.
void mark(std::string_view l, std::size_t beg, std::size_t lim, std::string& out) {
    out.append(columns(l.substr(0, beg)), ' ');
    const std::size_t width = columns(l.substr(beg, lim - beg));
    if (width == 0) out += "^ no match for key";
    else out.append(width, '_');
    out += '\n';
}

void mark_key(std::string_view l, const key_def& k, const sort_style& s, std::string& out) {
    // A key from the line's start skips its blanks (with b) only up to its end; one from
    // further on skips them first, wherever it ends.
    const bool from_start = k.start_field == 1 && k.start_char == 1;
    std::size_t beg = from_start ? 0 : key_start(l, k, s);
    std::size_t lim = k.end_given ? key_end(l, k, s) : l.size();
    // The blanks before a number or a month are skipped; in a key that ends before it
    // starts, up to the line's end, and it stays empty.
    const order_flags& f = k.flags;
    if (f.month || numeric(f) || (from_start && f.blank_start)) beg = skip_blanks(l, beg, lim < beg ? l.size() : lim);
    if (lim < beg) lim = beg;
    if (f.month) lim = month_end(l, beg, lim);
    else if (f.general) lim = general_end(l, beg, lim);
    else if (f.numeric || f.human) lim = number_end(l, beg, lim, f.human);
    mark(l, beg, lim, out);
}

// Of d and i on one key, d counts: the letters the warnings say a key takes.
order_flags dictionary_wins(order_flags f) {
    if (f.dictionary) f.nonprinting = false;
    return f;
}

}  // namespace

std::vector<std::string> debug_warnings(const sort_style& s) {
    std::vector<std::string> w;
    w.emplace_back("text ordering performed using simple byte comparison");
    bool numbers = s.keys.empty() && numeric(s.global);   // the whole line as a number
    order_flags unused = dictionary_wins(s.global);   // the global letters no key takes
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        const key_def k = inherit(s.keys[i], s);
        const order_flags f = dictionary_wins(k.flags);
        const std::string n = std::to_string(i + 1);
        if (k.obsolete) {
            std::string old = "+" + std::to_string(k.start_field - 1), now = std::to_string(k.start_field);
            if (k.end_given) {
                old += " -" + std::to_string(k.end_field);
                now += "," + std::to_string(k.end_field);
            }
            w.push_back("obsolescent key '" + old + "' used; consider '-k " + now + "' instead");
        }
        const bool zero_width = k.end_given && k.end_field < k.start_field;
        const bool line_offset = k.end_given && k.end_field == 1 && k.end_char != 0;
        const bool implicit = f.month || numeric(f);
        if (zero_width) {
            w.push_back("key " + n + " has zero width and will be ignored");
        } else if (!s.separator_given && !line_offset &&
                   ((!f.blank_start && (!implicit || k.start_char > 1)) || (!f.blank_end && k.end_given && k.end_char != 0))) {
            w.push_back("leading blanks are significant in key " + n + "; consider also specifying 'b'");
        }
        if (numeric(f) && (!k.end_given || k.end_field > k.start_field))
            w.push_back("key " + n + " is numeric and spans multiple fields");
        numbers = numbers || numeric(f);
        unused.blank_start = unused.blank_start && !f.blank_start;
        unused.blank_end = unused.blank_end && !f.blank_end;
        unused.dictionary = unused.dictionary && !f.dictionary;
        unused.fold = unused.fold && !f.fold;
        unused.general = unused.general && !f.general;
        unused.human = unused.human && !f.human;
        unused.nonprinting = unused.nonprinting && !f.nonprinting;
        unused.month = unused.month && !f.month;
        unused.numeric = unused.numeric && !f.numeric;
        unused.random = unused.random && !f.random;
        unused.reverse = unused.reverse && !f.reverse;
        unused.version = unused.version && !f.version;
    }
    if (numbers) w.emplace_back("note numbers use '.' as a decimal point in this locale");
    if (s.keys.empty()) return w;
    // A global -r reverses the last resort when there is one; otherwise it is unused too.
    const bool last = last_resort(s);
    order_flags listed = unused;
    if (last) listed.reverse = false;
    const std::string l = order_letters(listed, true);
    if (l.size() == 1) w.push_back("option '-" + l + "' is ignored");
    else if (!l.empty()) w.push_back("options '-" + l + "' are ignored");
    if (unused.reverse && last) w.emplace_back("option '-r' only applies to last-resort comparison");
    return w;
}

void annotate_line(const sort_style& s, std::string_view line, std::string& out) {
    for (const char c : line) out += c == '\t' ? '>' : c;
    out += '\n';
    bool keys = false;
    for (const auto& k : s.keys) {
        mark_key(line, inherit(k, s), s, out);
        keys = true;
    }
    if (!keys && global_key(s)) {
        key_def whole;
        whole.flags = s.global;
        mark_key(line, whole, s, out);
        keys = true;
    }
    if (!keys || last_resort(s)) mark(line, 0, line.size(), out);
}

void annotator::line(std::string_view text, std::string& out) {
    if (header_left_ == 0) return annotate_line(style_, text, out);
    --header_left_;
    out.append(text);
    out += '\n';
}

void annotator::feed(std::string_view bytes, std::string& out) {
    const char end = style_.zero_ended ? '\0' : '\n';
    while (!bytes.empty()) {
        const std::size_t at = bytes.find(end);
        if (at == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        if (partial_.empty()) {
            line(bytes.substr(0, at), out);
        } else {
            partial_.append(bytes.substr(0, at));
            line(partial_, out);
            partial_.clear();
        }
        bytes.remove_prefix(at + 1);
    }
}

void annotator::finish(std::string& out) {
    if (!partial_.empty()) line(partial_, out);
    partial_.clear();
}

}  // namespace cli
