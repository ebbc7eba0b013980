// The program's web-process extension: gives the top frame of an own page two functions, one that
// passes a call to the program as a single user message and hands back the reply text, and one
// that fetches a held answer by its ticket the same way (a streamed answer in pieces) and hands
// the bytes to the page as an ArrayBuffer.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/gtk/bridge_extension_protocol.h"

namespace {

using namespace brenk::host::gtk;

WebKitWebExtension* extension = nullptr;
std::vector<std::string> own_origins;

bool own_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  for (const auto& origin : own_origins) {
    if (u.size() > origin.size() && u.starts_with(origin) && u[origin.size()] == '/') return true;
  }
  return false;
}

// Calls done(kind, value) and lets go of it.
void answer(JSCValue* done, const char* kind, JSCValue* value) {
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* name = jsc_value_new_string(context, kind);
  JSCValue* result =
      jsc_value_function_call(done, JSC_TYPE_VALUE, name, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(name);
  g_object_unref(value);
  g_object_unref(done);
}

void answer_text(JSCValue* done, const char* kind, const char* text) {
  answer(done, kind, jsc_value_new_string(jsc_value_get_context(done), text));
}

// The web page of the functions' frame, or null once it has gone.
WebKitWebPage* page_of(gpointer page_id) {
  return extension ? webkit_web_extension_get_page(extension, *static_cast<guint64*>(page_id))
                   : nullptr;
}

// The program's reply; null, with why there was none, when there was none.
WebKitUserMessage* take_reply(GObject* source, GAsyncResult* result, std::string& why) {
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) why = error ? error->message : "no reply";
  if (error) g_error_free(error);
  return reply;
}

// The kind and the text of a reply of text.
bool text_reply(WebKitUserMessage* reply, const char*& kind, const char*& text) {
  kind = webkit_user_message_get_name(reply);
  GVariant* value = webkit_user_message_get_parameters(reply);
  if (!kind || !value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return false;
  text = g_variant_get_string(value, nullptr);
  return std::strcmp(kind, kCallReply) == 0 || std::strcmp(kind, kPullError) == 0 ||
         std::strcmp(kind, kFailed) == 0;
}

void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  std::string why;
  WebKitUserMessage* reply = take_reply(source, result, why);
  const char* kind = nullptr;
  const char* text = nullptr;
  if (!reply) {
    answer_text(done, kFailed, why.c_str());
  } else if (text_reply(reply, kind, text)) {
    answer_text(done, kind, text);
  } else {
    answer_text(done, kFailed, "unreadable reply");
  }
  if (reply) g_object_unref(reply);
}

// A pull of a held answer, which ends with one answer to `done`: the pieces of a streamed answer
// go straight into the page's array when the program gave the whole length, else they are
// gathered until the end.
class Pull {
 public:
  Pull(guint64 page_id, const char* key, JSCValue* done)
      : page_id_(page_id), key_(key), done_(JSC_VALUE(g_object_ref(done))) {}

  void send(WebKitUserMessage* message) {
    WebKitWebPage* page = page_of(&page_id_);
    if (!page) {
      g_object_unref(g_object_ref_sink(message));
      end_text(kFailed, "the page has gone");
      return;
    }
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, this);
  }

 private:
  ~Pull() {
    if (array_) g_object_unref(array_);
  }

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Pull*>(data);
    std::string why;
    WebKitUserMessage* reply = take_reply(source, result, why);
    if (!reply) {
      self->end_text(kFailed, why.c_str());
      return;
    }
    self->take(reply);
    g_object_unref(reply);
  }

  void take(WebKitUserMessage* reply) {
    const char* kind = webkit_user_message_get_name(reply);
    GVariant* value = webkit_user_message_get_parameters(reply);
    const char* text = nullptr;
    if (kind && value && std::strcmp(kind, kPullPiece) == 0 &&
        g_variant_is_of_type(value, G_VARIANT_TYPE("(txay)"))) {
      guint64 pull = 0;
      gint64 size = -1;
      GVariant* bytes = nullptr;
      g_variant_get(value, "(tx@ay)", &pull, &size, &bytes);
      if (!pieces_++) {
        pull_ = pull;
        if (size >= 0) size_ = static_cast<gsize>(size);
      }
      bool added = pull == pull_ && add(bytes);
      g_variant_unref(bytes);
      if (!added) {
        end_text(kFailed, "unreadable reply");
        return;
      }
      send(webkit_user_message_new(kPullNextMessage, g_variant_new("(st)", key_.c_str(), pull_)));
    } else if (kind && value && std::strcmp(kind, kPulledBytes) == 0 &&
               g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
      JSCValue* buffer = whole(value);
      if (buffer) {
        end(kPulledBytes, buffer);
      } else {
        end_text(kFailed, "unreadable reply");
      }
    } else if (text_reply(reply, kind, text)) {
      end_text(kind, text);
    } else {
      end_text(kFailed, "unreadable reply");
    }
  }

  // Adds a piece; false when it would pass the length the program gave.
  bool add(GVariant* piece) {
    gsize size = 0;
    const auto* bytes =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(piece, &size, 1));
    if (!size_) {
      gathered_.insert(gathered_.end(), bytes, bytes + size);
      return true;
    }
    if (size > *size_ - filled_) return false;
    if (!array_) array_ = new_array(*size_);
    copy(bytes, size);
    return true;
  }

  // The page's ArrayBuffer of all the pieces, the last one with them; null when they miss the
  // length the program gave.
  JSCValue* whole(GVariant* last) {
    if (size_) {
      if (!add(last) || filled_ != *size_) return nullptr;
    } else {
      gsize size = 0;
      const auto* bytes =
          static_cast<const std::uint8_t*>(g_variant_get_fixed_array(last, &size, 1));
      array_ = new_array(gathered_.size() + size);
      copy(gathered_.data(), gathered_.size());
      gathered_ = {};
      copy(bytes, size);
    }
    return jsc_value_typed_array_get_buffer(array_);
  }

  void copy(const std::uint8_t* bytes, gsize size) {
    gsize length = 0;
    auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array_, &length));
    if (size) std::memcpy(data + filled_, bytes, size);
    filled_ += size;
  }

  // A fresh array of the engine's own: memory from outside cannot back an ArrayBuffer in the web
  // process.
  JSCValue* new_array(gsize size) {
    return jsc_value_new_typed_array(jsc_value_get_context(done_), JSC_TYPED_ARRAY_UINT8, size);
  }

  void end_text(const char* kind, const char* text) {
    end(kind, jsc_value_new_string(jsc_value_get_context(done_), text));
  }

  void end(const char* kind, JSCValue* value) {
    answer(done_, kind, value);
    delete this;
  }

  guint64 page_id_;
  std::string key_;
  JSCValue* done_;
  guint64 pull_ = 0;
  unsigned pieces_ = 0;
  std::optional<gsize> size_;  // the whole length, when the program knew it
  JSCValue* array_ = nullptr;
  gsize filled_ = 0;
  std::vector<std::uint8_t> gathered_;
};

void call(JSCValue* text, JSCValue* done, gpointer page_id) {
  if (!text || !jsc_value_is_string(text) || !done || !jsc_value_is_function(done)) return;
  g_object_ref(done);
  WebKitWebPage* page = page_of(page_id);
  if (!page) {
    answer_text(done, kFailed, "the page has gone");
    return;
  }
  // The text whole, with its length: a NUL inside goes to the program, whose reader refuses it.
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  if (!bytes) {
    answer_text(done, kFailed, "the call is not text");
    return;
  }
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kCallMessage, value), nullptr,
                                       on_call_reply, done);
}

void pull(const char* key, const char* ticket, JSCValue* done, gpointer page_id) {
  if (!key || !ticket || !done || !jsc_value_is_function(done)) return;
  (new Pull(*static_cast<guint64*>(page_id), key, done))
      ->send(webkit_user_message_new(kPullMessage, g_variant_new("(ss)", key, ticket)));
}

// Configurable, so that the bridge can take it off the window before any page script runs.
void offer(JSCContext* context, std::string_view name, JSCValue* function) {
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(
      global, std::string(name).c_str(),
      static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                         JSC_VALUE_PROPERTY_WRITABLE),
      function);
  g_object_unref(global);
  g_object_unref(function);
}

GDestroyNotify delete_id = [](gpointer id) { delete static_cast<guint64*>(id); };

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !own_page(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  guint64 id = webkit_web_page_get_id(page);
  offer(context, brenk::host::kCallFunction,
        jsc_value_new_function(context, nullptr, G_CALLBACK(call), new guint64(id), delete_id,
                               G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  offer(context, brenk::host::kPullFunction,
        jsc_value_new_function(context, nullptr, G_CALLBACK(pull), new guint64(id), delete_id,
                               G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE));
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* web_extension, const GVariant* data) {
  auto* settings = const_cast<GVariant*>(data);
  if (!settings || !g_variant_is_of_type(settings, G_VARIANT_TYPE("(uas)"))) return;
  guint32 protocol = 0;
  GVariantIter* origins = nullptr;
  g_variant_get(settings, "(uas)", &protocol, &origins);
  const char* origin = nullptr;
  while (g_variant_iter_loop(origins, "&s", &origin)) own_origins.emplace_back(origin);
  g_variant_iter_free(origins);
  if (protocol != kBridgeExtensionProtocol) return;
  extension = web_extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
