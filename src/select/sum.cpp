// The totalling of a key group: s_sum_record adds the fields SUM listed (gv.sum_fields)
// of a duplicate record into the held record (gv.dup_buf). Binary and floating sums
// live here, the decimal and text sums in sum_decimal.cpp.
#include "select/select.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "compare/compare.h"
#include "lang/lang.h"
#include "platform/platform.h"
#include "select/sum_ops.h"

namespace {
// One routine per entry of kw_sum_types, in the same order.
constexpr sum_fn sum_ops[] = {
    s_sum_zd,       // 0 ZD
    s_sum_bin_be,   // 1 BIN
    s_sum_bin_le,   // 2 INT
    s_sum_pd,       // 3 PD
    s_sum_float,    // 4 EEE
    s_sum_float,    // 5 FL
    s_sum_bin_le,   // 6 WOR
    s_sum_bin_be,   // 7 FIX
    s_sum_num,      // 8 NUM
};
static_assert(std::size(sum_ops) == kw_count(kw_sum_types), "one sum routine per sum type");

// Start of a SUM field of len bytes in a record, or nullptr when the field does not lie
// wholly among the record's field bytes. The position is located as a key position is,
// so that a total never overwrites a length header in front of the data (VS, RV, CVS)
// nor the line end or trailer behind it.
std::uint8_t* sum_field_at(const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len) {
    if (pos <= 0 || len <= 0 || rec == nullptr) return nullptr;
    field_ref f = s_locate_field(rec, rec_len, pos, 1);
    if (f.len == 0 || f.p < rec) return nullptr;
    const std::uint64_t off = std::uint64_t(f.p - rec);
    if (off + std::uint64_t(len) > s_field_end(rec, rec_len)) return nullptr;
    return const_cast<std::uint8_t*>(f.p);
}
}  // namespace

// Adds the SUM fields of a record that duplicates the held one into the held record.
// A field that does not lie wholly inside both records is left as it is: there is
// nothing sound to add, and nothing outside a record or the held buffer is touched.
void s_sum_record(const rec_elem& e) {
    if (!gv.sum_given || !gv.dup_held) return;
    const std::uint32_t n =
        gv.sum_fields.count < std::size(gv.sum_fields.e) ? gv.sum_fields.count : std::uint32_t(std::size(gv.sum_fields.e));
    const std::uint32_t held_len = elem_len(gv.held_elem) <= gv.dup_buf_cap ? elem_len(gv.held_elem) : gv.dup_buf_cap;
    for (std::uint32_t i = 0; i < n; ++i) {
        const sum_field& f = gv.sum_fields.e[i];
        if (f.type >= std::size(sum_ops)) continue;
        std::uint8_t* held = sum_field_at(gv.held_elem.addr, held_len, f.pos, f.len);
        const std::uint8_t* add = sum_field_at(e.addr, elem_len(e), f.pos, f.len);
        if (held == nullptr || add == nullptr) continue;
        sum_ops[f.type](held, add, std::uint32_t(f.len));
    }
}

// BIN, FIX: unsigned big-endian addition modulo 2^(8 len); the carry out of the first
// byte is dropped, so two's-complement values add correctly and overflow wraps.
void s_sum_bin_be(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len) {
    unsigned carry = 0;
    for (std::uint32_t i = len; i-- > 0;) {
        const unsigned s = unsigned(held[i]) + add[i] + carry;
        held[i] = std::uint8_t(s);
        carry = s >> 8;
    }
}

// INT, WOR: the same with the least significant byte first.
void s_sum_bin_le(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len) {
    unsigned carry = 0;
    for (std::uint32_t i = 0; i < len; ++i) {
        const unsigned s = unsigned(held[i]) + add[i] + carry;
        held[i] = std::uint8_t(s);
        carry = s >> 8;
    }
}

// EEE, FL: IEEE single (4 bytes) or double (8 bytes), least significant byte first as
// the records of this system store them; the sum is rounded to the field's precision.
// Other lengths are left unchanged.
void s_sum_float(std::uint8_t* held, const std::uint8_t* add, std::uint32_t len) {
    if (len == 4) {
        const float s = std::bit_cast<float>(s_load_le<std::uint32_t>(held)) + std::bit_cast<float>(s_load_le<std::uint32_t>(add));
        s_store_le(held, std::bit_cast<std::uint32_t>(s));
    } else if (len == 8) {
        const double s =
            std::bit_cast<double>(s_load_le<std::uint64_t>(held)) + std::bit_cast<double>(s_load_le<std::uint64_t>(add));
        s_store_le(held, std::bit_cast<std::uint64_t>(s));
    }
}
