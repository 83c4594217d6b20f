// Standard output as the library's output file. The library opens its output by name,
// and opening /dev/stdout anew would truncate a file the shell appends to and write it
// from its start; so the library writes into a pipe instead, named /dev/fd/N, and a
// thread of the tool copies the pipe to the tool's own standard output as it stands.
#pragma once
#include <string>
#include <thread>

namespace cli {

class stdout_pump {
public:
    // Opens the pipe and starts the copy; name gets the pipe's name for the library.
    // False with errno set when no pipe or thread can be made.
    bool start(std::string& name);
    // After the job: closes the tool's end of the pipe, waits for the copy to drain it,
    // and returns 0 or the error number of a failed write to standard output.
    int finish();
    ~stdout_pump();

private:
    int write_fd_ = -1;
    int read_fd_ = -1;
    int write_error_ = 0;
    std::thread copy_;
};

}  // namespace cli
