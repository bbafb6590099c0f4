// The event channel: unbounded, many senders, one receiver that never waits.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel.h"

namespace {

// The sender stays alive throughout, so the answers are empty because nothing was sent and not
// because the channel was closed.
TEST(Channel, EmptyGivesNothingAtOnce) {
    auto [sender, receiver] = platform::make_channel<int>();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(receiver.try_recv().has_value());
    // Far more than 1000 empty answers need; the limit is there to catch a receive that waits, not
    // to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Channel, ValuesArriveInTheOrderSent) {
    auto [sender, receiver] = platform::make_channel<std::string>();
    sender.send("one");
    sender.send("two");
    sender.send("three");
    EXPECT_EQ(receiver.try_recv(), "one");
    EXPECT_EQ(receiver.try_recv(), "two");
    // Sent while "three" is still queued, so it must line up behind it.
    sender.send("four");
    EXPECT_EQ(receiver.try_recv(), "three");
    EXPECT_EQ(receiver.try_recv(), "four");
    EXPECT_FALSE(receiver.try_recv().has_value());
}

TEST(Channel, HasNoSizeLimit) {
    auto [sender, receiver] = platform::make_channel<int>();
    for (int i = 0; i < 200000; ++i) sender.send(i);
    // ASSERT ends the test at the first wrong value instead of reporting up to 200000 of them.
    for (int i = 0; i < 200000; ++i) ASSERT_EQ(receiver.try_recv(), i);
    EXPECT_FALSE(receiver.try_recv().has_value());
}

TEST(Channel, CopiedSendersFeedTheSameReceiver) {
    auto [sender, receiver] = platform::make_channel<int>();
    // The copy is a second handle on the same queue, so values from both come out in the order of
    // the send calls.
    platform::Sender<int> copy = sender;
    copy.send(1);
    sender.send(2);
    EXPECT_EQ(receiver.try_recv(), 1);
    EXPECT_EQ(receiver.try_recv(), 2);
}

// Order is promised per sender only; how the threads interleave is left open. Each value therefore
// carries its sender's number and its own position.
TEST(Channel, ManySendersKeepEachSendersOrder) {
    constexpr int senders = 4, per_sender = 20000;
    auto [sender, receiver] = platform::make_channel<std::pair<int, int>>();
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        // Every thread owns its copy of the sender. The lambda is not mutable, so send has to be
        // callable on a const Sender.
        threads.emplace_back([s, copy = sender] {
            for (int i = 0; i < per_sender; ++i) copy.send({s, i});
        });
    }
    // Receive while they send, without waiting when nothing is there.
    std::vector<int> next(senders, 0);
    int received = 0;
    // Ends by count, 4 * 20000 = 80000 values, because an empty answer only means that nothing is
    // there yet.
    while (received < senders * per_sender) {
        auto value = receiver.try_recv();
        if (!value) {
            std::this_thread::yield();
            continue;
        }
        auto [s, i] = *value;
        // next[s] is the position expected from sender s. After (2,0) and (2,1) it holds 2 for
        // that sender, so only (2,2) passes; a lost, repeated or swapped value fails here.
        ASSERT_EQ(i, next[s]) << "sender " << s;
        ++next[s];
        ++received;
    }
    for (auto& thread : threads) thread.join();
    // With all threads joined nothing more can arrive, so anything found now would be a surplus
    // value.
    EXPECT_FALSE(receiver.try_recv().has_value());
    for (int s = 0; s < senders; ++s) EXPECT_EQ(next[s], per_sender);
}

// What the window does each frame: take everything queued at once while senders go on.
TEST(Channel, TakingAllAtOnceKeepsEachSendersOrderAndLeavesLaterValues) {
    constexpr int senders = 3, per_sender = 30000;
    auto [sender, receiver] = platform::make_channel<std::pair<int, int>>();
    // An empty queue gives an empty batch at once, just as try_recv gives no value.
    EXPECT_TRUE(receiver.try_recv_all().empty());
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([s, copy = sender] {
            for (int i = 0; i < per_sender; ++i) copy.send({s, i});
        });
    }
    std::vector<int> next(senders, 0);
    int received = 0;
    while (received < senders * per_sender) {
        // Walks one batch while the threads go on sending; what arrives meanwhile is left for a
        // later call. The positions in next carry over, so order is checked across batches too.
        for (auto [s, i] : receiver.try_recv_all()) {
            ASSERT_EQ(i, next[s]) << "sender " << s;
            ++next[s];
            ++received;
        }
        std::this_thread::yield();
    }
    for (auto& thread : threads) thread.join();
    // One past sender 0's last position, 29999, so it cannot be mistaken for a value left over
    // from the loop.
    sender.send({0, per_sender});
    const auto last = receiver.try_recv_all();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last.front(), std::make_pair(0, per_sender));
    EXPECT_FALSE(receiver.try_recv().has_value());
}

TEST(Channel, SendAfterTheReceiverIsGoneIsDroppedSilently) {
    auto value = std::make_shared<int>(7);
    std::weak_ptr<int> watch = value;
    auto [sender, receiver] = platform::make_channel<std::shared_ptr<int>>();
    { auto gone = std::move(receiver); }
    // Moves away the test's only reference, so the object survives only if the channel keeps it
    // somewhere.
    sender.send(std::move(value));
    EXPECT_TRUE(watch.expired());  // not kept anywhere
}

TEST(Channel, QueuedValuesAreReleasedWithTheReceiver) {
    auto value = std::make_shared<int>(7);
    std::weak_ptr<int> watch = value;
    auto [sender, receiver] = platform::make_channel<std::shared_ptr<int>>();
    sender.send(std::move(value));
    // The queue now holds the only reference. The sender outlives the receiver below, so the
    // release must come from the receiver's end and not wait for the last sender.
    EXPECT_FALSE(watch.expired());
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(watch.expired());
}

TEST(Channel, MovedReceiverKeepsReceiving) {
    auto [sender, receiver] = platform::make_channel<int>();
    sender.send(1);
    // Made between two sends: the value already queued has to move along, and the sender has to
    // reach the new owner.
    platform::Receiver<int> moved = std::move(receiver);
    sender.send(2);
    EXPECT_EQ(moved.try_recv(), 1);
    EXPECT_EQ(moved.try_recv(), 2);
}

TEST(Channel, AssigningAReceiverClosesTheOldChannel) {
    auto [old_sender, receiver] = platform::make_channel<int>();
    auto [new_sender, new_receiver] = platform::make_channel<int>();
    old_sender.send(1);
    // Drops the receiver's first channel together with the queued 1. The 2 sent there afterwards
    // is discarded, so 3 is the first value to come out.
    receiver = std::move(new_receiver);
    old_sender.send(2);
    new_sender.send(3);
    EXPECT_EQ(receiver.try_recv(), 3);
    EXPECT_FALSE(receiver.try_recv().has_value());
}

TEST(Channel, SendersOutliveEachOtherAndTheReceiver) {
    // Declared outside the block so that this copy outlives both the original sender and the
    // receiver.
    std::optional<platform::Sender<int>> kept;
    {
        auto [sender, receiver] = platform::make_channel<int>();
        kept.emplace(sender);
    }
    kept->send(1);  // neither crashes nor blocks
    SUCCEED();
}

}  // namespace
