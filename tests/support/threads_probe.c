/* Preloaded into the tests that do not carry the ctest label threads (normal build only):
 * when a program of the build tree starts a thread, its command line goes to the log
 * that the test threads_label reads after them, so that a test starting threads cannot
 * miss the label, and with it the run under ThreadSanitizer. It changes nothing else. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int create_fn(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

static atomic_int noted;

/* Appends "TEST: COMMAND LINE" to the log, once per process, when the program lies in
 * the build tree (the tool, a test program); compilers, cmake and Python do not count. */
static void note_thread(void) {
    if (atomic_exchange(&noted, 1)) return;
    char exe[PATH_MAX], dir[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0 || !realpath(BREL32_BUILD_DIR, dir)) return;
    exe[n] = '\0';
    const size_t root = strlen(dir);
    if ((size_t)n <= root || strncmp(exe, dir, root) != 0 || exe[root] != '/') return;

    char line[8192];
    const char *test = getenv("BREL32_THREADS_PROBE_TEST");
    int len = snprintf(line, sizeof line - 1, "%s:", test ? test : "?");
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t got = read(fd, line + len, sizeof line - 2 - (size_t)len);
        close(fd);
        for (ssize_t i = 0; i < got; i++)
            if (line[len + i] == '\0') line[len + i] = ' ';
        if (got > 0) len += (int)got;
    }
    line[len++] = '\n';
    const int log = open(BREL32_THREADS_PROBE_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log < 0) return;
    if (write(log, line, (size_t)len) < 0) { /* nothing more to be done */ }
    close(log);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    static _Atomic(create_fn *) real;
    create_fn *next = atomic_load(&real);
    if (!next) {
        next = (create_fn *)dlsym(RTLD_NEXT, "pthread_create");
        if (!next) return EAGAIN;
        atomic_store(&real, next);
    }
    note_thread();
    return next(thread, attr, start, arg);
}
