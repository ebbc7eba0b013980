/*
 * Tests LinuxDesktop's folder lookup, opening and revealing of files inside a temporary home.
 * ScopedEnv sets each test's environment variables and restores them afterwards. A shell script
 * named xdg-open, placed first on PATH, appends every launch to a record file that the tests poll.
 * zombie_children reads /proc to confirm that launches leave no unreaped child. FileManagerBus
 * runs a private dbus-daemon that serves a FileManager1 ShowItems method, to observe what reveal
 * sends.
 */
#include "platform/linux/linux_desktop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "support/call.h"
#include "support/temp_dir.h"

namespace brenk::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  // Each variable goes back to the value it had before its first set, or is unset again if it had
  // no value then.
  ~ScopedEnv() {
    for (const auto& [name, value] : old_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set of a name records the original value, so setting a name several times in
    // one test still restores the value from before the test.
    if (!old_.count(name)) {
      const char* now = std::getenv(name.c_str());
      old_[name] = now ? std::optional<std::string>(now) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> old_;
};

// Children of this process that have ended and wait to be reaped.
int zombie_children() {
  int count = 0;
  // Every /proc entry is scanned. Entries whose stat text contains no ')' are skipped.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = test::read_file(entry.path() / "stat");
    // The command name sits in parentheses and may itself contain ')' or spaces, so the last ')'
    // is searched for. Skipping ") " then leaves the state followed by the parent pid; for example
    // "12 (sh) Z 9 …" gives state Z and parent 9.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state == 'Z') ++count;
  }
  return count;
}

class LinuxDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME points into the temporary directory, with Downloads already present. XDG_CONFIG_HOME is
    // unset so that user-dirs settings come from the home's .config. The session bus address leads
    // nowhere, so reveal cannot reach a file manager.
    home_ = dir_.path() / "home";
    fs::create_directories(home_ / "Downloads");
    env_.set("HOME", home_.string());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
    env_.set("TMPDIR", (dir_.path() / "tmp").string());
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // A stand-in xdg-open that records its arguments, one bracketed argument each. The line is
    // written in one piece so that calls running at once do not interleave.
    fs::create_directories(dir_.path() / "bin");
    record_ = dir_.path() / "record";
    // The script records the argument count and then each argument in brackets, so a path
    // containing a space, opened as one argument, shows up as "1 [path with space]".
    test::write_file(dir_.path() / "bin" / "xdg-open",
                     "#!/bin/sh\nline=\"$#\"; for a in \"$@\"; do line=\"$line [$a]\"; done; "
                     "printf '%s\\n' \"$line\" >> '" +
                         record_.string() + "'\n");
    // owner_all makes the script executable.
    fs::permissions(dir_.path() / "bin" / "xdg-open", fs::perms::owner_all);
    // Putting this directory first on PATH means the script is found before any other xdg-open.
    env_.set("PATH", (dir_.path() / "bin").string() + ":" + std::getenv("PATH"));
  }

  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::istringstream in(test::read_file(record_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The recorded calls once `count` have arrived (or after 10 seconds).
  std::vector<std::string> calls(std::size_t count) const {
    // The record is polled every 20 ms. After the deadline it is returned as it stands, so a
    // caller's size assertion reports any calls that are missing.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (recorded().size() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(20ms);
    return recorded();
  }

  // Declaration order matters. env_ is destroyed before dir_, so the variables are restored before
  // the directory is removed, and desktop_ is destroyed first of all.
  test::TempDir dir_;
  ScopedEnv env_;
  fs::path home_, record_;
  LinuxDesktop desktop_;
};

TEST_F(LinuxDesktopTest, FoldersFollowTheEnvironment) {
  // folders() reads the environment on each call. Later sets change its answers without a new
  // desktop being made.
  EXPECT_EQ(desktop_.folders().home, home_);
  EXPECT_EQ(desktop_.folders().downloads, home_ / "Downloads");
  EXPECT_EQ(desktop_.folders().temp, dir_.path() / "tmp");
  env_.set("XDG_CACHE_HOME", std::nullopt);
  EXPECT_EQ(desktop_.folders().cache, home_ / ".cache");
  env_.set("XDG_CACHE_HOME", "/srv/cache");
  EXPECT_EQ(desktop_.folders().cache, fs::path("/srv/cache"));
  // An empty, a relative or a non-UTF-8 cache path is ignored, and the home's .cache is used
  // instead.
  for (const char* ignored : {"", "relative/cache", "/srv/\xFF"}) {
    env_.set("XDG_CACHE_HOME", ignored);
    EXPECT_EQ(desktop_.folders().cache, home_ / ".cache") << ignored;
  }

  // The settings file is read from the home's .config because XDG_CONFIG_HOME is unset, and $HOME
  // inside it is expanded.
  test::write_file(home_ / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(desktop_.folders().downloads, home_ / "Fetched");
  test::write_file(dir_.path() / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  // A named XDG_CONFIG_HOME takes precedence over the home's .config.
  env_.set("XDG_CONFIG_HOME", (dir_.path() / "cfg").string());
  EXPECT_EQ(desktop_.folders().downloads, fs::path("/srv/dl"));
  // A download folder of "$HOME/" counts as turned off, so Downloads under the home is used again.
  test::write_file(dir_.path() / "cfg" / "user-dirs.dirs",
                   "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");  // turned off
  EXPECT_EQ(desktop_.folders().downloads, home_ / "Downloads");
  EXPECT_FALSE(fs::exists(home_ / "Fetched"));  // never created

  env_.set("TMPDIR", std::nullopt);
  // A temporary folder is still given when TMPDIR is unset.
  EXPECT_FALSE(desktop_.folders().temp.empty());
  for (const char* bad : {"relative/home", "/home/\xFF"}) {
    // A relative or non-UTF-8 HOME yields no home, and none of the folders derived from it.
    env_.set("HOME", bad);
    EXPECT_FALSE(desktop_.folders().home.has_value());
    EXPECT_FALSE(desktop_.folders().downloads.has_value());
    EXPECT_FALSE(desktop_.folders().cache.has_value());
  }
  env_.set("HOME", std::nullopt);
  EXPECT_FALSE(desktop_.folders().downloads.has_value());
}

TEST_F(LinuxDesktopTest, OpensWithXdgOpenAsOneArgumentAndLeavesNoChild) {
  std::string odd = (home_ / "Downloads" / "a b $(touch pwned); 'q'.pdf").string();
  desktop_.open(odd);
  // With the bus unreachable, reveal falls back to opening the folder that contains the file.
  desktop_.reveal(home_ / "Downloads" / "x.bin");  // no file manager on the bus: its folder opens
  auto lines = calls(2);
  ASSERT_EQ(lines.size(), 2u);
  // The two launches may finish in either order, so the lines are sorted first.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0], "1 [" + odd + "]");
  EXPECT_EQ(lines[1], "1 [" + (home_ / "Downloads").string() + "]");
  EXPECT_FALSE(fs::exists("pwned"));
  // The launcher's short-lived middle process is reaped by the launcher itself; none of our
  // children may stay a zombie. (Reaping here would race with the launcher's own wait.)
  auto end = std::chrono::steady_clock::now() + 10s;
  // Any zombie is given up to 10 seconds to be reaped before the count is checked.
  while (zombie_children() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(LinuxDesktopTest, SelftestSavesOpenNothing) {
  Platform saved = current();
  // Only the desktop is installed here; the other two platform members are null.
  install({std::make_shared<LinuxDesktop>(), nullptr, nullptr});
  // The body is a single byte; the headers carry the file name and the save mode.
  auto save = [](const char* name, const char* mode) {
    host::Headers headers;
    headers.add("x-file-name", name);
    headers.add("x-file-mode", mode);
    return std::get<host::Json>(test::call("save_file", host::Bytes{'x'}, std::move(headers)))
        .get<std::string>();
  };
  std::string quiet = save("check.pdf", "selftest");
  std::string loud = save("report.pdf", "download");
  install(saved);
  // A selftest save lands under the temp folder in "BRENK previews" and is not opened. A download
  // save lands in Downloads and is opened with xdg-open.
  EXPECT_EQ(quiet, (dir_.path() / "tmp" / "BRENK previews" / "check.pdf").string());
  EXPECT_EQ(loud, (home_ / "Downloads" / "report.pdf").string());
  EXPECT_EQ(calls(1), std::vector<std::string>{"1 [" + loud + "]"});
  // This pause gives a stray launch for the selftest file time to reach the record.
  std::this_thread::sleep_for(200ms);  // a stray call for the self-test file would show by now
  EXPECT_EQ(recorded().size(), 1u);
}

// A session bus of our own with a file manager that notes what it was asked to show.
class FileManagerBus {
 public:
  FileManagerBus() {
    // --print-address=1 makes the daemon write its address to stdout, which the pipe captures.
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for the destructor's waitpid. If spawning fails,
    // address stays empty and pid_ stays 0, so the destructor does nothing.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"),
                     nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &pid_, nullptr, &out, nullptr, nullptr)) {
      return;
    }
    // The address is the first line of output, read one byte at a time up to the newline.
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out);
    address = line;
    // The context is the thread default while the connection is made and the object registered, so
    // their callbacks are dispatched on it. The loop thread pushes the same context again.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    // The flags authenticate as a client and register the connection on the message bus.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // A single method is described: ShowItems, taking an array of URIs and a startup string.
    static const gchar kXml[] =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // Only method calls are handled; there are no property getters or setters.
    static const GDBusInterfaceVTable kVTable = {&FileManagerBus::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                      info->interfaces[0], &kVTable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    // Claiming the FileManager1 name routes calls made to that name to this connection; the reply
    // is discarded.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_main_context_pop_thread_default(context_);
    // Each iteration blocks until there is an event. The destructor sets stop_ and wakes the
    // context so that the loop can see it.
    loop_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      while (!stop_) g_main_context_iteration(context_, TRUE);
      g_main_context_pop_thread_default(context_);
    });
  }
  // The loop is stopped before the connection is closed, so no call is handled during teardown.
  // Afterwards the daemon is terminated and reaped.
  ~FileManagerBus() {
    if (pid_ <= 0) return;
    stop_ = true;
    g_main_context_wakeup(context_);
    loop_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_context_unref(context_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // A copy is taken under the lock because on_call appends from the loop thread.
  std::vector<std::string> shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

  std::string address;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* bus = static_cast<FileManagerBus*>(self);
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // The & formats borrow the strings from params instead of copying them. Each URI is pushed
    // while params is still alive.
    g_variant_get(params, "(as&s)", &uris, &startup);
    const gchar* uri;
    std::lock_guard<std::mutex> lock(bus->mutex_);
    while (g_variant_iter_next(uris, "&s", &uri)) bus->shown_.push_back(uri);
    g_variant_iter_free(uris);
    // Returning with no value answers the call with an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GPid pid_ = 0;
  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread loop_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST_F(LinuxDesktopTest, RevealAsksTheFileManagerToShowTheItem) {
  FileManagerBus bus;
  // Without a daemon the test stops here instead of pointing the session bus at an empty address.
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  env_.set("DBUS_SESSION_BUS_ADDRESS", bus.address);
  fs::path file = home_ / "Downloads" / "notes 1.bin";
  desktop_.reveal(file);
  std::vector<std::string> shown;
  // The bus is polled every 20 ms, for up to 10 seconds, until something has been shown.
  for (auto end = std::chrono::steady_clock::now() + 10s;
       shown.empty() && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
    shown = bus.shown();
  }
  // The item goes to the file manager as a file URI with the space percent-encoded, and xdg-open
  // is not launched at all.
  EXPECT_EQ(shown,
            std::vector<std::string>{"file://" + home_.string() + "/Downloads/notes%201.bin"});
  EXPECT_TRUE(recorded().empty());  // the folder was not opened besides
}

}  // namespace
}  // namespace brenk::platform
