// The program's web-process extension: gives the top frame of an own page one function that
// fetches a held answer by its ticket as a single user message, and hands the bytes to the page as
// an ArrayBuffer.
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

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    answer_text(done, kPullFailed, error ? error->message : "no reply");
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
             (std::strcmp(kind, kPullError) == 0 || std::strcmp(kind, kPullFailed) == 0)) {
    answer_text(done, kind, g_variant_get_string(value, nullptr));
  } else {
    answer_text(done, kPullFailed, "unreadable reply");
  }
  g_object_unref(reply);
}

void pull(const char* key, const char* ticket, JSCValue* done, gpointer data) {
  if (!key || !ticket || !done || !jsc_value_is_function(done)) return;
  guint64 page_id = *static_cast<guint64*>(data);
  WebKitWebPage* page = extension ? webkit_web_extension_get_page(extension, page_id) : nullptr;
  g_object_ref(done);
  if (!page) {
    answer_text(done, kPullFailed, "the page has gone");
    return;
  }
  WebKitUserMessage* message =
      webkit_user_message_new(kPullMessage, g_variant_new("(ss)", key, ticket));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, done);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !own_page(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  const std::string name(brenk::host::kPullFunction);
  JSCValue* function = jsc_value_new_function(
      context, name.c_str(), G_CALLBACK(pull), new guint64(webkit_web_page_get_id(page)),
      [](gpointer id) { delete static_cast<guint64*>(id); }, G_TYPE_NONE, 3, G_TYPE_STRING,
      G_TYPE_STRING, JSC_TYPE_VALUE);
  // Configurable, so that the bridge can take it off the window before any page script runs.
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(
      global, name.c_str(),
      static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                         JSC_VALUE_PROPERTY_WRITABLE),
      function);
  g_object_unref(global);
  g_object_unref(function);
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
