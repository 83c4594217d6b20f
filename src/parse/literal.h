// Quoted literals of INCL, OMIT and OUTR, shared by the handlers of this folder: the
// token is copied into the entry's literal area and its "&H" (hexadecimal) and "&E"
// (EBCDIC) forms are decoded there.
#pragma once
#include <cstdint>

enum class lit_form : std::uint8_t { plain, hex, ebcdic };

// Copies the current token (at most cap bytes, checked by the caller) into dst, which
// holds cap + 1 bytes or more and is cleared first, and decodes its form in place.
// Returns the form; err_flag 1 = a bad hexadecimal literal. The literal's length is
// the token length (plain), (token length - 2) / 2 (hex) or token length - 2 (EBCDIC).
lit_form s_take_literal(std::uint8_t* dst, std::uint32_t cap);
