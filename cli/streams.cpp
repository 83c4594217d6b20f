// The copy of the library's output pipe to standard output. A write that fails (a
// closed pipe when SIGPIPE is ignored, a full disk) is remembered and the rest of the
// pipe is drained, so the library never blocks on a pipe nobody reads.
#include "streams.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace cli {
namespace {
// Writes all of bytes to standard output unless a write failed before.
void write_out(const char* bytes, std::size_t size, int& error) {
    for (std::size_t done = 0; done < size && !error;) {
        const ssize_t w = ::write(STDOUT_FILENO, bytes + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) error = errno;
        else done += std::size_t(w);
    }
}

void copy_to_stdout(int from, int& error, annotator* marks) {
    static constexpr std::size_t block = 1 << 16;
    char buf[block];
    std::string marked;
    for (;;) {
        const ssize_t n = ::read(from, buf, block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !error) error = errno;
        if (n <= 0) break;
        if (!marks) {
            write_out(buf, std::size_t(n), error);
            continue;
        }
        marked.clear();
        marks->feed(std::string_view(buf, std::size_t(n)), marked);
        write_out(marked.data(), marked.size(), error);
    }
    if (marks) {
        marked.clear();
        marks->finish(marked);
        write_out(marked.data(), marked.size(), error);
    }
}
}  // namespace

bool stdout_pump::start(std::string& name, const sort_style* marks) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    try {
        if (marks) marks_ = std::make_unique<annotator>(*marks);
        copy_ = std::thread(copy_to_stdout, read_fd_, std::ref(write_error_), marks_.get());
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
