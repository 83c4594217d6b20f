// The tool's own work directory for each job, and the removal of those that tools which
// were killed left behind. Every name is opened relative to a directory the tool has
// opened itself and never through a symbolic link; only this user's directories of the
// tool's own form are touched.
#include "work_dir.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {
constexpr const char* lock_name = "lock";
constexpr std::size_t work_max = 100;   // the longest directory a WORK statement takes

// "brel32." and six letters or digits, as mkdtemp makes them.
bool is_private_name(const char* n) {
    if (std::strncmp(n, "brel32.", 7) != 0 || std::strlen(n) != 13) return false;
    for (int i = 7; i < 13; ++i)
        if (!std::isalnum(static_cast<unsigned char>(n[i]))) return false;
    return true;
}

// The lock of the whole file for this open of it (an open file description lock): the
// system drops it when the tool's process ends, however it ends.
bool lock_whole(int fd) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The process id a lock file holds: digits and a line end; 0 for anything else (a lock
// file whose id is still being written).
long holder(int fd) {
    char id[24] = {};
    const ssize_t n = ::pread(fd, id, sizeof id - 1, 0);
    if (n < 2 || id[n - 1] != '\n') return 0;
    for (ssize_t i = 0; i < n - 1; ++i)
        if (id[i] < '0' || id[i] > '9') return 0;
    return std::strtol(id, nullptr, 10);
}

// The names in the open directory dfd, "." and ".." left out.
std::vector<std::string> names_in(int dfd) {
    std::vector<std::string> names;
    const int d2 = ::dup(dfd);
    DIR* d = d2 >= 0 ? ::fdopendir(d2) : nullptr;
    if (!d) {
        if (d2 >= 0) ::close(d2);
        return names;
    }
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

// Removes every name in the open directory dfd but keep (a directory in it stays, and
// so does the directory then); the number removed.
int empty_dir(int dfd, const char* keep) {
    int removed = 0;
    for (const auto& n : names_in(dfd))
        if (n != keep && ::unlinkat(dfd, n.c_str(), 0) == 0) ++removed;
    return removed;
}

// The lock file in the open directory dfd, made with the tool's process id in it and
// locked. Where the system can, it is made without a name and linked in, so that no one
// ever sees it empty; elsewhere it is created by its name and locked at once (a tool
// that looks at it meanwhile finds no id and leaves it). -1 with errno set.
int make_lock(int dfd) {
    char id[24];
    const int n = std::snprintf(id, sizeof id, "%ld\n", static_cast<long>(::getpid()));
    int fd = ::openat(dfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (lock_whole(fd) && ::pwrite(fd, id, std::size_t(n), 0) == n &&
            ::linkat(AT_FDCWD, self, dfd, lock_name, AT_SYMLINK_FOLLOW) == 0)
            return fd;
        ::close(fd);
    }
    fd = ::openat(dfd, lock_name, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    for (int tries = 0; tries < 1000 && !lock_whole(fd) && (errno == EAGAIN || errno == EACCES); ++tries) ::sched_yield();
    if (::pwrite(fd, id, std::size_t(n), 0) != n) {
        const int e = errno;
        ::unlinkat(dfd, lock_name, 0);
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// One directory of the tool's form in the open directory bfd: removed when it is this
// user's and its lock file is a dead tool's (nobody holds the lock, and it holds a process
// id). An empty one without a lock file goes too: the tool that makes one just now sees
// it gone and makes another. What was removed, or "" when nothing was.
std::string reclaim_one(int bfd, const std::string& base, const char* name) {
    struct stat st, ds, ls;
    if (::fstatat(bfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return "";
    const int dfd = ::openat(bfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return "";
    std::string said;
    const int lfd = ::openat(dfd, lock_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (::fstat(dfd, &ds) != 0 || ds.st_dev != st.st_dev || ds.st_ino != st.st_ino) {
        // not the directory looked at: it was replaced meanwhile
    } else if (lfd < 0) {
        if (errno == ENOENT && ::unlinkat(bfd, name, AT_REMOVEDIR) == 0) said = "removed the empty work directory " + base + name;
    } else if (::fstat(lfd, &ls) == 0 && S_ISREG(ls.st_mode) && ls.st_uid == ::geteuid() && ls.st_nlink == 1 && lock_whole(lfd)) {
        if (const long pid = holder(lfd); pid > 0) {
            const int files = empty_dir(dfd, lock_name);
            ::unlinkat(dfd, lock_name, 0);   // last, while its lock is held
            const bool gone = ::unlinkat(bfd, name, AT_REMOVEDIR) == 0;
            said = std::string(gone ? "removed" : "emptied") + " the work directory " + base + name + " of process " +
                   std::to_string(pid) + ", which has ended: " + std::to_string(files) + (files == 1 ? " file" : " files");
        }
    }
    if (lfd >= 0) ::close(lfd);
    ::close(dfd);
    return said;
}
}  // namespace

std::vector<std::string> reclaim_private_dirs(const std::string& base) {
    std::vector<std::string> said;
    // A WORK prefix that ends in ":" or "\" names no directory to look into.
    if (!base.empty() && base.back() != '/') return said;
    const int bfd = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (bfd < 0) return said;
    for (const auto& n : names_in(bfd)) {
        if (!is_private_name(n.c_str())) continue;
        std::string line = reclaim_one(bfd, base, n.c_str());
        if (!line.empty()) said.push_back(std::move(line));
    }
    ::close(bfd);
    return said;
}

bool make_private_dir(private_work& w, std::string& why) {
    w.path.clear();
    const std::string pattern = w.base + "brel32.XXXXXX";
    if (pattern.size() + 1 > work_max || w.base.find('"') != std::string::npos) {
        why = "a directory of the tool's own inside it would not fit a WORK statement (100 bytes)";
        return false;
    }
    // A tool that reclaims may remove the new directory while it is empty: another one.
    for (int tries = 0; tries < 5; ++tries) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!::mkdtemp(name.data())) {
            why = std::strerror(errno);
            return false;
        }
        const int dfd = ::open(name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int e = errno;
        if (dfd >= 0) {
            w.lock_fd = make_lock(dfd);
            e = errno;
            ::close(dfd);
        }
        if (w.lock_fd >= 0) {
            w.path = std::string(name.data()) + "/";
            return true;
        }
        ::rmdir(name.data());
        if (e != ENOENT) {
            why = std::strerror(e);
            return false;
        }
    }
    why = "its new directories were removed as soon as they were made";
    return false;
}

void remove_private_dir(private_work& w) {
    if (w.path.empty()) return;
    const std::string dir = w.path.substr(0, w.path.size() - 1);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd >= 0) {
        empty_dir(dfd, lock_name);
        ::unlinkat(dfd, lock_name, 0);
        ::close(dfd);
    }
    if (w.lock_fd >= 0) ::close(w.lock_fd);
    w.lock_fd = -1;
    ::rmdir(dir.c_str());
    w.path.clear();
}

}  // namespace cli
