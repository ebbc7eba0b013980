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
#include <vector>

#include "owner_key/key_pair.h"
#include "owner_key/owner_key.h"
#include "platform/linux/secret_service_keychain.h"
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

// A Secret Service that stops answering: status and delete answer false after their short
// limit, from off the main thread, which meanwhile answers other calls; once it runs again,
// nothing was lost.
TEST_F(StoppedSecretService, StatusAndDeleteAnswerFalseWhileTheMainThreadStaysFree) {
  const std::string service = test::test_app().config().identifier + ".superadmin-key";
  platform::KeychainItemQuery query{service, "held@x.com"};
  ASSERT_TRUE(keychain.add(query, SecretBytes{1, 2, 3}, kPromptKeychainLimit).ok());
  const pid_t keyring = bus_name_owner("org.freedesktop.secrets");
  ASSERT_GT(keyring, 1);

  struct Resume {  // also when an assertion ends the test early
    explicit Resume(pid_t p) : pid(p) {}
    Resume(const Resume&) = delete;
    ~Resume() { ::kill(pid, SIGCONT); }
    pid_t pid;
  };
  ASSERT_EQ(::kill(keyring, SIGSTOP), 0);
  std::optional<Resume> resume(std::in_place, keyring);
  for (const char* command : {"sa_key_status", "sa_key_delete"}) {
    Started waiting(command, {{"email", "held@x.com"}});
    EXPECT_EQ(std::get<host::Json>(test::call("google_desktop_ready", host::Json::object())),
              host::Json(true));
    auto [value, late] = waiting.wait();
    EXPECT_EQ(value, host::Json(false)) << command;
    EXPECT_TRUE(late) << command << " held the dispatcher";
  }
  resume.reset();

  EXPECT_EQ(std::get<host::Json>(test::call("sa_key_status", host::Json{{"email", "held@x.com"}})),
            host::Json(true));
  EXPECT_EQ(std::get<host::Json>(test::call("sa_key_delete", host::Json{{"email", "held@x.com"}})),
            host::Json(true));
}

// Plays a system bus's side of the authentication for each connection, then stays silent.
class SilentAfterAuthentication {
 public:
  explicit SilentAfterAuthentication(int listener) : listener_(listener) {
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentAfterAuthentication() {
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
      char buffer[512];
      bool begun = false;
      while (!begun) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; !begun && (end = pending.find("\r\n")) != std::string::npos;) {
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
            begun = true;
          else
            reply = "ERROR\r\n";
          if (!reply.empty() && ::write(fd, reply.data(), reply.size()) < 0) begun = true;
        }
      }
    }
  }

  int listener_;
  std::vector<int> clients_;
  std::thread thread_;
};

// A system bus that takes the connection and never answers, or that authenticates and then never
// answers, counts as no polkit: answered from off the main thread within the limits of connecting
// and of the bus's greeting, not after D-Bus's own 25 s.
TEST(SilentSystemBus, CanVerifyOwnerAnswersFalse) {
  for (bool authenticates : {false, true}) {
    SCOPED_TRACE(authenticates ? "authenticates, then silent" : "never answers");
    test::TempDir dir;
    const std::string path = (dir.path() / "bus").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    std::optional<SilentAfterAuthentication> bus;
    if (authenticates) bus.emplace(listener);

    auto started = std::chrono::steady_clock::now();
    Started waiting("can_verify_owner", host::Json::object());
    EXPECT_EQ(std::get<host::Json>(test::call("google_desktop_ready", host::Json::object())),
              host::Json(true));
    auto [value, late] = waiting.wait();
    EXPECT_EQ(value, host::Json(false));
    EXPECT_TRUE(late) << "can_verify_owner held the dispatcher";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
        << "waited for D-Bus's own reply time-out";
    bus.reset();
    ::close(listener);
  }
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
