/*
 * Drives the Secret Service with blocking calls on the session bus, so that tests can lock,
 * delete, unlock and restart the keyring from outside the code they test. Each public function
 * takes its own reference on the session connection, makes its calls and drops the connection
 * again before it returns. Failures are recorded as non-fatal test failures, so the calling test
 * runs on after one.
 */
#include "core/tests/keyring_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace ombrel::testing {
namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

// Returns a reply the caller must unref, or null once the failure is recorded. A floating
// `arguments` is consumed by the call, so callers build it in place and never unref it. No reply
// type is checked here, so a caller's format string has to match the method's signature.
GVariant* call(GDBusConnection* bus, const char* interface, const char* method, GVariant* arguments,
               const char* object = kServicePath) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, object, interface, method, arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    ADD_FAILURE() << method << ": " << (error ? error->message : "no reply");
    if (error) g_error_free(error);
  }
  return reply;
}

// GLib shares one session connection within the process and adds a reference for each caller, so
// each caller unrefs it once.
GDBusConnection* sessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    ADD_FAILURE() << "no session bus: " << (error ? error->message : "");
    if (error) g_error_free(error);
  }
  return bus;
}

}  // namespace

void lockLoginKeyring() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return;
  const gchar* paths[] = {kLogin, nullptr};
  GVariant* reply = call(bus, "org.freedesktop.Secret.Service", "Lock",
                         g_variant_new("(@ao)", g_variant_new_objv(paths, -1)));
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
}

void deleteLoginKeyring() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return;
  GVariant* reply = call(bus, "org.freedesktop.Secret.Collection", "Delete", nullptr, kLogin);
  if (reply) {
    const char* prompt = nullptr;
    // `&o` borrows the text from the reply, so `prompt` must be used before the unref below. The
    // Secret Service returns the path "/" when no prompt is needed.
    g_variant_get(reply, "(&o)", &prompt);
    EXPECT_STREQ(prompt, "/") << "the keyring asked before deleting its login collection";
    g_variant_unref(reply);
  }
  g_object_unref(bus);
}

// gnome-keyring's own interface for unlocking with the password in hand; the secret travels in a plain
// session, which is fine on a private test bus.
void unlockLoginKeyring() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return;
  GVariant* opened = call(bus, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")));
  if (opened) {
    GVariant* output = nullptr;
    const char* session = nullptr;
    // `v` yields a reference of its own, while `&o` points into `opened`, which therefore has to
    // outlive the use of `session`.
    g_variant_get(opened, "(v&o)", &output, &session);
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyringPassword, std::strlen(kKeyringPassword), 1),
        "text/plain");
    GVariant* reply = call(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                           "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLogin, secret));
    if (reply) g_variant_unref(reply);
    if (output) g_variant_unref(output);
    g_variant_unref(opened);
  }
  g_object_unref(bus);
}

namespace {

// Asks the bus, not the keyring, which connection owns the service name. During a restart nobody
// may own it, so an error gives an empty string here and not a test failure as in call().
std::string serviceOwner(GDBusConnection* bus) {
  std::string owner;
  if (GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kService),
                                      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)) {
    const char* name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    owner = name ? name : "";
    g_variant_unref(reply);
  }
  return owner;
}

}  // namespace

void restartKeyring() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return;
  // Must be read before the command runs, since a changed owner is the sign that the new daemon
  // has taken over.
  const std::string before = serviceOwner(bus);
  // printf adds no newline to the password. The password also serves as printf's format inside
  // single quotes, so it must contain no quote, percent sign or backslash.
  std::string command = std::string("printf '") + kKeyringPassword +
                        "' | gnome-keyring-daemon --replace --unlock --components=secrets > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << "gnome-keyring-daemon --replace failed";
  // The new daemon takes the name over on its own time; polled with sleeps, at most ten seconds.
  std::string now = before;
  // Starting from `before` forces at least one query, and an empty owner, the gap between two
  // daemons, keeps the loop waiting.
  for (int i = 0; i < 200 && (now.empty() || now == before); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = serviceOwner(bus);
  }
  EXPECT_FALSE(now.empty() || now == before) << "the new keyring daemon never owned the service";
  g_object_unref(bus);
}

}  // namespace ombrel::testing
