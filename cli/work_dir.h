// The tool's own work directory for each job: made (mode 0700) inside the directory the
// job's statements name for its work files ($TMPDIR, -T or WORK), so that no other user
// can plant, race or use up the names of its work files there, and removed at the end.
// It holds a lock file with the tool's process id, locked while the tool runs: the
// directories of tools that were killed are removed by the next tool that works there.
#pragma once
#include <string>
#include <vector>

namespace cli {

struct private_work {
    std::string base;   // the directory the statements name ("" = the current one)
    std::string path;   // base + "brel32.XXXXXX/" once made; "" while the job works in base
    int lock_fd = -1;   // the lock file in it, open and locked while the job runs
};

// Removes the directories of this user's tool jobs in base whose lock no one holds (their
// process has ended) with everything in them; one line for each, saying what went, for
// the -v report.
std::vector<std::string> reclaim_private_dirs(const std::string& base);

// Makes the directory of the job in w.base; false with the reason when none can be made
// there, or its name does not fit a WORK statement (w.path stays "").
bool make_private_dir(private_work& w, std::string& why);

// Removes the job's directory with whatever is still in it, the lock file last.
void remove_private_dir(private_work& w);

}  // namespace cli
