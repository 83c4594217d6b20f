// The check of -c and -C and the merge of -m: each input read forward in blocks and cut
// into records by the library's own cutting, records compared by the compiled keys, then
// (sort's last resort) by the line without its line end.
#include "ordered.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace cli {
namespace {

constexpr std::size_t first_block = 1 << 16;
constexpr std::int32_t most_ends = 4096;
constexpr std::uint32_t code_open = BREL32_INPUT_OPEN_FAILED, code_read = BREL32_INPUT_READ_FAILED,
                        code_cut = BREL32_INPUT_ENDS_INSIDE_RECORD;

// The bytes that end a line of the type, for a last line that has none.
std::string_view line_end_of(const brel32_record_type& t) {
    if (t.file_type == BREL32_TYPE_TXT) return "\r\n";
    if (t.file_type == BREL32_TYPE_GP)
        return {reinterpret_cast<const char*>(t.terminator), std::size_t(t.terminator_length > 0 ? t.terminator_length : 0)};
    return {};
}

bool ends_with(std::string_view s, std::string_view end) {
    return !end.empty() && s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The line without its line end (a CR before an LF belongs to it), as the last resort
// compares it.
std::string_view body_of(std::string_view rec, const brel32_record_type& t) {
    const std::string_view end = line_end_of(t);
    if (!ends_with(rec, end)) return rec;
    rec.remove_suffix(end.size());
    if (end == "\n" && !rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
    return rec;
}

// -1: a first, +1: b first, 0: equal, by the keys and then by the last resort.
int order(const order_rules& r, std::string_view a, std::string_view b, bool with_last_resort) {
    const int c = brel32_keys_compare(r.keys, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size()));
    if (c != 0 || !with_last_resort) return c;
    const std::string_view x = body_of(a, r.type), y = body_of(b, r.type);
    const int m = x.compare(y);
    const int t = m < 0 ? -1 : m > 0 ? 1 : 0;
    return r.reverse ? -t : t;
}

// One input read forward: a block of its bytes and the records the library finds there.
class record_reader {
public:
    std::string name;

    bool open(const std::string& n, read_failure& f) {
        name = n;
        if (n == "-") {
            fd_ = STDIN_FILENO;
            return true;
        }
        fd_ = ::open(n.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) return true;
        f = {code_open, errno, n};
        return false;
    }

    // The next record, with its line end (one is added to a last line without it); valid
    // until the next call. False at the end, with f.code 0, or on a failure.
    bool next(const brel32_record_type& t, std::string_view& rec, read_failure& f) {
        f.code = 0;
        for (;;) {
            if (at_ < count_) {
                const std::size_t from = at_ == 0 ? 0 : std::size_t(ends_[at_ - 1]);
                const std::size_t to = std::size_t(ends_[at_]);
                ++at_;
                rec = std::string_view(buf_.data() + begin_ + from, to - from);
                const std::string_view end = line_end_of(t);
                if (at_ == count_ && eof_ && begin_ + to == filled_ && !end.empty() && !ends_with(rec, end)) {
                    last_.assign(rec);
                    last_ += end;
                    rec = last_;
                }
                return true;
            }
            if (count_ > 0) begin_ += std::size_t(ends_[count_ - 1]);
            at_ = count_ = 0;
            if (done_) return false;
            if (!eof_ && !fill(f)) return false;
            std::int32_t found = 0, data_end = -1;
            const std::size_t size = filled_ - begin_;
            const std::int32_t code = brel32_record_ends(&t, buf_.data() + begin_, std::int32_t(size), eof_ ? 1 : 0, ends_,
                                                         most_ends, &found, &data_end);
            if (code != 0) {
                f = {std::uint32_t(code), 0, name};
                return false;
            }
            count_ = found;
            if (data_end >= 0) done_ = true;   // an end-of-data marker: nothing after it counts
            if (eof_ && found == 0) done_ = true;
        }
    }

    void close() {
        if (fd_ > STDIN_FILENO) ::close(fd_);
        fd_ = -1;
    }

    // An input with no bytes, not opened.
    void set_empty() { eof_ = done_ = true; }

    ~record_reader() { close(); }

private:
    // Moves what is left to the front and reads more behind it; a block that holds no
    // whole record grows.
    bool fill(read_failure& f) {
        if (begin_ > 0) {
            std::memmove(buf_.data(), buf_.data() + begin_, filled_ - begin_);
            filled_ -= begin_;
            begin_ = 0;
        }
        if (buf_.size() < first_block) buf_.resize(first_block);
        if (filled_ == buf_.size()) {
            if (buf_.size() >= std::size_t(INT32_MAX) / 2) {
                f = {BREL32_RECORD_TOO_LONG, 0, name};
                return false;
            }
            buf_.resize(buf_.size() * 2);
        }
        for (;;) {
            const ssize_t n = ::read(fd_, buf_.data() + filled_, buf_.size() - filled_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                f = {code_read, errno, name};
                return false;
            }
            if (n == 0) eof_ = true;
            filled_ += std::size_t(n);
            return true;
        }
    }

    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t begin_ = 0, filled_ = 0;   // the block's unread part: buf_[begin_, filled_)
    std::int32_t ends_[most_ends] = {};
    std::int32_t count_ = 0, at_ = 0;
    bool eof_ = false, done_ = false;
    std::string last_;
};
}  // namespace

int check_order(const std::string& name, const order_rules& rules, bool diagnose, read_failure& failure) {
    record_reader in;
    if (!in.open(name, failure)) return 2;
    std::string prev;
    std::string_view rec;
    std::uint64_t line = 0;
    const bool tie = rules.last_resort && !rules.unique;
    while (in.next(rules.type, rec, failure)) {
        ++line;
        if (line <= rules.header) continue;   // the header is in no order
        if (line > rules.header + 1) {
            const int c = order(rules, prev, rec, tie);
            if (c > 0 || (rules.unique && c == 0)) {
                if (diagnose) {
                    std::string msg = "brel32: " + name + ":" + std::to_string(line) + ": disorder: ";
                    msg.append(rec);
                    std::fwrite(msg.data(), 1, msg.size(), stderr);
                    std::fflush(stderr);
                }
                return 1;
            }
        }
        prev.assign(rec);
    }
    return failure.code ? 2 : 0;
}

struct merger::source {
    record_reader in;
    std::string_view cur;
    bool live = false;
};

bool merger::open(const std::vector<std::string>& names, read_failure& failure) {
    bool stdin_taken = false;
    for (const auto& n : names) {
        auto* s = new source;
        sources_.push_back(s);
        // Standard input is read once: a second "-" finds it at its end, as it would.
        if (n == "-" && stdin_taken) {
            s->in.name = n;
            s->in.set_empty();
            continue;
        }
        stdin_taken = stdin_taken || n == "-";
        if (!s->in.open(n, failure)) return false;
    }
    return true;
}

merger::~merger() {
    for (auto* s : sources_) delete s;
}

bool merger::merge(int fd, const order_rules& rules, read_failure& failure) {
    std::string out, last;
    bool have_last = false;
    const auto flush = [&]() {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                failure = {0, errno, ""};
                return false;
            }
            done += std::size_t(w);
        }
        out.clear();
        return true;
    };
    // A heap of the inputs with a record, the first record on top; equal records in
    // input order.
    std::vector<std::size_t> heap;
    const auto after = [&](std::size_t a, std::size_t b) {
        const int c = order(rules, sources_[a]->cur, sources_[b]->cur, rules.last_resort && !rules.unique);
        return c > 0 || (c == 0 && a > b);
    };
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        source& s = *sources_[i];
        // The header of each input: the first input's goes first, the others' are dropped.
        for (std::uint64_t h = 0; h < rules.header; ++h) {
            if (!s.in.next(rules.type, s.cur, failure)) break;
            if (i == 0) out.append(s.cur);
            if (out.size() >= first_block && !flush()) return false;
        }
        if (failure.code) return false;
        s.live = s.in.next(rules.type, s.cur, failure);
        if (failure.code) return false;
        if (s.live) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        const std::size_t i = heap.back();
        source& s = *sources_[i];
        const bool dropped = rules.unique && have_last && order(rules, last, s.cur, false) == 0;
        if (!dropped) {
            out.append(s.cur);
            if (rules.unique) {
                last.assign(s.cur);
                have_last = true;
            }
            if (out.size() >= first_block && !flush()) return false;
        }
        s.live = s.in.next(rules.type, s.cur, failure);
        if (failure.code) return false;
        if (s.live) std::push_heap(heap.begin(), heap.end(), after);
        else heap.pop_back();
    }
    return flush();
}

}  // namespace cli
