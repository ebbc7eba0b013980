// The owner key against the desktop's Secret Service (run by secret_service.sh).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "owner_key/key_pair.h"
#include "owner_key/owner_key.h"
#include "platform/linux/secret_service_keychain.h"
#include "platform/owner_action.h"
#include "shell/dispatcher.h"
#include "support/call.h"
#include "support/config_app.h"
#include "support/dumped_memory.h"
#include "support/openssl_cli.h"
#include "support/owner_key_fixture.h"
#include "support/temp_dir.h"

namespace brenk::owner_key {
namespace {

using Step = platform::ScriptedOwnerCheck::Step;

using Keyring = test::OwnerKeyFixture<platform::SecretServiceKeychain>;

using SecretService = Keyring;
using NoUsableKeyring = Keyring;

TEST_F(SecretService, CreateStatusSignDelete) {
  const std::string email = "\u00a0Bücher.Admin@Example.COM ";
  const std::string same = "bücher.admin@example.com";
  ASSERT_FALSE(superadmin_key_exists(keychain, kId, same));
  EXPECT_EQ(sign(same, "x"), "error: no key on this Mac");

  std::string first = create(email);
  ASSERT_EQ(first.size(), 124u) << first;
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, same));
  for (std::string challenge : {"c2lnbiBtZQ==", "chällenge ✓"})
    EXPECT_TRUE(test::openssl_verifies_base64(first, sign(same, challenge), challenge));

  // The item survives a cancelled creation, then a confirmed one replaces its key.
  EXPECT_EQ(create(same, Step::Cancel), "error: cancelled");
  EXPECT_TRUE(test::openssl_verifies_base64(first, sign(email, "y"), "y"));
  std::string second = create(same);
  std::string signature = sign(same, "z");
  EXPECT_TRUE(test::openssl_verifies_base64(second, signature, "z"));
  EXPECT_FALSE(test::openssl_verifies_base64(first, signature, "z"));

  // Another address, the empty one included, is an item of its own.
  std::string empty = create("");
  EXPECT_TRUE(test::openssl_verifies_base64(empty, sign(" ", "e"), "e"));
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, ""));
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, same));

  EXPECT_TRUE(delete_superadmin_key(keychain, kId, email));
  EXPECT_FALSE(delete_superadmin_key(keychain, kId, same));
  EXPECT_FALSE(superadmin_key_exists(keychain, kId, same));
  EXPECT_EQ(sign(same, "x"), "error: no key on this Mac");
}

TEST_F(SecretService, AnItemThatIsNoKeyIsFoundButCannotSign) {
  platform::KeychainItemQuery query{service_name(kId), "junk@example.com"};
  ASSERT_TRUE(keychain.add(query, SecretBytes{1, 2, 3}, kPromptKeychainLimit).ok());
  EXPECT_EQ(keychain.add(query, SecretBytes{4}, kPromptKeychainLimit).code,
            platform::kKeychainDuplicateItem);
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, "junk@example.com"));
  EXPECT_EQ(sign("junk@example.com", "x"), "error: key error");
  // Zero bytes are an item too.
  ASSERT_TRUE(keychain.update(query, SecretBytes{}, kPromptKeychainLimit).ok());
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, "junk@example.com"));
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, "junk@example.com"));
}

// Neither libsecret's hand-over nor the signature leaves the private scalar in dumped memory.
TEST_F(SecretService, NoCopyOfThePrivateScalarIsLeftBehind) {
  ASSERT_EQ(create("scan@x.com").size(), 124u);
  SecretBytes document;
  ASSERT_TRUE(
      keychain.copy_matching({service_name(kId), "scan@x.com"}, document, kQuickKeychainLimit)
          .ok());
  test::ScalarScan scalar(document);
  for (std::string challenge : {"first", "second"})
    ASSERT_LE(sign("scan@x.com", challenge).size(), 96u);
  EXPECT_FALSE(scalar.found());
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, "scan@x.com"));
}

// Libsecret ends attributes at a NUL, so such an address would name the key of its first part.
TEST_F(SecretService, AnAddressWithANulNamesNoKey) {
  const std::string nul("nul\0tail@x.com", 14);
  std::string key = create("nul");
  ASSERT_EQ(key.size(), 124u) << key;
  EXPECT_EQ(create(nul), std::string("error: ") + kNulInEmail);
  EXPECT_FALSE(superadmin_key_exists(keychain, kId, nul));
  EXPECT_EQ(sign(nul, "x"), "error: no key on this Mac");
  EXPECT_FALSE(delete_superadmin_key(keychain, kId, nul));
  // The key of "nul" is untouched, and only its own creation asked the owner.
  EXPECT_TRUE(test::openssl_verifies_base64(key, sign("nul", "y"), "y"));
  EXPECT_EQ(owner.reasons().size(), 2u);
  // The keychain itself refuses such names.
  SecretBytes data;
  EXPECT_FALSE(keychain.copy_matching({service_name(kId), nul}, data, kQuickKeychainLimit).ok());
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, "nul"));
}

// The process that owns a name on the session bus.
pid_t bus_name_owner(const char* name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) throw std::runtime_error(error->message);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) throw std::runtime_error(error->message);
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// A command started through the dispatcher as the host starts it on the main thread, noting
// whether its answer came only after the dispatcher had returned.
struct Started {
  std::shared_ptr<std::atomic<bool>> returned = std::make_shared<std::atomic<bool>>(false);
  std::future<std::pair<host::Answer, bool>> answer;

  Started(const std::string& name, host::Json body) {
    auto promise = std::make_shared<std::promise<std::pair<host::Answer, bool>>>();
    answer = promise->get_future();
    host::CommandRequest req;
    req.name = name;
    req.body = std::move(body);
    req.app = &test::test_app();
    req.responder = host::Responder([promise, returned = returned](host::Answer a) {
      promise->set_value({std::move(a), returned->load()});
    });
    EXPECT_TRUE(shell::invoke_handler(std::move(req)));
    returned->store(true);
  }
  // The answer's JSON value, and whether it came after the dispatcher returned.
  std::pair<host::Json, bool> wait() {
    if (answer.wait_for(std::chrono::seconds(90)) != std::future_status::ready)
      throw std::runtime_error("no answer");
    auto [value, late] = answer.get();
    auto* json = std::get_if<host::Json>(&value);
    return {json ? *json : host::Json("not a JSON answer"), late};
  }
};

using StoppedSecretService = Keyring;

// Stops the Secret Service's process, and lets it go on again also when an assertion ends the test
// early.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { EXPECT_EQ(::kill(pid_, SIGSTOP), 0); }
  ~Stopped() { ::kill(pid_, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  pid_t pid_;
};

// A Secret Service that stops answering: status and delete answer false after their short
// limit, from off the main thread, which meanwhile answers other calls; once it runs again,
// nothing was lost.
TEST_F(StoppedSecretService, StatusAndDeleteAnswerFalseWhileTheMainThreadStaysFree) {
  const std::string service = test::test_app().config().identifier + ".superadmin-key";
  platform::KeychainItemQuery query{service, "held@x.com"};
  ASSERT_TRUE(keychain.add(query, SecretBytes{1, 2, 3}, kPromptKeychainLimit).ok());
  const pid_t keyring = bus_name_owner("org.freedesktop.secrets");
  ASSERT_GT(keyring, 1);

  std::optional<Stopped> stopped(std::in_place, keyring);
  for (const char* command : {"sa_key_status", "sa_key_delete"}) {
    Started waiting(command, {{"email", "held@x.com"}});
    EXPECT_EQ(std::get<host::Json>(test::call("google_desktop_ready", host::Json::object())),
              host::Json(true));
    auto [value, late] = waiting.wait();
    EXPECT_EQ(value, host::Json(false)) << command;
    EXPECT_TRUE(late) << command << " held the dispatcher";
  }
  stopped.reset();

  EXPECT_EQ(std::get<host::Json>(test::call("sa_key_status", host::Json{{"email", "held@x.com"}})),
            host::Json(true));
  EXPECT_EQ(std::get<host::Json>(test::call("sa_key_delete", host::Json{{"email", "held@x.com"}})),
            host::Json(true));
}

// Reading, signing and creating wait for their own limit, set here to 30 s, clearly past D-Bus's
// own reply time-out of 25 s, which must not end them first; once the service runs again, the
// key kept before is still there and still signs.
TEST_F(StoppedSecretService, CreationAndSigningEndAtTheirOwnLimit) {
  constexpr platform::KeychainLimit kLimit = std::chrono::seconds(30);
  const std::string ours = "the Secret Service did not answer within 30 seconds";
  const std::string email = "kept@x.com";
  const std::string kept = create(email);
  ASSERT_EQ(kept.size(), 124u) << kept;
  const pid_t keyring = bus_name_owner("org.freedesktop.secrets");
  ASSERT_GT(keyring, 1);
  {
    Stopped stopped(keyring);
    platform::ScriptedOwnerCheck confirming({Step::Confirm});
    platform::ScriptedOwnerCheck refusing({Step::Cancel});
    const OwnerKeyDeps creating{keychain, confirming, platform::kOwnerWait, kLimit};
    const OwnerKeyDeps signing{keychain, refusing, platform::kOwnerWait, kLimit};
    auto read = std::async(std::launch::async, [&] {
      SecretBytes data;
      return keychain.copy_matching({service_name(kId), email}, data, kLimit);
    });
    auto created = std::async(std::launch::async, [&] {
      return create_superadmin_key(creating, kId, email, "turn on Touch ID for Dudez Ovida");
    });
    auto started = std::chrono::steady_clock::now();
    KeyAnswer signature = sign_with_superadmin_key(signing, kId, email, "x", "sign in");
    auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(signature.error, kNoKey);
    EXPECT_GE(waited, kLimit) << "signing gave up before its own limit";
    EXPECT_EQ(platform::status_text(read.get()), ours);
    EXPECT_EQ(created.get().error, ours);
    EXPECT_EQ(refusing.reasons().size(), 0u);
  }
  EXPECT_TRUE(test::openssl_verifies_base64(kept, sign(email, "y"), "y"));
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, email));
}

// Plays a system bus for each connection: its side of the authentication, then either silence or
// answers to the bus's greeting and to polkit's list of actions, each step only after `delay`.
class FakeSystemBus {
 public:
  FakeSystemBus(int listener, bool answers, std::chrono::milliseconds delay = {})
      : listener_(listener), answers_(answers), delay_(delay) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSystemBus() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (int fd : clients_) ::close(fd);
  }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      clients_.push_back(fd);
      std::string pending;
      if (authenticate(fd, pending) && answers_) answer_calls(fd, pending);
    }
  }

  bool authenticate(int fd, std::string& pending) {
    char buffer[512];
    bool waited = false;
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (!line.empty() && line[0] == '\0') line.erase(0, 1);
        std::string reply;
        if (line == "AUTH")
          reply = "REJECTED EXTERNAL\r\n";
        else if (line == "AUTH EXTERNAL")
          reply = "DATA\r\n";
        else if (line.rfind("AUTH EXTERNAL ", 0) == 0 || line.rfind("DATA", 0) == 0)
          reply = "OK 0123456789abcdef0123456789abcdef\r\n";
        else if (line == "NEGOTIATE_UNIX_FD")
          reply = "AGREE_UNIX_FD\r\n";
        else if (line == "BEGIN")
          return true;
        else
          reply = "ERROR\r\n";
        if (!std::exchange(waited, true)) std::this_thread::sleep_for(delay_);
        if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return false;
      }
    }
  }

  void answer_calls(int fd, std::string& pending) {
    char buffer[4096];
    guint32 serial = 1;
    for (;;) {
      gssize needed =
          pending.size() < 16
              ? -1
              : g_dbus_message_bytes_needed(reinterpret_cast<guchar*>(pending.data()), 16, nullptr);
      if (needed < 0 || pending.size() < static_cast<size_t>(needed)) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        continue;
      }
      GDBusMessage* call = g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(pending.data()),
                                                        static_cast<gsize>(needed),
                                                        G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
      pending.erase(0, static_cast<size_t>(needed));
      if (!call) return;
      GVariant* body = nullptr;
      std::string member = g_dbus_message_get_member(call) ? g_dbus_message_get_member(call) : "";
      if (member == "Hello") {
        body = g_variant_new("(s)", ":1.7");
      } else if (member == "EnumerateActions") {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("a(ssssssuuua{ss})"));
        g_variant_builder_add(&actions, "(ssssssuuua{ss})", platform::kOwnerAction, "", "", "", "",
                              "", 2u, 2u, 2u, nullptr);
        body = g_variant_new("(@a(ssssssuuua{ss}))", g_variant_builder_end(&actions));
      }
      if (body) {
        std::this_thread::sleep_for(delay_);
        GDBusMessage* reply = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(reply, body);
        g_dbus_message_set_serial(reply, serial++);
        gsize size = 0;
        guchar* blob = g_dbus_message_to_blob(reply, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
        bool written = blob && ::send(fd, blob, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
        g_free(blob);
        g_object_unref(reply);
        if (!written) {
          g_object_unref(call);
          return;
        }
      }
      g_object_unref(call);
    }
  }

  int listener_;
  bool answers_;
  std::chrono::milliseconds delay_;
  std::vector<int> clients_;
  std::thread thread_;
};

// A listening socket at a fresh path, named as the system bus for the rest of the process.
struct SystemBusSocket {
  test::TempDir dir;
  int listener = -1;

  SystemBusSocket() {
    const std::string path = (dir.path() / "bus").string();
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof(address.sun_path))
      throw std::runtime_error("no socket");
    path.copy(address.sun_path, path.size());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 8) != 0)
      throw std::runtime_error("the socket does not listen");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  }
  ~SystemBusSocket() { ::close(listener); }
};

// can_verify_owner's answer, checking that it came from off the main thread.
host::Json can_verify_owner() {
  Started waiting("can_verify_owner", host::Json::object());
  EXPECT_EQ(std::get<host::Json>(test::call("google_desktop_ready", host::Json::object())),
            host::Json(true));
  auto [value, late] = waiting.wait();
  EXPECT_TRUE(late) << "can_verify_owner held the dispatcher";
  return value;
}

// A system bus that takes the connection and never answers, or that authenticates and then never
// answers, counts as no polkit: answered from off the main thread within the limits of connecting
// and of the bus's greeting, not after D-Bus's own 25 s.
TEST(SilentSystemBus, CanVerifyOwnerAnswersFalse) {
  for (bool authenticates : {false, true}) {
    SCOPED_TRACE(authenticates ? "authenticates, then silent" : "never answers");
    SystemBusSocket socket;
    std::optional<FakeSystemBus> bus;
    if (authenticates) bus.emplace(socket.listener, false);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(can_verify_owner(), host::Json(false));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
        << "waited for D-Bus's own reply time-out";
  }
}

// A bus that answers every step, connecting, its greeting and polkit's list, each well within five
// seconds but all of them only after more: the check has one deadline of five seconds for the
// whole, so the late list that names the action does not count.
TEST(SlowSystemBus, CanVerifyOwnerHasOneDeadlineForEveryStep) {
  {
    SystemBusSocket socket;
    FakeSystemBus quick(socket.listener, true);
    ASSERT_EQ(can_verify_owner(), host::Json(true)) << "the fake bus does not answer";
  }
  SystemBusSocket socket;
  FakeSystemBus slow(socket.listener, true, std::chrono::milliseconds(2500));
  EXPECT_EQ(can_verify_owner(), host::Json(false));
}

TEST_F(NoUsableKeyring, EveryCallFailsWithoutAPrompt) {
  EXPECT_FALSE(superadmin_key_exists(keychain, kId, "a@b.c"));
  EXPECT_FALSE(delete_superadmin_key(keychain, kId, "a@b.c"));
  EXPECT_EQ(sign("a@b.c", "x"), "error: no key on this Mac");
  std::string created = create("a@b.c");
  EXPECT_EQ(created.rfind("error: ", 0), 0u) << created;
  EXPECT_NE(created, "error: cancelled");
  EXPECT_GT(created.size(), std::string("error: ").size());
  // Only the creation asked the owner.
  EXPECT_EQ(owner.reasons().size(), 1u);
}

}  // namespace
}  // namespace brenk::owner_key
