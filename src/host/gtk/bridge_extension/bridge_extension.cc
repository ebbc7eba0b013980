// The program's web-process extension: gives the top frame of an own page two functions, one that
// passes a call to the program as a single user message and hands back the reply text, and one
// that fetches a held answer by its ticket the same way and hands the bytes to the page as an
// ArrayBuffer.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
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

// Hands `done` the program's reply: the bytes as an ArrayBuffer, or the text.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    answer_text(done, kFailed, error ? error->message : "no reply");
    if (error) g_error_free(error);
    return;
  }
  const char* kind = webkit_user_message_get_name(reply);
  GVariant* value = webkit_user_message_get_parameters(reply);
  if (kind && value && std::strcmp(kind, kPulledBytes) == 0 &&
      g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(value, &size, 1);
    // A fresh array of the engine's own: memory from outside cannot back an ArrayBuffer in the
    // web process.
    JSCContext* context = jsc_value_get_context(done);
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    if (size) std::memcpy(jsc_value_typed_array_get_data(array, &length), bytes, size);
    JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
    answer(done, kPulledBytes, buffer);
  } else if (kind && value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
             (std::strcmp(kind, kCallReply) == 0 || std::strcmp(kind, kPullError) == 0 ||
              std::strcmp(kind, kFailed) == 0)) {
    answer_text(done, kind, g_variant_get_string(value, nullptr));
  } else {
    answer_text(done, kFailed, "unreadable reply");
  }
  g_object_unref(reply);
}

// Sends the message for `done`, or tells it the page has gone.
void send(gpointer page_id, WebKitUserMessage* message, JSCValue* done,
          GAsyncReadyCallback on_answer) {
  WebKitWebPage* page =
      extension ? webkit_web_extension_get_page(extension, *static_cast<guint64*>(page_id))
                : nullptr;
  g_object_ref(done);
  if (!page) {
    g_object_unref(g_object_ref_sink(message));
    answer_text(done, kFailed, "the page has gone");
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, done);
}

void call(JSCValue* text, JSCValue* done, gpointer page_id) {
  if (!text || !jsc_value_is_string(text) || !done || !jsc_value_is_function(done)) return;
  // The text whole, with its length: a NUL inside goes to the program, whose reader refuses it.
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  if (!bytes) {
    g_object_ref(done);
    answer_text(done, kFailed, "the call is not text");
    return;
  }
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  send(page_id, webkit_user_message_new(kCallMessage, value), done, on_reply);
}

void pull(const char* key, const char* ticket, JSCValue* done, gpointer page_id) {
  if (!key || !ticket || !done || !jsc_value_is_function(done)) return;
  send(page_id, webkit_user_message_new(kPullMessage, g_variant_new("(ss)", key, ticket)), done,
       on_reply);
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
