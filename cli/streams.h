// Standard output as the library's output file. The library opens its output by name,
// and opening /dev/stdout anew would truncate a file the shell appends to and write it
// from its start; so the library writes into a pipe instead, named /dev/fd/N, and a
// thread of the tool copies the pipe to the tool's own standard output as it stands,
// or with --debug, each line with the marks of its keys.
#pragma once
#include <memory>
#include <string>
#include <thread>

#include "debug.h"

namespace cli {

class stdout_pump {
public:
    // Opens the pipe and starts the copy; name gets the pipe's name for the library.
    // With marks, each line is written annotated. False with errno set when no pipe or
    // thread can be made.
    bool start(std::string& name, const sort_style* marks = nullptr);
    // After the job: closes the tool's end of the pipe, waits for the copy to drain it,
    // and returns 0 or the error number of a failed write to standard output.
    int finish();
    ~stdout_pump();

private:
    int write_fd_ = -1;
    int read_fd_ = -1;
    int write_error_ = 0;
    std::unique_ptr<annotator> marks_;
    std::thread copy_;
};

}  // namespace cli
