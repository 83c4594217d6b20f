// Interface of the words of the control language: the scanner, the keyword tables and
// their lookup, number reading (decimal tokens, hexadecimal literals), the letter fold,
// and the readers of operands and field operands that every statement handler uses.
// A reader ends with gv.err_flag 0, or 1 with gv.ret_code set where it names a fault.
#pragma once
#include <cstdint>
#include "lang/keywords.h"

struct scan_cursor;   // a scan of a caller text (job/job_state.h)

// A letter a..z as its upper case, every other byte as it is: keywords match in either
// case, and ALP fields and CO tests fold letters the same way.
constexpr std::uint8_t s_upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? std::uint8_t(c - 32) : c; }

// Reads the next token of the job's scan (gv.scan) with the delimiter set; err_flag 1 =
// end of text.
void s_next_token(const char* delims);
// The same on a cursor of a walk's own, leaving gv.err_flag alone; false = end of text.
bool s_next_token(scan_cursor& c, const char* delims);
// Length of the current token in the text, whole even after a keyword lookup has
// shortened gv.scan.tok_len; a quoted token without its quotes.
std::uint32_t s_token_extent();
// Looks the current token up; returns its index (err_flag 0) or -1 (err_flag 1).
int s_find_keyword(const std::uint8_t* table);
void s_expect_open();      // err_flag 0 = "(" consumed
void s_expect_close();     // err_flag 0 = ")" consumed

// Decimal value of the current token (optional sign, digits up to the first non-digit).
// A value beyond the type reads as its smallest value, which every operand refuses.
std::int32_t s_token_i32();
std::int64_t s_token_i64();
// The same for the bytes of the token after its first byte (the number after "#", "B").
std::int32_t s_token_i32_from(std::uint32_t skip);
// The token as a character code 0..255 written in decimal digits only; -1 otherwise.
int s_token_byte_code();
// Decodes a zero-terminated "&H..." text in place: each pair of hexadecimal digits
// after "&H" becomes a byte, from the front of text on. err_flag 1 with literal_bad
// when a byte is no hexadecimal digit or the last digit has no pair.
void s_hex_literal(std::uint8_t* text);
// True when the last token read was written between quote characters.
bool s_token_quoted();

// Reads the next operand token with the statement delimiters; false at end of text.
bool s_operand();
// Reads "(" and one operand token after it; false when either is missing.
bool s_paren_operand();

// How a statement lets a field be written: "#n" for delimited field n (length 0) when
// numbered, else "position, length"; a length written as the letter to_end (either
// case) stands for to_end_len; a length of 0 is taken only when zero_len.
struct field_form {
    bool numbered;
    char to_end;                // 0: no letter
    std::int32_t to_end_len;
    bool zero_len;
};
struct field_operand {
    std::int32_t pos;
    std::int32_t len;
};
// The field type of the current token, an ftype:: code: a type word, and for the
// orders of the sort command (LEX, DEC, GEN, HUM, MON, VER) the modifiers after a
// hyphen in the same word (D, I, F: "VER-DF"). -1 with err_flag 1 and the code set when
// the word is no type, names SP or DP (which have no order), or carries a modifier
// the order does not take.
int s_field_type();

// The field written from the current token on; err_flag 1 with field_pos_bad or
// field_len_missing when the position or the length is missing, 0 or negative.
field_operand s_field_operand(field_form form);
