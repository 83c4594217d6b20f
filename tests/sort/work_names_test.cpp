// Work-file names: the base name's form, the letters, and the base moving on past
// names that another job holds in the same work directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "sort/sort.h"
#include "support/support.h"

namespace {
void use_dir(const t::temp_dir& d) {
    gv = job_state{};
    const std::string w = d.path + "/";
    std::memcpy(gv.work_dir, w.c_str(), w.size() + 1);
}

bool base_form(const std::string& b) {
    if (b.size() != 11 || b.compare(0, 2, "sw") != 0 || b.compare(8, 3, ".00") != 0) return false;
    for (int i = 2; i < 8; ++i)
        if (b[i] < '0' || b[i] > '9') return false;
    return true;
}

TEST(work_names, base_name_and_letters) {
    t::temp_dir d;
    use_dir(d);
    s_make_work_names();
    EXPECT_EQ(gv.num_handles, 30);
    const std::string base(gv.work_name);
    ASSERT_TRUE(base_form(base)) << base;
    // The digits are the last six of the time in seconds (or a value just after them).
    const long now = long(s_sys_time() % 1'000'000);
    const long got = std::stol(base.substr(2, 6));
    EXPECT_LE((got - now + 1'000'000) % 1'000'000, 2);

    s_work_path('1');
    EXPECT_EQ(std::string(gv.path), d.path + "/" + base + "1");
    s_work_path('z');
    EXPECT_EQ(std::string(gv.path), d.path + "/" + base + "z");
    EXPECT_EQ(s_slot_letter(0), '1');
    EXPECT_EQ(s_slot_letter(8), '9');
    EXPECT_EQ(s_slot_letter(9), 'A');
    EXPECT_EQ(s_slot_letter(29), 'U');
}

TEST(work_names, base_moves_past_names_in_use) {
    t::temp_dir d;
    use_dir(d);
    s_make_work_names();
    const std::string first(gv.work_name, 11);
    // Another job holds the base (any of its letters, X or z): the next value is taken.
    for (char letter : {'1', 'U', 'X', 'z'}) {
        SCOPED_TRACE(letter);
        use_dir(d);
        std::string held;
        for (int i = 0; i < 3; ++i) {   // the clock may tick meanwhile: hold the next few too
            s_make_work_names();
            held = std::string(gv.work_name, 11);
            t::write_file(d / (held + letter), "theirs");
        }
        use_dir(d);
        s_make_work_names();
        const std::string mine(gv.work_name, 11);
        EXPECT_TRUE(base_form(mine)) << mine;
        for (char c : {'1', 'U', 'X', 'z'}) EXPECT_FALSE(t::exists(d / (mine + c))) << mine << c;
        for (const auto& n : d.names()) std::remove((d / n).c_str());
    }
    use_dir(d);
    s_make_work_names();
    const std::string a(gv.work_name, 11);
    s_work_path('1');
    t::write_file(gv.path, "mine");
    s_work_base_next();
    const std::string b(gv.work_name, 11);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::stol(b.substr(2, 6)), (std::stol(a.substr(2, 6)) + 1) % 1'000'000);
}
}  // namespace
