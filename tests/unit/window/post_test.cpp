// post_to_page in a self-test: every message is also a line of messages.jsonl,
// keys in ascending byte order, lines from several threads never mixed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "ipc/events.h"
#include "support/sim_pc.h"
#include "window/window.h"

namespace uxa::test {

TEST(PostToPage, SelfTestRecordsEveryMessageWholeAndSorted) {
    std::string dir = make_temp_dir();
    ipc::set_self_test_dir(dir);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) post_to_page(Json{{"type", "folder"}, {"b", t}, {"a", i}});
        });
    for (auto& th : threads) th.join();
    ipc::set_self_test_dir(std::nullopt);

    std::ifstream f(dir + "/messages.jsonl");
    std::string line;
    std::vector<int> next(4, 0);
    int lines = 0;
    while (std::getline(f, line)) {
        ++lines;
        auto m = parse_json(line);
        ASSERT_TRUE(m) << line;
        EXPECT_EQ(line, dump_sorted(*m));  // keys already in ascending order
        int t = (*m)["b"].get<int>();
        EXPECT_EQ((*m)["a"].get<int>(), next[t]++);  // one thread's messages stay in order
    }
    EXPECT_EQ(lines, 200);
    remove_tree(dir);
}

}  // namespace uxa::test
