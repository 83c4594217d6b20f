// The table of meanings of the library's result codes, in numeric order, and the
// decoding of composed codes. The statement pairs that may not be combined are listed
// by flag number; their codes are 10000 + 100 * a + b.
#include "result_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace cli {
namespace {

using enum file_role;

// find_code searches this table by halving, so the codes must stay in ascending order; an entry
// out of place could be missed though it is there. An entry without a third value gets
// file_role::none from the struct's default. The pairs in conflict_pairs need no entry here, as
// their words are built when first asked for.
constexpr code_text codes[] = {
    {0, "success"},
    {1, "record-at-a-time: no record left; the run has ended"},
    {201, "a statement keyword is not known"},
    {202, "a field position or field number is 0 or not a number"},
    {203, "a field length is missing or 0"},
    {204, "a field type is missing or unknown, or has no comparison (SP, DP)"},
    {205, "INCL/OMIT: the operator is missing or unknown, or CO or NC is used with a type other than CHA or ALP"},
    {206, "a list is full, or the text ends before a list or expression is closed"},
    {207, "a literal is missing, too long, a bad hexadecimal literal or not convertible to the field type"},
    {208, "INCL/OMIT: the connective is not AND or OR"},
    {209, "SORT/MERG: the order is missing or not A or D"},
    {210, "the output file or a work file cannot be opened or created", last_path},
    {211, "the output file is one of the input files", output},
    {213, "no input file name is given"},
    {214, "an input file cannot be opened", last_path},
    {215, "the header work file cannot be created", last_path},
    {216, "reading an input file failed"},
    {217, "the first input file is shorter than the bytes to be bypassed and kept"},
    {218, "writing the header work file failed"},
    {219, "writing the header work file wrote fewer bytes than asked"},
    {220, "closing an input file failed"},
    {221, "closing a file after the input preparation or the header save failed"},
    {225, "the memory areas cannot be allocated"},
    {227, "positioning in an input file failed"},
    {229, "a work file cannot be opened for merging", last_path},
    {231, "closing the output of a merge pass failed"},
    {240, "writing the output failed or wrote fewer bytes than asked"},
    {242, "a SORT/MERG key of type ALT needs an ALTS statement"},
    {245, "a record is longer than a whole data area (give more memory with CORE)"},
    {246, "a record in a work file is longer than a data area"},
    {256, "a record held for duplicate handling is longer than its buffer (see the B item of DUPO, DUPE, DUPI)"},
    {257, "SUM needs a SORT or MERG statement"},
    {260, "record-at-a-time: the call type is not 1 to 4"},
    {261, "record-at-a-time: release or return without a started run"},
    {262, "record-at-a-time: release after the return phase began"},
    {301, "the header work file cannot be opened for copying to the output", last_path},
    {302, "reading the header work file failed"},
    {303, "writing the header to the output failed"},
    {304, "closing the header work file failed"},
    {307, "closing the output file or a work file after a batch failed"},
    {310, "renaming the output of an intermediate merge pass failed"},
    {311, "closing a work file after merging failed"},
    {312, "removing a work file failed"},
    {313, "reading a work file during merging failed"},
    {314, "a work-file read during merging returned fewer bytes than expected"},
    {315, "a record does not fit in the output buffer"},
    {319, "the record count could not be written into the DB3 output header"},
    {320, "removing the header work file at the end of the job failed"},
    {321, "writing the end-of-data marker of the file type failed"},
    {322, "moving back to the start of a partial record failed"},
    {323, "OUTR: the item XXXX, or DUPC( without its count or closing parenthesis"},
    {330, "more than 4,294,967,295 records in one job"},
    {332, "the job was cancelled"},
    {342, "no data area is available when a fill of memory begins"},
    {10001, "ADDR: the parenthesis is not followed by RRN"},
    {10002, "BYPA: the parenthesis is not followed by a count and D or R"},
    {10003, "INCL: the text ends where a condition is expected, or a \")\" closes nothing"},
    {10004, "KEYO: the parenthesis is not followed by RRN"},
    {10005, "LIMI/LAST: no parenthesis, no number, or the number is 0"},
    {10006, "OMIT: the text ends where a condition is expected, or a \")\" closes nothing"},
    {10007, "OUTR: no \"(\" after the keyword, or a field length of 0 or not a number"},
    {10009, "RECO: no parenthesis or no length"},
    {10010, "SORT/MERG: no key, or the text ends before the key list is closed"},
    {10011, "FILE FIX or FILE PRE: the record length is missing or 0"},
    {10012, "FILE FE: the end byte is missing or 0"},
    {10015, "FILE BT: the file type BT is not accepted"},
    {10019, "FILE GP: a terminator list lacks its parentheses, or the text ends inside it"},
    {10033, "FILE: the file type is missing or unknown"},
    {10051, "CORE: no parenthesis, no size, or a unit other than M or K"},
    {10052, "DELI: the parenthesis is not followed by a value"},
    {10054, "WORK: no parenthesis or directory, a directory over 100 bytes, or one not ending in a colon, slash or backslash"},
    {10055, "ALTS: no parenthesis or file name, the file cannot be opened or read, or its first byte is not 0xAC", last_path},
    {10056, "DUPO/DUPE/DUPI: the text ends inside the field list"},
    {10057, "ORIG: no parenthesis, no number, or the number is 0"},
    {10058, "OPEN: no parenthesis or no value"},
    {10062, "SUM: the text ends where a field is expected"},
    {10708, "OUTR cannot be combined with SORT or MERG in record-at-a-time mode"},
    {15762, "FILE FE needs a RECO statement, or SUM is combined with DUPO, DUPE or DUPI"},
};

// What sets each statement flag, numbered 1 to 20.
constexpr std::string_view flag_names[21] = {
    "", "ADDR", "BYPA", "INCL", "KEYO", "LIMI/LAST", "OMIT", "OUTR",
    "record-at-a-time mode", "RECO", "SORT/MERG",
    "FILE FIX", "FILE FE", "FILE TXT", "FILE VS", "FILE BT", "FILE RV", "FILE CVS", "FILE PRE",
    "FILE GP", "FILE DB3",
};

// a and b are indexes into flag_names, so both must stay within 1 to 20.
struct flag_pair { std::uint8_t a, b; };

// The pairs of statement flags that may not both be set (a < b).
constexpr auto conflict_pairs = [] {
    // The size is the exact number of pairs: 36 from the rows below and 45 from the loop after
    // them. Adding or removing a pair means changing it too.
    std::array<flag_pair, 81> p{};
    std::size_t n = 0;
    // Appends one pair (a, b) for each b in the list. One pair too many would index past the
    // array, which constant evaluation rejects, so that mistake does not compile.
    auto row = [&](std::uint8_t a, std::initializer_list<std::uint8_t> bs) {
        for (auto b : bs) p[n++] = {a, b};
    };
    row(1, {4, 7, 8, 16, 17, 20});
    row(2, {8, 16, 17, 20});
    row(3, {6});
    row(4, {7, 8, 16, 17, 20});
    row(5, {8});
    // The pair 7 and 8 is left out because its code, 10708, has an entry of its own in codes with
    // narrower words.
    row(7, {16, 17, 20});
    row(8, {9, 11, 12, 13, 14, 16, 17, 18, 19, 20});
    row(9, {13, 15, 16, 17, 18, 20});
    // Flags 11 to 20 are the file types, and any two of them exclude each other: 9 + 8 + ... + 1 =
    // 45 pairs.
    for (std::uint8_t a = 11; a < 20; ++a)
        for (std::uint8_t b = a + 1; b <= 20; ++b) p[n++] = {a, b};
    // Catches a count that falls short, which would otherwise leave pairs of zeros at the end of
    // the array.
    if (n != p.size()) throw "the pair count is wrong";   // stops the constant evaluation
    return p;
}();

// For example, flags 3 and 6 (INCL and OMIT) give 10000 + 300 + 6 = 10306.
constexpr std::uint32_t pair_code(flag_pair f) { return 10000u + 100u * f.a + f.b; }

// The pointer returned leads into conflict_pairs itself, which pair_text relies on to work out the
// index. The loop must therefore go by reference, not by copy.
const flag_pair* find_pair(std::uint32_t code) {
    for (const auto& f : conflict_pairs)
        if (pair_code(f) == code) return &f;
    return nullptr;
}

// Words of a pair code, kept for the life of the process (the table hands out views).
const code_text* pair_text(std::uint32_t code) {
    // Both arrays run parallel to conflict_pairs. They never grow or move, so the views in texts,
    // and the pointers handed out, stay valid.
    static std::array<std::string, conflict_pairs.size()> words;
    static std::array<code_text, conflict_pairs.size()> texts;
    const flag_pair* f = find_pair(code);
    if (!f) return nullptr;
    const auto i = std::size_t(f - conflict_pairs.data());
    // An empty string marks a pair not asked for yet; its words are built once and reused
    // afterwards.
    if (words[i].empty()) {
        words[i] = std::string(flag_names[f->a]) + " and " + std::string(flag_names[f->b]) +
                   " cannot be combined";
        // Must follow the assignment to words[i], since the entry holds only a view of that
        // string.
        texts[i] = {code, words[i]};
    }
    return &texts[i];
}
}  // namespace

const code_text* find_code(std::uint32_t code) {
    const auto it = std::lower_bound(std::begin(codes), std::end(codes), code,
                                     [](const code_text& t, std::uint32_t c) { return t.code < c; });
    // lower_bound gives the first entry not below the code, which may be a different one: 212
    // lands on 213. Without the comparison an unknown code would get its neighbour's meaning.
    if (it != std::end(codes) && it->code == code) return &*it;
    return pair_text(code);
}

std::vector<code_text> all_codes() {
    std::vector<code_text> v(std::begin(codes), std::end(codes));
    // The dereference cannot meet a null pointer, because each code is made from a pair that
    // find_pair will find again.
    for (const auto& f : conflict_pairs) v.push_back(*pair_text(pair_code(f)));
    // Needed because the two sources interleave: the pair codes run from 10104 to 11920, and 10708
    // from the table falls among them.
    std::sort(v.begin(), v.end(), [](const code_text& x, const code_text& y) { return x.code < y.code; });
    return v;
}

decoded decode(std::uint32_t value, int err_hint) {
    decoded d;
    // Codes of 10000 and up pass the entry points unchanged; composed codes start at
    // 201 * 100, so the two ranges never meet.
    if (value < 20000) {
        // err keeps its default of -1 here, which tells explain that there is no system error to
        // report.
        d.code = value;
        d.known = find_code(value) != nullptr;
        return d;
    }
    // The hint fits when taking it off leaves a multiple of 100. With code 214 and error 110 the
    // value is 21510: the hint 110 gives back 214, while the plain split below would read 215 with
    // error 10. The first two tests keep a negative hint out and the unsigned subtraction from
    // wrapping.
    if (err_hint >= 0 && std::uint32_t(err_hint) <= value && (value - std::uint32_t(err_hint)) % 100 == 0) {
        const std::uint32_t c = (value - std::uint32_t(err_hint)) / 100;
        if (c > 1 && c < 10000 && find_code(c)) return {c, err_hint, true};
    }
    // Without a fitting hint the last two digits are taken as the error number: 21402 becomes code
    // 214, error 2.
    d.code = value / 100;
    d.err = int(value % 100);
    // Codes of 10000 and up are never composed, so a value such as 1000102 stays unknown although
    // 10001 is in the table.
    d.known = d.code > 1 && d.code < 10000 && find_code(d.code) != nullptr;
    return d;
}

// No hint is passed to decode, so only the plain split applies to a composed value.
std::string explain(std::uint32_t value) {
    const decoded d = decode(value);
    const code_text* t = d.known ? find_code(d.code) : nullptr;
    if (!t) return {};
    std::string s(t->meaning);
    // An uncomposed code gets its meaning alone. A composed one with error 0 gets the parenthesis
    // but no system text, as there is no failure to name: 21400 ends in "(code 214, system error
    // 0)".
    if (d.err >= 0) {
        if (d.err > 0) s += std::string(": ") + std::strerror(d.err);
        s += " (code " + std::to_string(d.code) + ", system error " + std::to_string(d.err) + ")";
    }
    return s;
}

}  // namespace cli
