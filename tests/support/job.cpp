// Runs whole jobs through the C interface, as a host does, from files or from pipes.
#include "support.h"

#include "brel32.h"
#include "pipe_feed.h"

namespace t {
std::uint32_t run(const std::string& ins, const std::string& out, const std::string& ctl, std::int32_t* count) {
    std::int32_t n = -1, r = -1;
    std::uint32_t code = S_2MAINS(nullptr, ins.data(), std::int32_t(ins.size()), out.data(), std::int32_t(out.size()), ctl.data(),
                                  std::int32_t(ctl.size()), &n, &r);
    if (count) *count = n;
    return code;
}

std::uint32_t run_piped(const std::vector<std::string>& inputs, const std::string& out, const std::string& ctl,
                        std::int32_t* count) {
    pipe_feed feed;
    if (!feed.start(inputs)) return 0xFFFFFFFFu;
    const std::uint32_t code = run(feed.names, out, ctl, count);
    feed.finish();
    return code;
}
}  // namespace t
