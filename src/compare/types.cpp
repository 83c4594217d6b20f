// The type tables: one compare routine and one literal conversion per type code (the
// order of kw_field_types, then the sort orders with their modifiers), and the five
// literal conversions themselves.
#include "compare/types_impl.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "lang/lang.h"

using namespace cmp;

const compare_fn type_compare[ftype::count_] = {
    char_rule,        //  0 CHA
    letters,          //  1 ALP
    char_rule,        //  2 SU
    zoned_leading,    //  3 SLI
    numeric_text,     //  4 NUM
    zoned_trailing,   //  5 STI
    separate_sign,    //  6 STS
    zoned_trailing,   //  7 ZD
    separate_sign,    //  8 T
    int_le,           //  9 INT
    packed,           // 10 PD
    bin_be,           // 11 BIN
    alt_collating,    // 12 ALT
    floating,         // 13 E
    uint_le,          // 14 W
    nullptr,          // 15 SP: no order (keys and conditions of this type are refused)
    nullptr,          // 16 DP: the same
    int_be,           // 17 FI
    floating,         // 18 FL
    mvt,              // 19 MVT
    address,          // 20 IP
    sort_numeric,     // 21 DEC
    general_numeric,  // 22 GEN
    human_numeric,    // 23 HUM
    month,            // 24 MON
    text_dict,        // 25 LEX-D
    text_print,       // 26 LEX-I
    text_dict_fold,   // 27 LEX-DF
    text_print_fold,  // 28 LEX-IF
    version,          // 29 VER
    version_dict,     // 30 VER-D
    version_print,    // 31 VER-I
    version_fold,     // 32 VER-F
    version_dict_fold,   // 33 VER-DF
    version_print_fold,  // 34 VER-IF
    human_numeric_fold,  // 35 HUM-F
};

// The prefix of each type: the variable-length types, the floating types and MVT read
// each field at its own length wherever it lies; the other fixed-width types extend a
// field to the key's width, which only a positional key has.
const prefix_rule cmp::type_prefix[ftype::count_] = {
    {char_prefix, false},             //  0 CHA
    {letters_prefix, false},          //  1 ALP
    {char_prefix, false},             //  2 SU
    {zoned_leading_prefix, true},     //  3 SLI
    {numeric_prefix, false},          //  4 NUM
    {zoned_trailing_prefix, true},    //  5 STI
    {separate_sign_prefix, true},     //  6 STS
    {zoned_trailing_prefix, true},    //  7 ZD
    {separate_sign_prefix, true},     //  8 T
    {int_le_prefix, true},            //  9 INT
    {packed_prefix, true},            // 10 PD
    {bin_prefix, true},               // 11 BIN
    {alt_prefix, false},              // 12 ALT
    {floating_prefix, false},         // 13 E
    {uint_le_prefix, true},           // 14 W
    {nullptr, false},                 // 15 SP
    {nullptr, false},                 // 16 DP
    {int_be_prefix, true},            // 17 FI
    {floating_prefix, false},         // 18 FL
    {mvt_prefix, false},              // 19 MVT
    {address_prefix, false},          // 20 IP
    {sort_numeric_prefix, false},     // 21 DEC
    {general_numeric_prefix, false},  // 22 GEN
    {human_numeric_prefix, false},    // 23 HUM
    {month_prefix, false},            // 24 MON
    {text_dict_prefix, false},        // 25 LEX-D
    {text_print_prefix, false},       // 26 LEX-I
    {text_dict_fold_prefix, false},   // 27 LEX-DF
    {text_print_fold_prefix, false},  // 28 LEX-IF
    {version_prefix, false},          // 29 VER
    {version_dict_prefix, false},     // 30 VER-D
    {version_print_prefix, false},    // 31 VER-I
    {version_fold_prefix, false},     // 32 VER-F
    {version_dict_fold_prefix, false},   // 33 VER-DF
    {version_print_fold_prefix, false},  // 34 VER-IF
    {human_numeric_fold_prefix, false},  // 35 HUM-F
};

const convert_fn type_convert[ftype::count_] = {
    conv_text,        //  0 CHA
    conv_text,        //  1 ALP
    conv_rejected,    //  2 SU
    conv_rejected,    //  3 SLI
    conv_text,        //  4 NUM
    conv_rejected,    //  5 STI
    conv_text,        //  6 STS
    conv_rejected,    //  7 ZD
    conv_rejected,    //  8 T
    conv_int_le,      //  9 INT
    conv_rejected,    // 10 PD
    conv_int_be,      // 11 BIN
    conv_rejected,    // 12 ALT
    conv_float,       // 13 E
    conv_int_le,      // 14 W
    conv_text,        // 15 SP
    conv_text,        // 16 DP
    conv_int_be,      // 17 FI
    conv_float,       // 18 FL
    conv_rejected,    // 19 MVT
    conv_text,        // 20 IP
    // The orders of the sort command compare the literal's text as a field's.
    conv_text, conv_text, conv_text, conv_text, conv_text, conv_text, conv_text,   // 21..27
    conv_text, conv_text, conv_text, conv_text, conv_text, conv_text, conv_text,   // 28..34
    conv_text,                                                                     // 35
};
static_assert(std::size(type_compare) == ftype::count_);
static_assert(std::size(type_convert) == ftype::count_);
static_assert(std::size(type_prefix) == ftype::count_);
// The older types are their keywords' indices; the sort orders' words follow them.
static_assert(kw_count(kw_field_types) == ftype::dec + 6);

namespace cmp {
namespace {
// The literal area holds at least 54 bytes; its text ends at the first zero byte.
constexpr std::uint32_t lit_area = 54;

std::uint32_t text_len(const std::uint8_t* lit) {
    std::uint32_t n = 0;
    while (n < lit_area && lit[n]) ++n;
    return n;
}

// The text as a decimal integer: an optional sign, then digits up to the first byte that
// is not one (no digit: 0). The value is kept exactly up to far beyond 32 bits, so that
// a literal too large for its field is seen as such.
std::int64_t text_integer(const std::uint8_t* lit, std::uint32_t n) {
    std::uint32_t i = 0;
    bool neg = false;
    if (i < n && (lit[i] == '+' || lit[i] == '-')) neg = lit[i++] == '-';
    std::int64_t v = 0;
    for (; i < n && lit[i] >= '0' && lit[i] <= '9'; ++i)
        if (v < (std::int64_t(1) << 40)) v = v * 10 + (lit[i] - '0');
    return neg ? -v : v;
}

// Stores the integer of the literal's text in L bytes, least significant first. A value
// that the field cannot hold (outside -32768..65535 for 2 bytes, -2^31..2^32-1 for 4)
// fails like a wrong width: a literal silently cut to its low bytes would select the
// wrong records.
bool store_le(std::uint8_t* lit, std::int32_t L) {
    if (L != 2 && L != 4) return false;
    const std::uint32_t n = text_len(lit);
    const std::int64_t v = text_integer(lit, n);
    const std::int64_t lo = L == 2 ? -32768 : -(std::int64_t(1) << 31);
    const std::int64_t hi = L == 2 ? 65535 : (std::int64_t(1) << 32) - 1;
    if (v < lo || v > hi) return false;
    std::memset(lit, 0, n > std::uint32_t(L) ? n : std::uint32_t(L));
    const std::uint64_t u = std::uint64_t(v);
    for (std::int32_t i = 0; i < L; ++i) lit[i] = std::uint8_t(u >> (8 * i));
    return true;
}
}  // namespace

void conv_text(std::uint8_t*, std::int32_t) { s_ok(); }

void conv_rejected(std::uint8_t*, std::int32_t) { s_fail(rc::literal_bad); }

void conv_int_le(std::uint8_t* lit, std::int32_t L) {
    if (!store_le(lit, L)) return s_fail(rc::literal_bad);
    s_ok();
}

void conv_int_be(std::uint8_t* lit, std::int32_t L) {
    if (!store_le(lit, L)) return s_fail(rc::literal_bad);
    for (std::int32_t i = 0, j = L - 1; i < j; ++i, --j) {
        const std::uint8_t t = lit[i];
        lit[i] = lit[j];
        lit[j] = t;
    }
    s_ok();
}

// 4 bytes: single precision, 8 bytes: double precision, least significant byte first;
// any other length keeps the text (such fields compare as bytes).
void conv_float(std::uint8_t* lit, std::int32_t L) {
    if (L != 4 && L != 8) return s_ok();
    const std::uint32_t n = text_len(lit);
    std::uint64_t bits = L == 4 ? std::bit_cast<std::uint32_t>(read_float(lit, n, nullptr))
                                : std::bit_cast<std::uint64_t>(read_double(lit, n, nullptr));
    std::memset(lit, 0, n > std::uint32_t(L) ? n : std::uint32_t(L));
    for (std::int32_t i = 0; i < L; ++i) lit[i] = std::uint8_t(bits >> (8 * i));
    s_ok();
}
}  // namespace cmp
