// The program's side of its web-process extension: where the extension is loaded from, and the
// answers to the page's calls and pulls of held answers (see bridge_extension_protocol.h).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
  // The installed folder is taken relative to the program's file, two levels up, so a program at
  // prefix/bin/name looks below prefix. When both places hold the extension file, the installed
  // one wins over the build tree's.
  const fs::path& program = own_executable();
  // With no known program path, no folder is tried at all, not even the build tree's.
  if (program.empty()) return std::nullopt;
  fs::path installed = program.parent_path().parent_path() / BRENK_BRIDGE_EXTENSION_INSTALL_DIR;
  fs::path built = BRENK_BRIDGE_EXTENSION_BUILD_DIR;
  // With the error-code overloads, a failed check counts as "no file" instead of throwing.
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
  // The variant takes its own reference to the GBytes, so dropping this one at the end of the
  // scope does not free the data.
  Owned<GBytes, g_bytes_unref> bytes(bytes_of(std::move(data)));
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
}

void reply(WebKitUserMessage* message, const char* kind, GVariant* value) {
  webkit_user_message_send_reply(message, webkit_user_message_new(kind, value));
}

// Replies to a pull's message with the pull's next piece.
AnswerPulls::Give give_piece(WebKitUserMessage* message, std::uint64_t pull) {
  // The extra reference keeps the message alive until its piece arrives, which may be after this
  // function has returned. The lambda drops that reference once it has replied.
  g_object_ref(message);
  return [message, pull](AnswerPulls::Piece piece) {
    using Kind = AnswerPulls::Piece::Kind;
    if (piece.kind == Kind::More) {
      // An unknown total size goes as -1. The tuple carries the pull id, the size and the bytes.
      gint64 size = piece.size ? static_cast<gint64>(*piece.size) : -1;
      reply(message, kPullPiece,
            g_variant_new("(tx@ay)", static_cast<guint64>(pull), size,
                          bytes_variant(std::move(piece.bytes))));
    } else if (piece.kind == Kind::Last) {
      reply(message, kPulledBytes, bytes_variant(std::move(piece.bytes)));
    } else if (piece.kind == Kind::Error) {
      // As the command's error, as for an answer that failed before it was given.
      reply(message, kPullError, g_variant_new_string(json_text(Json(piece.why)).c_str()));
    } else {
      // Any other kind is answered as a plain failure with its reason text.
      reply(message, kFailed, g_variant_new_string(piece.why.c_str()));
    }
    g_object_unref(message);
  };
}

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
  // An element size of 1 makes `size` the byte count. An empty bytestring may give null data,
  // which is why the size is checked before the view is built.
  const void* data = g_variant_get_fixed_array(text, &size, 1);
  // Over this channel the caller is Local whenever the view shows an own page. No Origin header is
  // checked here, unlike scheme_caller.
  Origin caller = app.shows_own_page(view) ? Origin::Local : Origin::Remote;
  // The reference is held until the reply text is given, which may happen on a later turn of the
  // loop.
  g_object_ref(message);
  // kPulledTicketAnswerBytes is the size from which byte answers go by ticket, when the call
  // allows it.
  run_message_call(app, size ? std::string_view(static_cast<const char*>(data), size) : "", caller,
                   kPulledTicketAnswerBytes, [message](std::string&& out) {
                     reply(message, kCallReply, g_variant_new_string(out.c_str()));
                     g_object_unref(message);
                   });
}

// The parameters of a pull's message when they are of `type`; else null, the message answered.
GVariant* pull_parameters(WebKitUserMessage* message, const char* type) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(type))) return params;
  reply(message, kFailed, g_variant_new_string("malformed pull"));
  return nullptr;
}

void answer_pull(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) {
  GVariant* params = pull_parameters(message, "(ss)");
  if (!params) return;
  const char* key = nullptr;
  const char* ticket = nullptr;
  // The "&s" format borrows the strings from the parameters, so they stay valid only while the
  // message does.
  g_variant_get(params, "(&s&s)", &key, &ticket);
  Origin caller = app.shows_own_page(view) ? Origin::Local : Origin::Remote;
  Answer answer = app.core().redeem_ticket(key, caller, ticket);
  if (auto* bytes = std::get_if<Bytes>(&answer)) {
    reply(message, kPulledBytes, bytes_variant(std::move(*bytes)));
  } else if (auto* stream = std::get_if<StreamedBytes>(&answer)) {
    // A streamed answer becomes a pull. Its first piece answers this message, and later pieces
    // answer next-piece messages that carry the same pull id.
    std::uint64_t pull = app.core().pulls().start(std::move(*stream));
    app.core().pulls().next(pull, give_piece(message, pull));
  } else if (auto* error = std::get_if<ErrorAnswer>(&answer)) {
    reply(message, kPullError, g_variant_new_string(json_text(error->value).c_str()));
  } else {
    reply(message, kFailed, g_variant_new_string("not a byte answer"));
  }
}

void answer_pull_next(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) {
  GVariant* params = pull_parameters(message, "(st)");
  if (!params) return;
  const char* key = nullptr;
  guint64 pull = 0;
  // The parameters are the key and the pull id that the first piece's reply carried.
  g_variant_get(params, "(&st)", &key, &pull);
  Origin caller = app.shows_own_page(view) ? Origin::Local : Origin::Remote;
  app.core().pull_piece(key, caller, pull, give_piece(message, pull));
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kCallMessage) == 0) {
    answer_call(*app, view, message);
  } else if (g_strcmp0(name, kPullMessage) == 0) {
    answer_pull(*app, view, message);
  } else if (g_strcmp0(name, kPullNextMessage) == 0) {
    answer_pull_next(*app, view, message);
  } else {
    // Returning FALSE leaves unknown messages to any other handler of the signal. Returning TRUE
    // marks the message as taken.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void use_bridge_extension(GtkApp& app, WebKitWebContext* context) {
  auto folder = extension_folder();
  if (!folder) return;
  // The web process loads the libraries of this folder. The user data gives the extension the
  // protocol value and the own origins.
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  std::vector<const char*> origins;
  for (const auto& origin : app.core().own_origins()) origins.push_back(origin.c_str());
  // The "^as" format needs a NULL-terminated array of strings.
  origins.push_back(nullptr);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(u^as)", kBridgeExtensionProtocol, origins.data()));
}

void answer_extension(GtkApp& app, WebKitWebView* view) {
  // The app is passed as a bare pointer with no disconnect, so it must outlive the view's signals.
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &app);
}

}  // namespace brenk::host::gtk
