// Compiled key lists for hosts: the SORT or MERG keys of a control text, with the file
// type, delimiter and collating table they depend on, kept in a job state of their own
// so that comparisons read nothing else and may run on any thread at once.
#include "api/api.h"
#include "brel32.h"
#include "compare/compare.h"

#include <memory>
#include <new>

struct brel32_keys {
    job_state j;   // the state the parse left; only the layout and the key list are read
};

namespace {
// The order of two records under one key: -1, 0 or +1 in the key's own order. Fields of
// different lengths are compared at the larger length, as a job compares them.
int key_order(const job_state& j, const key_desc& d, const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b,
              std::uint32_t blen) {
    if (d.type >= ftype::count_ || !type_compare[d.type]) return 0;   // a type without an order
    key_value_room ra, rb;
    const field_ref x = s_key_value(j, a, alen, d.pos, d.len, ra);
    const field_ref y = s_key_value(j, b, blen, d.pos, d.len, rb);
    const std::uint32_t n = x.len > y.len ? x.len : y.len;
    const int r = d.type == ftype::alt ? s_alt_order(j.alts_file + 9, x.p, x.len, y.p, y.len)
                                       : type_compare[d.type](x.p, x.len, y.p, y.len, n);
    if (r == cmp::eq) return 0;
    return (r == cmp::gt) == (d.order == 0) ? 1 : -1;
}
}  // namespace

BREL32_EXPORT brel32_keys* brel32_keys_new(const char* control, std::int32_t len, std::uint32_t* result) noexcept {
    std::unique_ptr<brel32_keys> k(new (std::nothrow) brel32_keys);
    if (!k) {
        if (result) *result = rc::memory_alloc_failed;
        return nullptr;
    }
    const std::uint32_t code = s_parse_apart(k->j, control, len);
    if (result) *result = code;
    return code == 0 ? k.release() : nullptr;
}

BREL32_EXPORT int brel32_keys_compare(const brel32_keys* keys, const void* a, std::int32_t alen, const void* b,
                                      std::int32_t blen) noexcept {
    if (!keys) return 0;
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    const std::uint32_t xn = x && alen > 0 ? std::uint32_t(alen) : 0, yn = y && blen > 0 ? std::uint32_t(blen) : 0;
    static const std::uint8_t none = 0;
    if (!xn) x = &none;
    if (!yn) y = &none;
    const job_state& j = keys->j;
    const std::uint32_t count = j.keys.count < max_keys ? j.keys.count : std::uint32_t(max_keys);
    for (std::uint32_t i = 0; i < count; ++i)
        if (const int r = key_order(j, j.keys.e[i], x, xn, y, yn)) return r;
    return 0;
}

BREL32_EXPORT void brel32_keys_free(brel32_keys* keys) noexcept { delete keys; }
