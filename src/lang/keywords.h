// The keyword tables of the control language. Each is an entry-size byte S, then
// entries of S bytes (minimum abbreviation, letters blank-filled to S-1), then 0xFF.
// The index of an entry selects its handler or code.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

struct kw_entry {
    const char* letters;
    std::uint8_t min;
};

template <std::size_t S, std::size_t N>
consteval std::array<std::uint8_t, 1 + S * N + 1> make_kw_table(const kw_entry (&entries)[N]) {
    std::array<std::uint8_t, 1 + S * N + 1> t{};
    t[0] = S;
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t at = 1 + i * S;
        t[at] = entries[i].min;
        std::size_t k = 0;
        for (; entries[i].letters[k]; ++k) t[at + 1 + k] = std::uint8_t(entries[i].letters[k]);
        for (; k < S - 1; ++k) t[at + 1 + k] = ' ';
    }
    t[1 + S * N] = 0xFF;
    return t;
}

template <std::size_t M>
constexpr std::size_t kw_count(const std::array<std::uint8_t, M>& t) {
    return (M - 2) / t[0];
}

// clang-format off
inline constexpr auto kw_statements = make_kw_table<5>({
    {"ADDR", 2}, {"BYPA", 1}, {"CORE", 4}, {"DELI", 2}, {"FILE", 1},   //  0.. 4
    {"INCL", 2}, {"KEYO", 1}, {"LIMI", 1}, {"MERG", 1}, {"OMIT", 2},   //  5.. 9
    {"OUTR", 4}, {"PAUS", 1}, {"RECO", 1}, {"SORT", 1}, {"WORK", 1},   // 10..14
    {"ALTS", 2}, {"EQUA", 2}, {"DUPO", 4}, {"DUPE", 4}, {"DUPI", 4},   // 15..19
    {"ORIG", 4}, {"APOS", 2}, {"SUM", 3},  {"LAST", 1}, {"APPE", 4},   // 20..24
    {"OVER", 4}, {"OPEN", 2}, {"NOYI", 4}, {"VERB", 3}, {"DEBU", 3},   // 25..29
    {"THRE", 4}, {"TIEB", 3}, {"DUPK", 4},                             // 30..32
});

inline constexpr auto kw_field_types = make_kw_table<4>({
    {"CHA", 1}, {"ALP", 3}, {"SU", 2},  {"SLI", 3}, {"NUM", 1}, {"STI", 3}, {"STS", 3},
    {"ZD", 1},  {"T", 1},   {"INT", 1}, {"PD", 1},  {"BIN", 2}, {"ALT", 3}, {"E", 1},
    {"W", 1},   {"SP", 2},  {"DP", 2},  {"FI", 1},  {"FL", 1},  {"MVT", 3}, {"IP", 2},
    {"LEX", 3}, {"DEC", 3}, {"GEN", 3}, {"HUM", 3}, {"MON", 3}, {"VER", 3},   // 21..26: sort's orders
});

inline constexpr auto kw_orders = make_kw_table<2>({{"A", 1}, {"D", 1}});

inline constexpr auto kw_file_types = make_kw_table<4>({
    {"FIX", 3}, {"FE", 2}, {"TXT", 3}, {"VS", 2}, {"BT", 2},
    {"RV", 2},  {"CVS", 3}, {"PRE", 3}, {"GP", 2}, {"DB3", 2},
    {"RFC", 3},   // 10: delimited values with quoted fields, lines that go on inside quotes
});

inline constexpr auto kw_rrn = make_kw_table<4>({{"RRN", 3}});
// DELI(BLANK): fields separated by blanks; the word after the delimiter, SKIP, drops
// the leading blanks of each delimited field.
inline constexpr auto kw_deli_blank = make_kw_table<6>({{"BLANK", 2}});
inline constexpr auto kw_deli_skip = make_kw_table<5>({{"SKIP", 2}});
// DELI(..., NOQUOTE): a delimiter with no quoting, as the sort command separates fields.
inline constexpr auto kw_deli_noquote = make_kw_table<8>({{"NOQUOTE", 3}});
// SPAN(start[,end]): a key of the sort command's form in the SORT and MERG list.
inline constexpr auto kw_span = make_kw_table<5>({{"SPAN", 4}});
inline constexpr auto kw_bypass_units = make_kw_table<2>({{"D", 1}, {"R", 1}});
inline constexpr auto kw_bypass_head = make_kw_table<5>({{"HEAD", 1}});   // tried before D and R
inline constexpr auto kw_core_units = make_kw_table<2>({{"M", 1}, {"K", 1}});

inline constexpr auto kw_operators = make_kw_table<3>({
    {"CO", 2}, {"EQ", 2}, {"NE", 2}, {"GT", 2}, {"GE", 2}, {"LT", 2}, {"LE", 2}, {"NC", 2},
});

// "XXX" is found by the lookup but joins nothing: its code 0 is never reduced.
inline constexpr auto kw_connectors = make_kw_table<4>({{"XXX", 3}, {"AND", 1}, {"OR", 1}});

inline constexpr auto kw_outrec_items = make_kw_table<5>({
    {"XXXX", 4}, {"RECL", 4}, {"RRN", 3}, {"RBA", 3}, {"CRLF", 4},
    {"BT-R", 4}, {"HL-R", 4}, {"DUPC", 4}, {"ARRN", 4},
});

inline constexpr auto kw_sum_types = make_kw_table<4>({
    {"ZD", 1}, {"BIN", 2}, {"INT", 1}, {"PD", 1}, {"EEE", 1},
    {"FL", 2}, {"WOR", 1}, {"FIX", 2}, {"NUM", 1},
});
// clang-format on

static_assert(kw_count(kw_statements) == 33);
static_assert(kw_count(kw_field_types) == 27);
static_assert(kw_count(kw_file_types) == 11);
static_assert(kw_count(kw_sum_types) == 9);
static_assert(kw_count(kw_operators) == 8);
