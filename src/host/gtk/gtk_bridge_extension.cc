// The program's side of its web-process extension: where the extension is loaded from, and the
// answers to the page's calls and pulls of held answers (see bridge_extension_protocol.h).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/folder_trust.h"
#include "common/json_text.h"
#include "common/own_executable.h"
#include "common/owned.h"
#include "host/gtk/bridge_extension_protocol.h"
#include "host/gtk/gtk_app.h"

namespace brenk::host::gtk {

namespace {

namespace fs = std::filesystem;

// An installed program finds the extension below its own prefix; one of the build tree, in the
// build's folder.
std::optional<fs::path> extension_folder() {
  const fs::path& program = own_executable();
  if (program.empty()) return std::nullopt;
  fs::path installed = program.parent_path().parent_path() / BRENK_BRIDGE_EXTENSION_INSTALL_DIR;
  fs::path built = BRENK_BRIDGE_EXTENSION_BUILD_DIR;
  std::error_code ec;
  fs::path folder;
  if (fs::is_regular_file(installed / kBridgeExtensionFile, ec)) {
    folder = installed;
  } else if (fs::is_regular_file(built / kBridgeExtensionFile, ec)) {
    folder = built;
  } else {
    return std::nullopt;
  }
  // The web process loads every library of the folder: only one nobody else can write.
  if (auto refused = make_trusted_folder(folder, ::getuid())) {
    std::fprintf(stderr, "web extension not loaded: %s\n", refused->c_str());
    return std::nullopt;
  }
  return folder;
}

GVariant* bytes_variant(Bytes&& data) {
  Owned<GBytes, g_bytes_unref> bytes(bytes_of(std::move(data)));
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
}

void reply(WebKitUserMessage* message, const char* kind, GVariant* value) {
  webkit_user_message_send_reply(message, webkit_user_message_new(kind, value));
}

// Reads a streamed answer to its end on the main thread, waking as its bytes arrive, then replies
// with all of them at once; a failed body replies with the failure as the call's error. Ends at
// once when the page goes, which stops the answer's producer.
class StreamReply {
 public:
  static void start(GtkApp& app, WebKitUserMessage* message, StreamedBytes&& stream) {
    auto* self = new StreamReply(app, message, std::move(stream));
    self->step();
  }

 private:
  StreamReply(GtkApp& app, WebKitUserMessage* message, StreamedBytes&& stream)
      : app_(app),
        message_(WEBKIT_USER_MESSAGE(g_object_ref(message))),
        reader_(std::move(stream.reader)),
        alive_(std::make_shared<bool>(true)) {
    if (stream.size) got_.reserve(*stream.size);
    page_hook_ = app_.core().when_page_goes([this] {
      page_hook_ = 0;
      end(kFailed, g_variant_new_string("the page has gone"));
    });
  }

  void step() {
    using State = ByteStream::Reader::State;
    for (;;) {
      std::size_t at = got_.size();
      got_.resize(at + kPiece);
      // The reply may have ended (its page gone) before a wake-up queued earlier runs.
      auto read = reader_->read({got_.data() + at, kPiece},
                                [app = &app_, self = this, alive = std::weak_ptr<bool>(alive_)] {
                                  app->run_on_main([self, alive] {
                                    if (alive.lock()) self->step();
                                  });
                                });
      got_.resize(at + (read.state == State::Bytes ? read.count : 0));
      if (read.state == State::Bytes) continue;
      if (read.state == State::Waiting) return;
      if (read.state == State::Ended) {
        end(kPulledBytes, bytes_variant(std::move(got_)));
      } else {
        // As the command's error, as for an answer that failed before it was given.
        end(kPullError, g_variant_new_string(json_text(Json(read.failure)).c_str()));
      }
      return;
    }
  }

  void end(const char* kind, GVariant* value) {
    if (page_hook_) app_.core().forget_page_hook(page_hook_);
    reply(message_.get(), kind, value);
    delete this;
  }

  static constexpr std::size_t kPiece = 1 << 20;
  GtkApp& app_;
  Owned<WebKitUserMessage, g_object_unref> message_;
  std::shared_ptr<ByteStream::Reader> reader_;
  std::shared_ptr<bool> alive_;
  std::uint64_t page_hook_ = 0;
  Bytes got_;
};

void answer_call(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) {
  if (app.options().message_channel_fails) {
    reply(message, kFailed, g_variant_new_string("message channel switched off"));
    return;
  }
  GVariant* text = webkit_user_message_get_parameters(message);
  if (!text || !g_variant_is_of_type(text, G_VARIANT_TYPE_BYTESTRING)) {
    reply(message, kFailed, g_variant_new_string("malformed call"));
    return;
  }
  // The text with its length: the reader sees a NUL in it and refuses the call.
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(text, &size, 1);
  Origin caller = app.shows_own_page(view) ? Origin::Local : Origin::Remote;
  g_object_ref(message);
  run_message_call(app, size ? std::string_view(static_cast<const char*>(data), size) : "", caller,
                   kPulledTicketAnswerBytes, [message](std::string&& out) {
                     reply(message, kCallReply, g_variant_new_string(out.c_str()));
                     g_object_unref(message);
                   });
}

void answer_pull(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
    reply(message, kFailed, g_variant_new_string("malformed pull"));
    return;
  }
  const char* key = nullptr;
  const char* ticket = nullptr;
  g_variant_get(params, "(&s&s)", &key, &ticket);
  Origin caller = app.shows_own_page(view) ? Origin::Local : Origin::Remote;
  Answer answer = app.core().redeem_ticket(key, caller, ticket);
  if (auto* bytes = std::get_if<Bytes>(&answer)) {
    reply(message, kPulledBytes, bytes_variant(std::move(*bytes)));
  } else if (auto* stream = std::get_if<StreamedBytes>(&answer)) {
    StreamReply::start(app, message, std::move(*stream));
  } else if (auto* error = std::get_if<ErrorAnswer>(&answer)) {
    reply(message, kPullError, g_variant_new_string(json_text(error->value).c_str()));
  } else {
    reply(message, kFailed, g_variant_new_string("not a byte answer"));
  }
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kCallMessage) == 0) {
    answer_call(*app, view, message);
  } else if (g_strcmp0(name, kPullMessage) == 0) {
    answer_pull(*app, view, message);
  } else {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void use_bridge_extension(GtkApp& app, WebKitWebContext* context) {
  auto folder = extension_folder();
  if (!folder) return;
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  std::vector<const char*> origins;
  for (const auto& origin : app.core().own_origins()) origins.push_back(origin.c_str());
  origins.push_back(nullptr);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(u^as)", kBridgeExtensionProtocol, origins.data()));
}

void answer_extension(GtkApp& app, WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &app);
}

}  // namespace brenk::host::gtk
