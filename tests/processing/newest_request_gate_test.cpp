#include "processing/newest_request_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

// A stand-in for a slow worker: requests name the value to compute, the "slider" holds the latest
// one, and workers finish only when the test says so.
struct Worker {
    NewestRequestGate gate;
    int slider = 0;
    std::vector<int> started;  // values a worker was started for, in order

    void request(int value) {
        slider = value;
        if (gate.start_or_wait()) started.push_back(slider);
    }
    void finish_one() {
        if (gate.finish()) request(slider);  // the waiting request reads the slider now
    }
};

TEST(NewestRequestGate, RunsOneWorkerAtATimeAndOnlyTheNewestWaitingRequest) {
    Worker worker;
    worker.request(10);
    EXPECT_TRUE(worker.gate.running());
    EXPECT_FALSE(worker.gate.waiting());
    for (int value : {20, 30, 40}) worker.request(value);  // all while 10 is being computed
    EXPECT_TRUE(worker.gate.waiting());
    EXPECT_EQ(worker.started, (std::vector<int>{10}));
    worker.finish_one();
    EXPECT_EQ(worker.started, (std::vector<int>{10, 40}));  // 20 and 30 were passed over
    EXPECT_TRUE(worker.gate.running());
    EXPECT_FALSE(worker.gate.waiting());
    worker.finish_one();
    EXPECT_FALSE(worker.gate.running());
    EXPECT_EQ(worker.started, (std::vector<int>{10, 40}));
    worker.request(50);  // idle again: starts at once
    EXPECT_EQ(worker.started, (std::vector<int>{10, 40, 50}));
}

TEST(NewestRequestGate, AWaitingRequestServedOnTheSpotIsNotStartedAgain) {
    NewestRequestGate gate;
    ASSERT_TRUE(gate.start_or_wait());
    EXPECT_FALSE(gate.start_or_wait());
    gate.forget_waiting();  // e.g. the result was computed on the interface thread before saving
    EXPECT_FALSE(gate.finish());
    EXPECT_FALSE(gate.running());
}

}  // namespace
}  // namespace orv
