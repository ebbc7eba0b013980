// The owner check of an ordinary user answered by a real polkit authentication agent (run by
// polkit.sh as root). The agent is this test: polkit asks it as it would ask the desktop's
// dialog, and it confirms, cancels or stays silent. The asking user is a child process that drops
// to nobody and runs PolkitAsked below.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/read_file.h"
#include "platform/linux/polkit_owner_check.h"
#include "platform/owner_action.h"

namespace brenk::platform {
namespace {

constexpr uid_t kNobody = 65534;

// In the child: one owner check, its answer as the test's outcome.
TEST(PolkitAsked, Answers) {
  const char* expect = std::getenv("BRENK_TEST_EXPECT_CONFIRMED");
  if (!expect) GTEST_SKIP() << "run by PolkitAgent";
  const char* wait_ms = std::getenv("BRENK_TEST_OWNER_WAIT_MS");
  auto wait = wait_ms ? std::chrono::milliseconds(std::atoi(wait_ms))
                      : std::chrono::duration_cast<std::chrono::milliseconds>(kOwnerWait);
  PolkitOwnerCheck check(kOwnerAction);
  EXPECT_EQ(evaluate_device_owner(check, "sign in to Dudez Ovida", wait), expect[0] == '1');
}

enum class Agent { Confirm, Cancel, Silent, StopPolkit };

struct Round {
  Agent agent;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::vector<std::string> asked;  // "action: message" of each request
  GDBusMethodInvocation* held = nullptr;
  int child_status = -1;
};

void child_ended(GPid, gint wait_status, gpointer data) {
  auto* round = static_cast<Round*>(data);
  round->child_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  g_main_loop_quit(round->loop);
}

constexpr const char* kAgentXml =
    "<node><interface name='org.freedesktop.PolicyKit1.AuthenticationAgent'>"
    "<method name='BeginAuthentication'><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{ss}' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a(sa{sv})' direction='in'/></method>"
    "<method name='CancelAuthentication'><arg type='s' direction='in'/></method>"
    "</interface></node>";

GVariant* authority_call(GDBusConnection* bus, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
      "org.freedesktop.PolicyKit1.Authority", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (error) ADD_FAILURE() << method << ": " << error->message;
  g_clear_error(&error);
  return reply;
}

void on_agent_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* round = static_cast<Round*>(data);
  if (std::string(method) != "BeginAuthentication") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  const gchar *action, *message, *icon, *cookie;
  g_variant_get(params, "(&s&s&s@a{ss}&s@a(sa{sv}))", &action, &message, &icon, nullptr, &cookie,
                nullptr);
  round->asked.push_back(std::string(action) + ": " + message);
  switch (round->agent) {
    case Agent::Confirm: {
      // What polkit's own password helper reports after the user typed the right password.
      GVariantBuilder identity;
      g_variant_builder_init(&identity, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&identity, "{sv}", "uid", g_variant_new_uint32(kNobody));
      GVariant* reply =
          authority_call(round->bus, "AuthenticationAgentResponse2",
                         g_variant_new("(us(sa{sv}))", 0u, cookie, "unix-user", &identity));
      if (reply) g_variant_unref(reply);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      break;
    }
    case Agent::Cancel:
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.PolicyKit1.Error.Cancelled", "cancelled by the user");
      break;
    case Agent::StopPolkit:
      kill(static_cast<pid_t>(std::atoi(std::getenv("BRENK_TEST_POLKITD_PID"))), SIGTERM);
      [[fallthrough]];
    case Agent::Silent:
      round->held = invocation;  // never answered while the check waits
      break;
  }
}

guint64 start_time(pid_t pid) {
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  auto at = stat.rfind(')');
  // Field 22 of the line; fields 3 and on follow the command's closing parenthesis.
  std::size_t field = 2;
  for (std::size_t i = at + 1; i < stat.size(); ++i) {
    if (stat[i] == ' ' && ++field == 22) return std::strtoull(stat.c_str() + i + 1, nullptr, 10);
  }
  return 0;
}

// Starts the child as nobody, registers the agent for it, answers polkit, and returns the child's
// exit status (0 when its check answered as expected).
int run_round(Round& round, bool expect_confirmed, const char* wait_ms) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  round.loop = g_main_loop_new(context, FALSE);
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  round.bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  EXPECT_TRUE(round.bus) << (error ? error->message : "");
  g_clear_error(&error);
  if (!round.bus) return -1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kAgentXml, nullptr);
  GDBusInterfaceVTable vtable{};
  vtable.method_call = on_agent_call;
  guint object = g_dbus_connection_register_object(round.bus, "/test/agent", info->interfaces[0],
                                                   &vtable, &round, nullptr, nullptr);

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string expect = std::string("BRENK_TEST_EXPECT_CONFIRMED=") + (expect_confirmed ? "1" : "0");
  std::string wait = std::string("BRENK_TEST_OWNER_WAIT_MS=") + (wait_ms ? wait_ms : "");
  std::string bus_address =
      std::string("DBUS_SYSTEM_BUS_ADDRESS=") + std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::vector<char*> env = {expect.data(), bus_address.data()};
  if (wait_ms) env.push_back(wait.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=PolkitAsked.*";
  char* argv[] = {self.data(), filter.data(), nullptr};

  int go[2];
  EXPECT_EQ(pipe(go), 0);
  pid_t child = fork();
  if (child == 0) {
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) == 1 && setgid(kNobody) == 0 && setuid(kNobody) == 0)
      execve(self.c_str(), argv, env.data());
    _exit(127);
  }
  close(go[0]);

  GVariantBuilder subject;
  g_variant_builder_init(&subject, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&subject, "{sv}", "pid", g_variant_new_uint32(child));
  g_variant_builder_add(&subject, "{sv}", "start-time", g_variant_new_uint64(start_time(child)));
  GVariant* registered =
      authority_call(round.bus, "RegisterAuthenticationAgent",
                     g_variant_new("((sa{sv})ss)", "unix-process", &subject, "C", "/test/agent"));
  if (registered) g_variant_unref(registered);
  EXPECT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);

  GSource* watch = g_child_watch_source_new(child);
  g_source_set_callback(watch, reinterpret_cast<GSourceFunc>(child_ended), &round, nullptr);
  g_source_attach(watch, context);
  g_source_unref(watch);
  g_main_loop_run(round.loop);

  if (round.held) g_object_unref(round.held);
  g_dbus_connection_unregister_object(round.bus, object);
  g_dbus_node_info_unref(info);
  g_dbus_connection_close_sync(round.bus, nullptr, nullptr);
  g_object_unref(round.bus);
  g_main_loop_unref(round.loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return round.child_status;
}

class PolkitAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !std::getenv("BRENK_TEST_POLKITD_PID"))
      GTEST_SKIP() << "needs root and polkit.sh";
  }
};

// The check asks again without the reason, which polkit takes only from trusted callers, so the
// agent shows the action's own message.
const std::string kAsked = std::string(kOwnerAction) + ": BRENK asks you to confirm that it is you";

TEST_F(PolkitAgent, TheOwnerConfirmsOrCancels) {
  const struct {
    Agent agent;
    bool confirmed;
    const char* wait_ms;
  } cases[] = {
      {Agent::Confirm, true, nullptr},
      {Agent::Cancel, false, nullptr},  // at once, not after the owner wait
      {Agent::Silent, false, "300"},
  };
  for (const auto& c : cases) {
    Round round{c.agent};
    EXPECT_EQ(run_round(round, c.confirmed, c.wait_ms), 0) << int(c.agent);
    EXPECT_EQ(round.asked, std::vector<std::string>{kAsked}) << int(c.agent);
  }
}

// Runs last: polkit going away while the dialog is up ends the check with no at once.
TEST_F(PolkitAgent, ZzTheAuthorityVanishesMidCheck) {
  Round round{Agent::StopPolkit};
  EXPECT_EQ(run_round(round, false, nullptr), 0);
  EXPECT_EQ(round.asked, std::vector<std::string>{kAsked});
}

}  // namespace
}  // namespace brenk::platform
