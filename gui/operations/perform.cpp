#include <exception>
#include <utility>

#include "gui/operations/generate.h"
#include "gui/operations/operation.h"
#include "gui/operations/work.h"

namespace operations {
namespace {

// The password moves into the one operation that uses it; the others let it go at once.
Outcome dispatch(Operation operation, platform::WipingText password, bool fingerprint,
                 const EventSender& events) {
    switch (operation) {
        case Operation::Generate:
            password = platform::WipingText();
            return generate();
        case Operation::Update:
            return update(std::move(password), events);
        case Operation::PrivilegedUpdate:
            return privileged_update(std::move(password), fingerprint, events);
        case Operation::Install:
            return install(std::move(password), fingerprint, events);
        case Operation::Uninstall:
            return uninstall(std::move(password), fingerprint, events);
        case Operation::SystemInfo:
            password = platform::WipingText();
            return system_info();
    }
    return platform::fail("Unknown operation");
}

}  // namespace

void perform(Operation operation, platform::WipingText password, bool fingerprint,
             EventSender events) {
    Outcome result;
    try {
        result = dispatch(operation, std::move(password), fingerprint, events);
    } catch (const std::exception& error) {
        result = platform::fail(error.what());
    } catch (...) {
        result = platform::fail("Unexpected failure");
    }
    // Whatever was not handed to a child is wiped here at the latest (a moved-from buffer is
    // empty).
    password = platform::WipingText();
    events.send(Finished{operation, std::move(result)});
}

}  // namespace operations
