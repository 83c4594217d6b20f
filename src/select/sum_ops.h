// The arithmetic of the SUM statement, one routine per sum type: each adds the field at
// add into the field of the same length at held, in place. Internal to the select room
// (sum.cpp, sum_decimal.cpp); other rooms reach the sums through s_sum_record.
#pragma once
#include <cstdint>

using sum_fn = void (*)(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len);

void s_sum_bin_be(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len);   // BIN, FIX
void s_sum_bin_le(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len);   // INT, WOR
void s_sum_float(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len);    // EEE, FL
void s_sum_zd(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len);
void s_sum_pd(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len);
void s_sum_num(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len);
