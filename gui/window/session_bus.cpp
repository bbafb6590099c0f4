#include "gui/window/session_bus.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace gui {
namespace {

constexpr const char* address_variable = "DBUS_SESSION_BUS_ADDRESS";
// GDBus knows it as no bus; libdbus rejects it as an unknown transport, which also ends the
// attempt without starting a bus.
constexpr std::string_view disabled_address = "disabled:";

}  // namespace

bool session_bus_may_exist() {
    if (const char* address = ::getenv(address_variable)) return address != disabled_address;
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    return runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

void keep_session_bus_from_starting() {
    if (!session_bus_may_exist()) ::setenv(address_variable, disabled_address.data(), 1);
}

}  // namespace gui
