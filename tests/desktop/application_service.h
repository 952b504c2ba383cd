/*
 * Lets a test see which URIs reach a desktop application over D-Bus. The constructor connects,
 * registers the object and asks for the well-known name on the caller's thread, then starts the
 * thread whose main loop dispatches the incoming calls. Recorded URIs cross back to the test under
 * a mutex, while unanswered invocations stay on the service thread. The destructor hands its
 * cleanup to that same thread, joins it and only then closes the connection.
 */
#pragma once
// An org.freedesktop.Application object of the test's own on the session bus, served
// by a thread of its own on a connection of its own, that records every Open call.

#include "desktop/owned.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velto::test {

class ApplicationService {
public:
    static constexpr const char* objectPath = "/com/quorvane/VeltoTest";
    static constexpr const char* wellKnownName = "com.quorvane.VeltoTest";

    // answer false: Open calls get no reply until the service is destroyed.
    explicit ApplicationService(bool answer = true) : answer_(answer) {
        // GDBus delivers an object's method calls in the context that was the thread default when
        // the object was registered. Making context_ the default during setup is what sends
        // onMethodCall to the service thread later.
        g_main_context_push_thread_default(context_.get());
        connection_.reset(
            g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr));
        if (!connection_) {
            // The destructor does not run when a constructor throws, so the context must be popped
            // here or it would stay the default of the calling thread.
            g_main_context_pop_thread_default(context_.get());
            throw std::runtime_error("no session bus for the test service");
        }
        uniqueName_ = g_dbus_connection_get_unique_name(connection_.get());
        auto node = own(g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Application'>"
            "<method name='Open'><arg type='as' direction='in'/><arg type='a{sv}' direction='in'/></method>"
            "</interface></node>",
            nullptr));
        static const GDBusInterfaceVTable vtable = {&ApplicationService::onMethodCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_.get(), objectPath, node->interfaces[0], &vtable,
                                                          this, nullptr, nullptr);
        // Asked for only after the object is registered, so that whoever finds the name also finds
        // the object behind it.
        own(g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", wellKnownName, 0u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        g_main_context_pop_thread_default(context_.get());
        // Started last, when the members it uses are set and the constructor has popped the
        // context.
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_.get());
            g_main_loop_run(loop_.get());
            g_main_context_pop_thread_default(context_.get());
        });
    }

    ~ApplicationService() {
        // Queued as a source on context_, so it runs inside the loop. Even if the thread has not
        // reached g_main_loop_run yet, the quit is not lost, because the source is dispatched only
        // once the loop iterates.
        g_main_context_invoke(
            context_.get(),
            [](gpointer self) -> gboolean {
                auto* service = static_cast<ApplicationService*>(self);
                // Returning a value also gives up the invocation's reference, so each held call is
                // answered exactly once, and before the connection closes.
                for (GDBusMethodInvocation* invocation : service->held_)
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                g_dbus_connection_unregister_object(service->connection_.get(), service->registration_);
                g_main_loop_quit(service->loop_.get());
                return G_SOURCE_REMOVE;
            },
            this);
        thread_.join();
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    ApplicationService(const ApplicationService&) = delete;
    ApplicationService& operator=(const ApplicationService&) = delete;

    const std::string& uniqueName() const { return uniqueName_; }

    std::vector<std::string> openedURIs() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    static void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<ApplicationService*>(data);
        if (g_strcmp0(method, "Open") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "");
            return;
        }
        auto uris = own(g_variant_get_child_value(parameters, 0));
        {
            // The lock ends before the reply is sent, so a caller that has its answer already
            // finds the URIs in openedURIs().
            std::lock_guard lock(self->mutex_);
            gsize count = 0;
            // Only the array is freed here: the strings belong to `uris`, which has to live until
            // they are copied.
            GMemory<const char*> strings(g_variant_get_strv(uris.get(), &count));
            for (gsize i = 0; i < count; ++i) self->opened_.push_back(strings.get()[i]);
        }
        if (self->answer_)
            g_dbus_method_invocation_return_value(invocation, nullptr);
        else
            self->held_.push_back(invocation);
    }

    bool answer_;
    Owned<GMainContext> context_ = own(g_main_context_new());
    Owned<GMainLoop> loop_ = own(g_main_loop_new(context_.get(), FALSE));
    Ref<GDBusConnection> connection_;
    guint registration_ = 0;
    std::string uniqueName_;
    std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<GDBusMethodInvocation*> held_;  // only touched on the service thread
    std::thread thread_;
};

}  // namespace velto::test
