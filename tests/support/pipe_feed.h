// Feeds bytes to a job through pipes, as another process would: one writer thread per
// pipe writes all the bytes and closes its end. Shared by the tests and the fuzzers;
// header-only so that a fuzz target needs no test library.
#pragma once
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace t {
struct pipe_feed {
    std::vector<int> read_ends;
    std::vector<std::thread> writers;
    std::string names;   // the read ends as input names, /proc/self/fd/N, separated by sep

    // One pipe for each string (kept alive by the caller until finish); false when a
    // pipe cannot be made.
    bool start(const std::vector<std::string>& inputs, const char* sep = " ") {
        ::signal(SIGPIPE, SIG_IGN);   // a job that stops reading early closes its end
        for (const std::string& bytes : inputs) {
            int fds[2];
            if (::pipe(fds) != 0) return false;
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
            names += (names.empty() ? "" : sep) + std::string("/proc/self/fd/") + std::to_string(fds[0]);
        }
        return true;
    }
    // After the job: a writer still writing now fails (EPIPE) and ends.
    void finish() {
        for (int fd : read_ends) ::close(fd);
        for (auto& w : writers) w.join();
        read_ends.clear();
        writers.clear();
    }
};
}  // namespace t
