// The copy of the library's output pipe to standard output. A write that fails (a
// closed pipe when SIGPIPE is ignored, a full disk) is remembered and the rest of the
// pipe is drained, so the library never blocks on a pipe nobody reads.
#include "streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {
void copy_to_stdout(int from, int& error) {
    static constexpr std::size_t block = 1 << 16;
    char buf[block];
    for (;;) {
        const ssize_t n = ::read(from, buf, block);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!error) error = errno;
            return;
        }
        for (ssize_t done = 0; done < n && !error;) {
            const ssize_t w = ::write(STDOUT_FILENO, buf + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) error = errno;
            else done += w;
        }
    }
}
}  // namespace

bool stdout_pump::start(std::string& name) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    try {
        copy_ = std::thread(copy_to_stdout, read_fd_, std::ref(write_error_));
    } catch (...) {
        errno = EAGAIN;
        return false;
    }
    name = "/dev/fd/" + std::to_string(write_fd_);
    return true;
}

int stdout_pump::finish() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
    if (copy_.joinable()) copy_.join();
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
    return write_error_;
}

stdout_pump::~stdout_pump() { finish(); }

}  // namespace cli
