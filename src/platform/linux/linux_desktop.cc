/*
 * Implements the Linux desktop by starting helper programs and calling the file manager over the
 * session bus. `open` and `open_url` both run xdg-open through `spawn_detached`, which does not
 * wait for the child; only `open_url` hands a start failure back. `reveal` moves its work onto a
 * blocking task of the runtime. There it asks the file manager to select the file, and falls back
 * to opening the parent folder.
 */
#include "platform/linux/linux_desktop.h"

#include <gio/gio.h>

#include "common/owned.h"
#include "common/runtime.h"

namespace brenk::platform {

namespace {

// Five seconds for the file manager's reply, after which `reveal` opens the folder instead.
constexpr int kFileManagerTimeoutMs = 5000;

// Selects the file in the desktop's file manager; false when none answered.
bool show_in_file_manager(const std::filesystem::path& file) {
  GError* error = nullptr;
  Owned<GDBusConnection, g_object_unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  // Not reaching the session bus counts as no file manager, so the caller falls back.
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // A path that cannot become a file URI skips the call; `shown` stays false and the folder is
  // opened.
  Owned<gchar, g_free> uri(g_filename_to_uri(file.c_str(), nullptr, &error));
  bool shown = false;
  if (uri) {
    // The `^as` format needs a null-terminated array; the empty second string is the startup id.
    const gchar* uris[] = {uri.get(), nullptr};
    Owned<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error));
    shown = reply != nullptr;
  }
  // Clears whichever error was set, by the URI conversion or by the call.
  g_clear_error(&error);
  return shown;
}

}  // namespace

std::optional<std::string> spawn_detached(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  // The pointers borrow `argv`'s strings, which outlive the spawn; the cast only fits GLib's
  // non-const signature.
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so no zombie is left to reap.
  gboolean ok =
      g_spawn_async(nullptr, args.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                             G_SPAWN_STDOUT_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, &error);
  std::optional<std::string> failure;
  // The message is copied into `failure` before `g_clear_error` frees it.
  if (!ok) failure = error ? error->message : "the program could not be started";
  g_clear_error(&error);
  return failure;
}

UserFolders LinuxDesktop::folders() const { return decide_folders(FolderEnvironment::current()); }

void LinuxDesktop::open(const std::string& target) { spawn_detached({"xdg-open", target}); }

std::optional<std::string> LinuxDesktop::open_url(const std::string& url) {
  return spawn_detached({"xdg-open", url});
}

void LinuxDesktop::reveal(const std::filesystem::path& file) {
  Runtime::get().spawn_blocking([file] {
    // The lambda holds its own copy of `file`. For /home/u/a.txt the fallback opens /home/u.
    if (!show_in_file_manager(file)) spawn_detached({"xdg-open", file.parent_path().string()});
  });
}

}  // namespace brenk::platform
