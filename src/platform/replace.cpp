// The system services of putting a new output in place of an old one: naming a file
// made without a name, owners, flushes to the disk, the cached pages of the old file,
// the directory the output is in and the leftovers of ended jobs there.
#include "platform/faults.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The directory part of path ("." for a name without one) into buf; false when too long.
bool dir_part(const char* path, char* buf, std::size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::snprintf(buf, size, ".");
        return true;
    }
    const std::size_t n = slash == path ? 1 : std::size_t(slash - path);   // "/x" is in "/"
    if (n >= size) return false;
    std::memcpy(buf, path, n);
    buf[n] = 0;
    return true;
}
}  // namespace

int s_sys_link_unnamed(int fd, const char* path) {
    if (faults::hit(fault_op::rename)) return -1;
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    // Linking by the descriptor alone needs a privilege; through /proc it needs none.
    char p[40];
    std::snprintf(p, sizeof p, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, p, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

int s_sys_set_owner(int fd, std::uint32_t uid, std::uint32_t gid) {
    const int e = errno;
    const int r = ::fchown(fd, uid == keep_id ? uid_t(-1) : uid_t(uid), gid == keep_id ? gid_t(-1) : gid_t(gid));
    errno = e;
    return r;
}

std::uint32_t s_sys_user() { return std::uint32_t(::geteuid()); }

std::int64_t s_sys_pid() { return std::int64_t(::getpid()); }

bool s_sys_process_gone(std::int64_t pid) {
    if (pid <= 0 || pid != std::int64_t(pid_t(pid))) return false;
    const int e = errno;
    const bool gone = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    errno = e;
    return gone;
}

int s_sys_flush_to_disk(int fd) {
    if (faults::hit(fault_op::write)) return -1;
    int r;
    do r = ::fsync(fd);
    while (r < 0 && errno == EINTR);
    return r;
}

bool s_sys_flush_dir_of(const char* path) {
    const int e = errno;
    char dir[4096];
    bool ok = false;
    if (dir_part(path, dir, sizeof dir)) {
        const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ok = ::fsync(fd) == 0;
            ::close(fd);
        }
    }
    errno = e;
    return ok;
}

void s_sys_drop_cache(const char* path) {
    const int e = errno;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    errno = e;
}

dir_info s_sys_dir_of(const char* path) {
    const int e = errno;
    dir_info d;
    char dir[4096];
    struct stat st;
    if (dir_part(path, dir, sizeof dir) && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
        d.found = true;
        d.sticky = (st.st_mode & S_ISVTX) != 0;
        d.uid = std::uint32_t(st.st_uid);
        d.writable = ::faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) == 0;
    }
    errno = e;
    return d;
}

std::int64_t s_sys_own_file_size(const char* path) {
    const int e = errno;
    struct stat st;
    const uid_t me = ::geteuid();
    const bool own = ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == me || me == 0);
    errno = e;
    return own ? std::int64_t(st.st_size) : -1;
}
