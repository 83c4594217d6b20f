// Interface of the control-statement room: the scanner, the keyword tables and their
// lookup, number conversion, the statement dispatcher and the statement checks.
#pragma once
#include <cstdint>
#include "parse/keywords.h"

// Reads the next token with the delimiter set; err_flag 1 = end of text.
void s_next_token(const char* delims);
// Length of the current token in the text, whole even after a keyword lookup has
// shortened gv.tok_len; a quoted token without its quotes.
std::uint32_t s_token_extent();
// Looks the current token up; returns its index (err_flag 0) or -1 (err_flag 1).
int s_find_keyword(const std::uint8_t* table);
void s_expect_open();      // err_flag 0 = "(" consumed
void s_expect_close();     // err_flag 0 = ")" consumed

// Decimal value of the current token (optional sign, digits up to the first non-digit).
// Values beyond the type saturate at its limits.
std::int32_t s_token_i32();
std::int64_t s_token_i64();
// The same for the bytes of the token after its first byte (the number after "#", "B").
std::int32_t s_token_i32_from(std::uint32_t skip);

int s_parse_statements();  // 0 = parsed and checked; 1 = failed (ret_code set)
void s_check_statements();
void s_check_conflicts();
// Whether statement flags a < b (1..20) may not both be set.
bool s_flags_conflict(int a, int b);
