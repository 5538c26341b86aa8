// What networked streams leave for the end of a flush batch runs when the
// outermost batch of the thread ends, in order, once.
#include "wire/message_stream/message_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace skarvelons::test {
namespace {

using wire::message_stream::FlushBatch;

TEST(FlushBatch, ActionsRunOnceInOrderWhenTheOutermostBatchEnds) {
    std::vector<std::string> ran;
    EXPECT_EQ(FlushBatch::current(), nullptr);
    {
        FlushBatch outer;
        EXPECT_EQ(FlushBatch::current(), &outer);
        FlushBatch::current()->at_end([&] { ran.push_back("a"); });
        {
            FlushBatch inner;
            EXPECT_EQ(FlushBatch::current(), &inner);
            FlushBatch::current()->at_end([&] { ran.push_back("b"); });
        }
        EXPECT_EQ(FlushBatch::current(), &outer);
        EXPECT_TRUE(ran.empty());
        FlushBatch::current()->at_end([&] {
            ran.push_back("c");
            // An action that opens a batch of its own runs that one's end too.
            FlushBatch again;
            FlushBatch::current()->at_end([&] { ran.push_back("d"); });
        });
        // Another thread has no batch.
        std::thread([] { EXPECT_EQ(FlushBatch::current(), nullptr); }).join();
    }
    EXPECT_EQ(FlushBatch::current(), nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace skarvelons::test
