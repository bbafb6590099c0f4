// The dispatch's fixed rules that need no child process.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "gui/operations/operation.h"

namespace {

using operations::Event;
using operations::Operation;

// Collects what perform sent, in order. The queue is read only after perform returns and reading
// stops at the first empty answer, so this sees just the events sent before the return.
std::vector<Event> perform(Operation operation, std::string_view password = "secret") {
    auto [sender, receiver] = platform::make_channel<Event>();
    operations::perform(operation, platform::WipingText(password), false, std::move(sender));
    std::vector<Event> events;
    while (auto event = receiver.try_recv()) events.push_back(std::move(*event));
    return events;
}

TEST(OperationsPerform, AnUnknownOperationStillFinishesOnce) {
    auto events = perform(static_cast<Operation>(9));
    ASSERT_EQ(events.size(), 1u);
    // Throws, and so fails the test, if the single event is of another kind.
    auto& finished = std::get<operations::Finished>(events[0]);
    EXPECT_EQ(static_cast<int>(finished.operation), 9);
    EXPECT_FALSE(finished.result.has_value());
}

TEST(OperationsPerform, AWindowThatStoppedListeningLeavesNoErrorBehind) {
    auto [sender, receiver] = platform::make_channel<Event>();
    { auto gone = std::move(receiver); }
    // The receiver is already destroyed, so whatever is sent goes nowhere. Returning without a
    // crash is all that is asked.
    operations::perform(Operation::SystemInfo, platform::WipingText("pw"), true, std::move(sender));
    SUCCEED();
}

}  // namespace
