#pragma once
// Counts the accessibility method calls this process makes. Every call libatspi makes
// goes out through libdbus, on the bus or on a direct connection to the application;
// the definitions below take the place of libdbus's and count each on the way.
// Include in exactly one file of a program.

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velto::bench {

inline std::atomic<long> methodCalls{0};

// Calls by method ("GetRole", "Get ChildCount"), counted while `tally` is set.
inline std::atomic<bool> tally{false};
inline std::mutex tallyMutex;
inline std::map<std::string, long> callsByMethod;
// Each counted call as "method destination path", in order.
inline std::vector<std::string> callTrace;

inline void count(DBusMessage* message) {
    ++methodCalls;
    if (!tally) return;
    std::string method = dbus_message_get_member(message) ? dbus_message_get_member(message) : "?";
    const char* interface = nullptr;
    const char* property = nullptr;
    if (method == "Get" && dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                                 &property, DBUS_TYPE_INVALID))
        method += std::string(" ") + property;
    std::lock_guard lock(tallyMutex);
    ++callsByMethod[method];
    const char* destination = dbus_message_get_destination(message);
    const char* path = dbus_message_get_path(message);
    callTrace.push_back(method + " " + (destination ? destination : "-") + " " + (path ? path : "-"));
}

// The calls traced while `work` ran that went to applications: those to the registry and
// the bus daemon (the list of applications, their process ids) are left out.
template <class Work>
std::vector<std::string> applicationCallsOf(Work work) {
    callTrace.clear();
    tally = true;
    work();
    tally = false;
    std::vector<std::string> calls;
    for (const std::string& call : callTrace)
        if (call.find(" org.a11y.atspi.Registry ") == std::string::npos &&
            call.find(" org.freedesktop.DBus ") == std::string::npos)
            calls.push_back(call);
    return calls;
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace velto::bench

extern "C" dbus_bool_t dbus_connection_send_with_reply(DBusConnection* connection, DBusMessage* message,
                                                       DBusPendingCall** pending, int timeout) {
    static auto real = velto::bench::next<dbus_bool_t (*)(DBusConnection*, DBusMessage*, DBusPendingCall**, int)>(
        "dbus_connection_send_with_reply");
    velto::bench::count(message);
    return real(connection, message, pending, timeout);
}

extern "C" DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection, DBusMessage* message,
                                                                  int timeout, DBusError* error) {
    static auto real = velto::bench::next<DBusMessage* (*)(DBusConnection*, DBusMessage*, int, DBusError*)>(
        "dbus_connection_send_with_reply_and_block");
    velto::bench::count(message);
    return real(connection, message, timeout, error);
}
