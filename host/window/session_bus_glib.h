// The session bus belongs to the host's own window, not to the pages it shows. WebKit's sandboxed web
// process publishes a media player of its own on the session bus whenever a page plays sound (without
// the track's album or the program's name), so the desktop would show two players beside the host's
// own; WebKitGTK has no setting that turns that player off. Its web processes inherit the session bus
// address from the host, so the host keeps its own connection open and hands its children an address
// that reaches nothing. Programs the host launches for the user (the browser) get the real address.
#pragma once

#include <gio/gio.h>

#include <string>

namespace orvel::window {

class HostSessionBus {
public:
    // Connects to the session bus (the connection every later GLib user shares) and, when that works,
    // hides the bus from processes started from now on. Call before the first web view exists.
    static HostSessionBus claim();

    HostSessionBus(HostSessionBus&& other) noexcept;
    HostSessionBus& operator=(HostSessionBus&&) = delete;
    HostSessionBus(const HostSessionBus&) = delete;
    ~HostSessionBus();

    // Lets a program launched through `context` reach the session bus again.
    void share_with(GAppLaunchContext* context) const;

private:
    HostSessionBus(GDBusConnection* connection, std::string address)
        : connection_(connection), address_(std::move(address)) {}
    GDBusConnection* connection_ = nullptr;  // kept so the shared connection outlives the window
    std::string address_;                    // empty when there is no session bus
};

}  // namespace orvel::window
