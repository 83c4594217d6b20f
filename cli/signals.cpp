// Signals during a job: the handler only records the signal and calls brel32_cancel,
// both safe in a handler; the job stops at its next block boundary and cleans up, and
// only then does the tool take the signal's default action.
#include "signals.h"
#include "terminal.h"

#include <atomic>
#include <csignal>

namespace cli {
namespace {
// Set by the handler on whichever thread takes the signal (SIGPIPE goes to the one that
// writes standard output) and read on the job's: a lock-free atomic, safe in a handler.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void on_signal(int sig) {
    caught = sig;
    brel32_cancel();
}
}  // namespace

void signals_catch() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : watched) {
        struct sigaction old = {};
        // A signal the caller set to be ignored (nohup, a background job of a script,
        // SIGPIPE ignored so that writes fail with EPIPE) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

int signals_progress(void* show, const brel32_progress* p) {
    if (show) progress_show(nullptr, p);
    return caught != 0;
}

void signals_release() {
    const int sig = caught;
    for (int s : watched) {
        struct sigaction now = {};
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == on_signal) std::signal(s, SIG_DFL);
    }
    if (sig == 0) return;
    progress_clear();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
}

}  // namespace cli
