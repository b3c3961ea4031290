#include "host/window/session_bus_glib.h"

#include <utility>

namespace orvel::window {
namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// A bus address GLib and libdbus refuse at once: no connection, and no attempt to start a bus.
constexpr const char* kNoBus = "disabled:";

}  // namespace

HostSessionBus HostSessionBus::claim() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // g_bus_get_sync keeps this connection as the process's one session bus connection while it is
    // referenced, so the application, the media controls and the accessibility bridge all use it.
    GDBusConnection* connection = address ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
    if (!connection) {
        g_free(address);
        return HostSessionBus(nullptr, {});
    }
    HostSessionBus bus(connection, address);
    g_free(address);
    g_setenv(kAddressVariable, kNoBus, TRUE);
    return bus;
}

HostSessionBus::HostSessionBus(HostSessionBus&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), address_(std::move(other.address_)) {}

HostSessionBus::~HostSessionBus() {
    if (connection_) g_object_unref(connection_);
}

void HostSessionBus::share_with(GAppLaunchContext* context) const {
    if (!address_.empty()) g_app_launch_context_setenv(context, kAddressVariable, address_.c_str());
}

}  // namespace orvel::window
