// The quoted literal of a condition or an OUTR item, from the current token into the
// entry's literal area: plain text as written, "&H" digits decoded to their bytes,
// "&E" text translated to EBCDIC.
#include "parse/literal.h"

#include <cstring>

#include "compare/compare.h"
#include "job/job_state.h"
#include "lang/lang.h"

lit_form s_take_literal(std::uint8_t* dst, std::uint32_t cap) {
    const std::uint32_t n = gv.scan.tok_len < cap ? gv.scan.tok_len : cap;
    std::memset(dst, 0, cap + 1);
    std::memcpy(dst, gv.scan.tok_start, n);
    gv.err_flag = 0;
    if (n >= 2 && dst[0] == '&' && s_upper(dst[1]) == 'H') {
        // A zero byte would end the text early and leave the length wrong.
        if (std::memchr(dst, 0, n)) {
            gv.err_flag = 1;
            return lit_form::hex;
        }
        s_hex_literal(dst);
        // The decoded bytes take the front of the area; what is left of the text behind
        // them is cleared, so that a field wider than the literal meets zero bytes there.
        const std::uint32_t decoded = (n - 2) / 2;
        std::memset(dst + decoded, 0, n - decoded);
        return lit_form::hex;
    }
    if (n >= 2 && dst[0] == '&' && s_upper(dst[1]) == 'E') {
        std::memmove(dst, dst + 2, n - 2);
        dst[n - 2] = 0;
        dst[n - 1] = 0;
        for (std::uint32_t k = 0; k + 2 < n; ++k) dst[k] = to_ebcdic[dst[k]];
        return lit_form::ebcdic;
    }
    return lit_form::plain;
}
