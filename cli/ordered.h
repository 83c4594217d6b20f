// What the tool does over the engine's key comparison rather than through a job: sort's
// -c and -C (is one input in order?) and sort's -m (the inputs merged as they come, with
// no check of their order). Both read the inputs forward in blocks, cut the records as
// a job cuts them (brel32_record_ends) and compare them as a job orders them
// (brel32_keys_compare), with sort's last resort where the tool's sorts make it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "brel32.h"

namespace cli {

struct order_rules {
    const brel32_keys* keys = nullptr;
    brel32_record_type type{};
    bool last_resort = false;   // equal keys: the whole lines decide
    bool reverse = false;       // the last resort reversed (a global -r)
    bool unique = false;        // -u: equal keys are disorder (check), or dropped (merge)
    std::uint64_t header = 0;   // --header=N: the first N records of each input are not checked
                                //   or merged; the merge writes the first input's first
};

// A failure of reading: the library's result code for it (214 open, 216 read, 331 a
// record cut short) and the system error, with the file's name.
struct read_failure {
    std::uint32_t code = 0;
    int err = 0;
    std::string name;
};

// Checks the records of input name ("-": standard input) against each other: 0 in
// order, 1 disorder (with diagnose, "brel32: NAME:LINE: disorder: RECORD" on standard
// error), 2 a failure of reading in failure.
int check_order(const std::string& name, const order_rules& rules, bool diagnose, read_failure& failure);

// The merge of -m: opens every input first (false with the failure when one cannot
// be opened), then merge() writes the records to fd and returns false with the failure
// when an input could not be read on, or fd could not be written (code 0, err set).
class merger {
public:
    bool open(const std::vector<std::string>& names, read_failure& failure);
    bool merge(int fd, const order_rules& rules, read_failure& failure);
    ~merger();

private:
    struct source;
    std::vector<source*> sources_;
};

}  // namespace cli
