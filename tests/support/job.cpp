// Runs whole jobs through the C interface, as a host does, from files or from pipes.
#include "support.h"

#include <csignal>
#include <thread>
#include <unistd.h>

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

namespace t {
// The writer stands for the process at the other end of the pipe: it writes all the
// bytes and closes its end. A job that stops reading early closes the read end, and
// the writer's next write fails (EPIPE, with SIGPIPE ignored) instead of blocking.
std::uint32_t run_piped(const std::vector<std::string>& inputs, const std::string& out, const std::string& ctl,
                        std::int32_t* count) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<int> read_ends;
    std::vector<std::thread> writers;
    std::string names;
    for (const std::string& bytes : inputs) {
        int fds[2];
        if (::pipe(fds) != 0) return 0xFFFFFFFFu;
        read_ends.push_back(fds[0]);
        writers.emplace_back([fd = fds[1], &bytes] {
            std::size_t put = 0;
            while (put < bytes.size()) {
                const ssize_t w = ::write(fd, bytes.data() + put, bytes.size() - put);
                if (w <= 0) break;
                put += std::size_t(w);
            }
            ::close(fd);
        });
        names += (names.empty() ? "" : " ") + std::string("/proc/self/fd/") + std::to_string(fds[0]);
    }
    const std::uint32_t code = run(names, out, ctl, count);
    for (int fd : read_ends) ::close(fd);   // a writer still writing now fails and ends
    for (auto& w : writers) w.join();
    return code;
}
}  // namespace t
