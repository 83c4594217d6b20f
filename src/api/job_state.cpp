// The job states: a static one for the thread that loads the library, one from the heap
// for every other thread that enters, released with its memory areas and open files
// when that thread ends. Each holds the start values of a job when made.
#include "api/api.h"
#include "sort/sort.h"
#include "store/store.h"

#include <memory>
#include <new>

__thread job_state* gv_job __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {
constinit job_state load_thread_job;

[[gnu::constructor]] void claim_load_thread_job() { gv_job = &load_thread_job; }

// Owns the heap job of a thread; its destructor runs when the thread ends.
struct thread_job {
    std::unique_ptr<job_state> job;
    ~thread_job() {
        if (!job || gv_job != job.get()) return;
        s_close_open_files();
        s_stop_job_threads();
        s_free_areas();
        gv_job = nullptr;
    }
};
thread_local thread_job own_job;
}  // namespace

bool s_job_attach() {
    if (gv_job) [[likely]]
        return true;
    own_job.job.reset(new (std::nothrow) job_state);
    gv_job = own_job.job.get();
    return gv_job != nullptr;
}
