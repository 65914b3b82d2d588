#include "core/secrets/keychain.h"

#include <mutex>
#include <string_view>

// The object-path calls of libsecret are behind this switch.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace ombrel {
namespace {

// The schema and attribute names are part of the stored items: entries written by earlier versions are
// found by them, so they never change.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.qorv_apps.ombrel.Entry",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

[[noreturn]] void fail(GError* error, const char* what) {
  bool locked = error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
  std::string text =
      std::string(locked ? "The desktop keyring is locked (" : "The desktop keyring is not reachable (") +
      what + ")";
  if (error && error->message) text += ": " + std::string(error->message);
  if (error) g_error_free(error);
  throw KeychainUnavailable(text, locked);
}

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// GLib 2.74 can deadlock when two threads set up the D-Bus connection and Secret Service types for the
// first time at once, each waiting on the other's type lock; they are set up once, by the first caller.
void prepareTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_type_class_unref(g_type_class_ref(G_TYPE_DBUS_CONNECTION));
    g_type_class_unref(g_type_class_ref(SECRET_TYPE_SERVICE));
  });
}

// The unique name that owns the Secret Service on the session bus now, empty when none runs but the bus can
// start one; throws when the bus has none at all. libsecret leaks part of every service object it fails to
// set up, so a bus without one is told here first.
std::string requireService(const char* what) {
  prepareTypes();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) fail(error, what);
  auto ask = [&](const char* method, GVariant* arguments, const GVariantType* type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, arguments, type,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  };
  std::string owner;
  if (GVariant* reply =
          ask("GetNameOwner", g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(s)"))) {
    const gchar* name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    owner = name ? name : "";
    g_variant_unref(reply);
  }
  bool present = !owner.empty();
  if (!present) {
    if (GVariant* names = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      while (!present && g_variant_iter_next(iter, "&s", &name))
        present = std::string_view(name) == kSecretServiceName;
      g_variant_iter_free(iter);
      g_variant_unref(names);
    }
  }
  g_object_unref(bus);
  if (!present) {
    throw KeychainUnavailable(std::string("The desktop keyring is not reachable (") + what +
                              "): no Secret Service on the session bus");
  }
  return owner;
}

// The shared service, with a session open for reading secrets. libsecret keeps one for the process, and its
// session lives in the keyring daemon that opened it: a daemon restarted since (replaced, or started again
// on demand after it ended) knows no such session and refuses every secret, so the shared one is dropped
// and opened again with the daemon that owns the name now.
class Service {
 public:
  explicit Service(const char* what) {
    const std::string owner = requireService(what);
    static std::mutex mutex;
    static std::string openedWith;
    std::lock_guard lock(mutex);
    const bool stale = !openedWith.empty() && owner != openedWith;
    if (stale) secret_service_disconnect();
    GError* error = nullptr;
    service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error || !service_) {
      if (service_) g_object_unref(service_);
      fail(error, what);
    }
    // Opening may have started the daemon: its name is then the proxy's.
    if (openedWith.empty() || stale) openedWith = owner.empty() ? proxyOwner() : owner;
  }
  ~Service() { g_object_unref(service_); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  SecretService* get() const { return service_; }

 private:
  std::string proxyOwner() const {
    gchar* name = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service_));
    std::string text = name ? name : "";
    g_free(name);
    return text;
  }

  SecretService* service_ = nullptr;
};

class Paths {
 public:
  Paths() = default;
  ~Paths() { g_strfreev(paths_); }
  Paths(const Paths&) = delete;
  Paths& operator=(const Paths&) = delete;
  gchar*** out() { return &paths_; }
  bool empty() const { return !paths_ || !*paths_; }
  std::vector<std::string> list() const {
    std::vector<std::string> all;
    for (gchar** path = paths_; path && *path; ++path)
      all.emplace_back(*path);
    return all;
  }
  const gchar** get() const { return const_cast<const gchar**>(paths_); }

 private:
  gchar** paths_ = nullptr;
};

class Attributes {
 public:
  Attributes() : table_(g_hash_table_new(g_str_hash, g_str_equal)) {}
  explicit Attributes(const std::string& key) : Attributes() {
    g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(key.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

// The service's Unlock, with its prompt when it asks for one, waiting for the prompt's answer on a context of
// this thread. Straight over D-Bus: libsecret's own unlock leaks its prompt object on every call.
void unlockWithPrompt(SecretService* service, const gchar** paths, const char* what) {
  GDBusProxy* proxy = G_DBUS_PROXY(service);
  GDBusConnection* bus = g_dbus_proxy_get_connection(proxy);
  const gchar* name = g_dbus_proxy_get_name(proxy);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name, g_dbus_proxy_get_object_path(proxy), "org.freedesktop.Secret.Service", "Unlock",
      g_variant_new("(@ao)", g_variant_new_objv(paths, -1)), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error);
  if (!reply) fail(error, what);
  GVariant* unlocked = nullptr;
  const gchar* promptPath = nullptr;
  g_variant_get(reply, "(@ao&o)", &unlocked, &promptPath);
  std::string prompt = promptPath ? promptPath : "/";
  g_variant_unref(unlocked);
  g_variant_unref(reply);
  if (prompt == "/") return;

  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  bool completed = false;
  guint subscription = g_dbus_connection_signal_subscribe(
      bus, nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer done) {
        *static_cast<bool*>(done) = true;
      },
      &completed, nullptr);
  // A service that goes away mid-prompt never answers it.
  guint watch = g_bus_watch_name_on_connection(
      bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer done) { *static_cast<bool*>(done) = true; }, &completed,
      nullptr);
  GVariant* prompted = g_dbus_connection_call_sync(bus, name, prompt.c_str(), "org.freedesktop.Secret.Prompt",
                                                   "Prompt", g_variant_new("(s)", ""), nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (prompted) {
    g_variant_unref(prompted);
    // As long as the person takes to answer.
    while (!completed)
      g_main_context_iteration(context, TRUE);
  }
  g_bus_unwatch_name(watch);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!prompted) fail(error, what);
}

// The items that match, every one unlocked. Searching a locked keyring still finds its items, but reading
// them gives nothing: they go through the service's unlock prompt first, and one that stays locked fails
// the call instead of passing for a missing entry.
std::vector<std::string> unlockedItems(SecretService* service, const Attributes& attributes,
                                       const char* what) {
  GError* error = nullptr;
  Paths unlocked, locked;
  secret_service_search_for_dbus_paths_sync(service, schema(), attributes.get(), nullptr, unlocked.out(),
                                            locked.out(), &error);
  if (error) fail(error, what);
  if (locked.empty()) return unlocked.list();
  unlockWithPrompt(service, locked.get(), what);
  // Asked again rather than trusting the prompt's list: only the service knows what it unlocked.
  Paths nowUnlocked, stillLocked;
  secret_service_search_for_dbus_paths_sync(service, schema(), attributes.get(), nullptr, nowUnlocked.out(),
                                            stillLocked.out(), &error);
  if (error) fail(error, what);
  if (!stillLocked.empty()) {
    throw KeychainUnavailable(std::string("The desktop keyring is locked (") + what + ")", true);
  }
  return nowUnlocked.list();
}

}  // namespace

std::optional<std::string> SecretServiceKeychain::read(const std::string& key) {
  const char* what = "reading an entry";
  Service service(what);
  auto items = unlockedItems(service.get(), Attributes(key), what);
  if (items.empty()) return std::nullopt;
  GError* error = nullptr;
  SecretValue* value =
      secret_service_get_secret_for_dbus_path_sync(service.get(), items.front().c_str(), nullptr, &error);
  if (error || !value) fail(error, what);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);  // wipes the copy libsecret made
  return text;
}

void SecretServiceKeychain::write(const std::string& key, const std::string& value) {
  // Stores through the shared service, made current here.
  Service service("writing an entry");
  GError* error = nullptr;
  std::string label = "Ombrel: " + key;
  gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                 &error, "account", key.c_str(), nullptr);
  if (error || !stored) fail(error, "writing an entry");
}

// Item by item: the one-call clear of libsecret skips locked items and reports nothing.
void SecretServiceKeychain::remove(const std::string& key) {
  const char* what = "deleting an entry";
  Service service(what);
  for (const auto& item : unlockedItems(service.get(), Attributes(key), what)) {
    GError* error = nullptr;
    gboolean deleted =
        secret_service_delete_item_dbus_path_sync(service.get(), item.c_str(), nullptr, &error);
    if (error || !deleted) fail(error, what);
  }
}

// By object paths and the items' attribute property: building item objects for a search leaks in libsecret.
std::vector<std::string> SecretServiceKeychain::keysWithPrefix(const std::string& prefix) {
  const char* what = "listing entries";
  Service service(what);
  std::vector<std::string> keys;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get()));
  for (const auto& item : unlockedItems(service.get(), Attributes(), what)) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, g_dbus_proxy_get_name(G_DBUS_PROXY(service.get())), item.c_str(),
                                    "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
                                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) fail(error, what);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const char* account = nullptr;
    if (value && g_variant_lookup(value, "account", "&s", &account) &&
        std::string_view(account).starts_with(prefix))
      keys.emplace_back(account);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
  }
  return keys;
}

void SecretServiceKeychain::unlock() {
  const char* what = "unlocking the keyring";
  Service service(what);
  GDBusProxy* proxy = G_DBUS_PROXY(service.get());
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), g_dbus_proxy_get_object_path(proxy),
      "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) fail(error, what);
  const gchar* collection = nullptr;
  g_variant_get(reply, "(&o)", &collection);
  std::string path = collection ? collection : "/";
  g_variant_unref(reply);
  // "/" is no collection at all: nothing that a prompt could open.
  if (path == "/") throw KeychainUnavailable("The desktop keyring has no default collection");
  const gchar* paths[] = {path.c_str(), nullptr};
  unlockWithPrompt(service.get(), paths, what);
  // A dismissed prompt completes as well: only the collection knows whether it opened.
  reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                      path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) fail(error, what);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked =
      value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  if (locked) throw KeychainUnavailable(std::string("The desktop keyring is locked (") + what + ")", true);
  // Entries kept in another collection ask for theirs; one that stays locked fails here.
  unlockedItems(service.get(), Attributes(), what);
}

void MemoryKeychain::check() const {
  if (unavailable_) throw KeychainUnavailable("The desktop keyring is not reachable (test)");
  if (locked_) throw KeychainUnavailable("The desktop keyring is locked (test)", true);
}

std::optional<std::string> MemoryKeychain::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  check();
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void MemoryKeychain::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  check();
  entries_[key] = value;
}

void MemoryKeychain::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  check();
  entries_.erase(key);
}

std::vector<std::string> MemoryKeychain::keysWithPrefix(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  check();
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  return keys;
}

void MemoryKeychain::setUnavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

void MemoryKeychain::setLocked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
}

std::map<std::string, std::string> MemoryKeychain::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace ombrel
