// OUTR at run time: the build step the writer calls for every record on its way to the
// final output, over the item list gv.outrec that OUTR, ADDR or KEYO left: the output
// length first, then the items straight into the output buffer.
#include "select/select.h"

#include <cstring>

#include "compare/compare.h"
#include "platform/platform.h"

namespace {

// The seven characters of "%.7lu": at least seven digits with leading zeros, of which
// the first seven are kept (12345678 gives 1234567).
void seven_digits(std::uint32_t v, std::uint8_t* out) {
    std::uint8_t digits[10];
    int n = 0;
    do {
        digits[n++] = std::uint8_t('0' + v % 10);
        v /= 10;
    } while (v);
    int k = 0;
    for (int pad = 7 - n; pad > 0; --pad) out[k++] = '0';
    while (k < 7) out[k++] = digits[--n];
}

// Where a "#" item lies in this record, with its quotes when the field is quoted. The
// bytes around the field are looked at only inside the record.
void place_delimited(outrec_item& it, const std::uint8_t* rec, std::uint32_t n) {
    const field_ref f = s_locate_field(rec, n, it.field_no, 0);
    if (!f.p || f.p < rec || f.p > rec + n || f.len > n - std::uint32_t(f.p - rec)) {
        it.pos = std::int32_t(n) + 1;
        it.len = 0;
        return;
    }
    std::uint32_t start = std::uint32_t(f.p - rec), len = f.len;
    // A quoted field opens with the quote at the start of the record or just after a
    // delimiter; a field the record does not have is empty and never quoted.
    const bool opens = start > 0 && rec[start - 1] == gv.field_quote && (start == 1 || rec[start - 2] == gv.field_delim);
    if (opens) {
        --start;
        ++len;
        if (start + len < n && rec[start + len] == gv.field_quote) ++len;
    }
    it.pos = std::int32_t(start) + 1;
    it.len = std::int32_t(len);
}

// The items other than record fields and literals: the generated values.
void build_generated(const outrec_item& it, const rec_elem& e, std::uint8_t* dst, std::uint32_t len, std::uint32_t total) {
    std::uint8_t tmp[8];
    switch (it.kind) {
        case item::recl: s_store_le(tmp, std::uint16_t(total - 2)); break;
        case item::rrn:
        case item::rba: s_store_le(tmp, e.seq); break;
        case item::dupc: seven_digits(gv.dup_count, tmp); break;
        case item::arrn: seven_digits(e.seq, tmp); break;
        default:
            // BT-R and HL-R carry no value in a record of this system: blanks hold
            // their place so that the layout after them stays as written.
            std::memset(tmp, ' ', sizeof(tmp));
            break;
    }
    std::memcpy(dst, tmp, len);
}

}  // namespace

std::uint32_t s_outrec_length(const rec_elem& e) {
    if (gv.outrec_fixed) return gv.outrec_fixed;
    const std::uint32_t n = elem_len(e);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < gv.outrec.count; ++i) {
        outrec_item& it = gv.outrec.e[i];
        if (it.kind == item::to_end) {
            // Past the end of this record the item contributes nothing.
            it.len = std::uint32_t(it.pos) <= n ? std::int32_t(n - std::uint32_t(it.pos) + 1) : 0;
        } else if (it.kind == item::delimited) {
            place_delimited(it, e.addr, n);
        } else if (it.kind == item::to_zero || it.kind == item::span) {
            const field_ref f = s_locate_field(e.addr, n, it.field_no, it.kind == item::span ? len_span : len_to_zero_byte);
            it.pos = std::int32_t(f.p - e.addr) + 1;
            it.len = std::int32_t(f.len);
        }
        total += std::uint32_t(it.len);
    }
    // A sum beyond 32 bits cannot fit any buffer; the writer refuses it as too long.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(total);
}

void s_outrec_build(const rec_elem& e, std::uint8_t* dst, std::uint32_t total) {
    const std::uint32_t n = elem_len(e);
    std::uint32_t room = total;   // never more than the length the writer reserved
    const outrec_item* it = gv.outrec.e;
    const outrec_item* const end = it + gv.outrec.count;
    for (; it != end && room > 0; ++it) {
        const std::uint32_t len = std::uint32_t(it->len) < room ? std::uint32_t(it->len) : room;
        if (it->kind == item::literal) {
            // The whole text area in one fixed move when the record has room for it:
            // the items after this one write over what lies past its length.
            if (room >= sizeof(it->text)) std::memcpy(dst, it->text, sizeof(it->text));
            else std::memcpy(dst, it->text, len);
        } else if (it->kind == item::field || it->kind == item::to_end || it->kind == item::delimited || it->kind == item::to_zero ||
                   it->kind == item::span) {
            // The record's bytes from pos; what lies past the record's end is blanks.
            const std::uint32_t from = std::uint32_t(it->pos) - 1;
            const std::uint32_t have = from < n ? n - from : 0;
            const std::uint32_t copy = len < have ? len : have;
            if (copy) std::memcpy(dst, e.addr + from, copy);
            if (copy < len) std::memset(dst + copy, ' ', len - copy);
        } else {
            build_generated(*it, e, dst, len, total);
        }
        dst += len;
        room -= len;
    }
}
