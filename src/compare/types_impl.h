// Internal to the comparison room: the compare routines behind type_compare, the
// literal conversions behind type_convert, and the decimal reader that NUM fields and
// floating literals share. Other rooms use compare.h only.
#pragma once
#include <cstdint>

#include "job/result_codes.h"
#include "compare/compare.h"

namespace cmp {
// Variable-length types: each operand at its own length.
int char_rule(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int letters(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int alt_collating(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int numeric_text(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int address(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
// The orders of the sort command (types_sort.cpp), variable-length as well.
#define BREL32_SORT_ORDER(name)                                                                                  \
    int name(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n); \
    std::uint64_t name##_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
BREL32_SORT_ORDER(sort_numeric)
BREL32_SORT_ORDER(general_numeric)
BREL32_SORT_ORDER(human_numeric)
BREL32_SORT_ORDER(human_numeric_fold)
BREL32_SORT_ORDER(month)
BREL32_SORT_ORDER(text_dict)
BREL32_SORT_ORDER(text_print)
BREL32_SORT_ORDER(text_dict_fold)
BREL32_SORT_ORDER(text_print_fold)
BREL32_SORT_ORDER(version)
BREL32_SORT_ORDER(version_dict)
BREL32_SORT_ORDER(version_print)
BREL32_SORT_ORDER(version_fold)
BREL32_SORT_ORDER(version_dict_fold)
BREL32_SORT_ORDER(version_print_fold)
#undef BREL32_SORT_ORDER

// Fixed-width types: both operands at the width n (see compare.h for operands that are
// shorter than n).
int bin_be(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int uint_le(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int int_le(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int int_be(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int packed(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int zoned_trailing(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int zoned_leading(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int separate_sign(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int floating(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);
int mvt(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);

// Normalized prefixes, one per type with an order (the table type_prefix): the field's
// order reduced to one unsigned word. Two fields whose words differ order as their
// words do under the type's compare routine; fields the routine finds equal have equal
// words. width is the key's width for the fixed-width types (the field at most that
// long); the variable-length types ignore it.
using prefix_fn = std::uint64_t (*)(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
struct prefix_rule {
    prefix_fn fn;          // nullptr: the type has no prefix
    bool fixed_width;      // only a key of one known width (a positional key) has one
};
extern const prefix_rule type_prefix[ftype::count_];

std::uint64_t char_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t letters_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t alt_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t numeric_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t address_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t bin_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t uint_le_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t int_le_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t int_be_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t packed_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t zoned_trailing_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t zoned_leading_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t separate_sign_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t floating_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
std::uint64_t mvt_prefix(const std::uint8_t* p, std::uint32_t len, std::uint32_t width);
// A double as a word in the order of the numeric comparisons: every NaN is 0, below
// every number; -0 and +0 give one word.
std::uint64_t double_word(double x);

// Literal conversions.
void conv_text(std::uint8_t* lit, std::int32_t L);
void conv_rejected(std::uint8_t* lit, std::int32_t L);
void conv_int_le(std::uint8_t* lit, std::int32_t L);
void conv_int_be(std::uint8_t* lit, std::int32_t L);
void conv_float(std::uint8_t* lit, std::int32_t L);

// Reads a decimal floating-point number from the n bytes at p, each byte first taken
// through map (nullptr: as it stands): white space, an optional sign, digits with an
// optional point, an optional exponent; "inf", "infinity" and "nan" in any case. Reading
// stops at the first byte that does not fit; a text with no number reads as 0. Never
// reads past p + n.
double read_double(const std::uint8_t* p, std::uint32_t n, const std::uint8_t* map);
float read_float(const std::uint8_t* p, std::uint32_t n, const std::uint8_t* map);
}  // namespace cmp
