/*
 * Finds the applications for a file through GIO and starts one of them on it. applicationsFor
 * works out the content type, then collects the default and the remaining handlers through add,
 * which keeps the order and drops repeats. The path stored in a DesktopApp is what
 * openWithApplication takes to load the entry again.
 */
#include "host/desktop_apps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace ombrel {
namespace {

struct ObjectUnref {
  // unique_ptr skips the deleter for null, so GIO calls that return nothing need no extra check.
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The content type by the file's bytes and name; by the name alone when the file cannot be read.
std::string contentType(GFile* file, const std::string& path) {
  GObjectPtr<GFileInfo> info(g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (info && g_file_info_get_content_type(info.get())) return g_file_info_get_content_type(info.get());
  // With no data passed, GIO judges by the name alone; the string it returns must be freed here.
  gchar* guessed = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
  std::string type = guessed ? guessed : "";
  g_free(guessed);
  return type;
}

// Borrows `app`; the caller keeps the reference. Entries without a file are skipped, as the path
// is their identity.
void add(std::vector<DesktopApp>& apps, GAppInfo* app) {
  if (!app || !G_IS_DESKTOP_APP_INFO(app)) return;
  const char* path = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
  if (!path) return;
  // The default turns up again in the full list; its first place is the one that stays.
  for (const auto& known : apps) {
    if (known.path == path) return;
  }
  const char* name = g_app_info_get_name(app);
  apps.push_back({name ? name : "", path});
}

}  // namespace

std::vector<DesktopApp> applicationsFor(const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  std::string type = contentType(file.get(), path);
  std::vector<DesktopApp> apps;
  if (type.empty()) return apps;
  GObjectPtr<GAppInfo> preferred(g_app_info_get_default_for_type(type.c_str(), FALSE));
  add(apps, preferred.get());
  GList* all = g_app_info_get_all_for_type(type.c_str());
  for (GList* item = all; item; item = item->next)
    add(apps, G_APP_INFO(item->data));
  g_list_free_full(all, g_object_unref);
  return apps;
}

bool openWithApplication(const std::string& path, const std::string& desktopEntry) {
  GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(desktopEntry.c_str()));
  if (!app) return false;
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  // A list of one element on the stack: the launch only reads it, so there is nothing to free.
  GList files{file.get(), nullptr, nullptr};
  GError* error = nullptr;
  bool launched = g_app_info_launch(G_APP_INFO(app.get()), &files, nullptr, &error);
  if (error) g_error_free(error);
  return launched;
}

}  // namespace ombrel
