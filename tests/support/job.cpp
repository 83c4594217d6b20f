// Runs whole jobs through the C interface, as a host does.
#include "support.h"

#include "brel32.h"

namespace t {
std::uint32_t run(const std::string& ins, const std::string& out, const std::string& ctl, std::int32_t* count) {
    std::int32_t n = -1, r = -1;
    std::uint32_t code = S_2MAINS(nullptr, ins.data(), std::int32_t(ins.size()), out.data(),
                                  std::int32_t(out.size()), ctl.data(), std::int32_t(ctl.size()), &n, &r);
    if (count) *count = n;
    return code;
}
}  // namespace t
