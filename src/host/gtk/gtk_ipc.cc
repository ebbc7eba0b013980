// The page's files over the own scheme, and its calls over the script-message handler "ipc" (JSON
// calls) and the "ipc" scheme (raw payloads, and GET of a large message answer by its ticket); the
// page sends everything over one of them when the other fails. Answers may come from any thread;
// the WebKit objects are finished on the main thread.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <variant>

#include "common/json_text.h"
#include "common/owned.h"
#include "common/percent_decode.h"
#include "host/bridge_script.h"
#include "host/gtk/answer_stream.h"
#include "host/gtk/gtk_app.h"
#include "host/message_call.h"

namespace brenk::host::gtk {

GBytes* bytes_of(Bytes&& data) {
  auto* owned = new Bytes(std::move(data));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
}

static GBytes* bytes_of(std::string text) { return bytes_of(Bytes(text.begin(), text.end())); }

namespace {

// `length` -1: not known yet.
void finish_stream(WebKitURISchemeRequest* request, int status, const char* content_type,
                   GInputStream* body, gint64 length, SoupMessageHeaders* headers) {
  Owned<GInputStream, g_object_unref> stream(body);
  Owned<WebKitURISchemeResponse, g_object_unref> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  if (headers) {
    // Headers given to the response replace its content type unless they carry it.
    soup_message_headers_replace(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* body,
            SoupMessageHeaders* headers = nullptr) {
  Owned<GBytes, g_bytes_unref> owned_body(body);
  finish_stream(request, status, content_type, g_memory_input_stream_new_from_bytes(body),
                static_cast<gint64>(g_bytes_get_size(body)), headers);
}

void serve_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  AssetResult result = app->core().serve(webkit_uri_scheme_request_get_uri(request));
  if (auto* file = std::get_if<AssetFile>(&result)) {
    finish(request, 200, file->content_type.c_str(), bytes_of(std::move(file->bytes)));
  } else {
    finish(request, 404, "text/plain", bytes_of(std::get<AssetMissing>(result).message));
  }
}

// The request body, read whole.
Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  Owned<GInputStream, g_object_unref> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  constexpr gsize kChunk = 256 * 1024;
  for (;;) {
    std::size_t at = body.size();
    body.resize(at + kChunk);
    gssize n = g_input_stream_read(stream.get(), body.data() + at, kChunk, nullptr, nullptr);
    body.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) break;
  }
  return body;
}

// Only the own pages may read the answers.
SoupMessageHeaders* cors_headers(GtkApp& app, const char* origin) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (origin && app.core().is_own_origin(origin)) {
    soup_message_headers_append(h, "Access-Control-Allow-Origin", origin);
    soup_message_headers_append(h, "Vary", "Origin");
  }
  return h;
}

void finish_answer(GtkApp& app, WebKitURISchemeRequest* request, Answer&& answer,
                   SoupMessageHeaders* headers) {
  if (auto* bytes = std::get_if<Bytes>(&answer)) {
    finish(request, 200, "application/octet-stream", bytes_of(std::move(*bytes)), headers);
  } else if (auto* json = std::get_if<Json>(&answer)) {
    finish(request, 200, "application/json", bytes_of(json_text(*json)), headers);
  } else if (auto* ordered = std::get_if<OrderedJson>(&answer)) {
    finish(request, 200, "application/json", bytes_of(json_text(*ordered)), headers);
  } else if (auto* streamed = std::get_if<StreamedBytes>(&answer)) {
    // Why a body failed mid-way is kept under a name of its own for the page to ask.
    std::string name = AnswerTickets::new_name();
    std::string header(kStreamHeader);
    soup_message_headers_append(headers, header.c_str(), name.c_str());
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", header.c_str());
    auto on_failure = [app = &app, name](const std::string& why) {
      app->core().tickets().hold_failure(name, why);
      app->expire_tickets_later();
    };
    finish_stream(request, 200, "application/octet-stream",
                  answer_input_stream(std::move(streamed->reader), std::move(on_failure)),
                  streamed->size ? static_cast<gint64>(*streamed->size) : -1, headers);
  } else {
    finish(request, 400, "application/json",
           bytes_of(json_text(std::get<ErrorAnswer>(answer).value)), headers);
  }
}

void finish_error(WebKitURISchemeRequest* request, const char* text) {
  Owned<GError, g_error_free> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  if (app->options().ipc_scheme_fails) {
    finish_error(request, "ipc scheme switched off");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  if (method && std::string_view(method) == "OPTIONS") {
    SoupMessageHeaders* h = cors_headers(*app, origin);
    soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, GET");
    const char* asked =
        in ? soup_message_headers_get_one(in, "Access-Control-Request-Headers") : nullptr;
    soup_message_headers_append(h, "Access-Control-Allow-Headers", asked ? asked : "*");
    finish(request, 204, "text/plain", g_bytes_new(nullptr, 0), h);
    return;
  }

  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with('/')) path.remove_prefix(1);
  if (method && std::string_view(method) == "GET") {
    const char* key = in ? soup_message_headers_get_one(in, kInvokeKeyHeader.data()) : nullptr;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    finish_answer(*app, request,
                  app->core().redeem_ticket(key ? key : "", app->scheme_caller(view, origin), path),
                  cors_headers(*app, origin));
    return;
  }
  CommandRequest req;
  req.name = percent_decode(path);
  std::string key;
  std::string call_id;
  std::string content_type;
  if (in) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, in);
    const char *name, *value;
    auto is = [](std::string_view n, std::string_view header) {
      return n.size() == header.size() &&
             g_ascii_strncasecmp(n.data(), header.data(), n.size()) == 0;
    };
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string_view n(name);
      if (is(n, kInvokeKeyHeader)) {
        key = value;
        continue;
      }
      if (is(n, kCallIdHeader)) {
        call_id = value;
        continue;
      }
      if (g_ascii_strcasecmp(name, "Content-Type") == 0) content_type = value;
      req.headers.add(std::string(n), value);
    }
  }
  // JSON read as the message channel reads the arguments: whole, with no member given twice.
  auto body = scheme_call_body(content_type, read_body(request));
  if (auto* why = std::get_if<std::string>(&body)) {
    finish_answer(*app, request, error_answer("malformed call: " + *why),
                  cors_headers(*app, origin));
    return;
  }
  req.body = std::move(std::get<0>(body));
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  req.origin = app->scheme_caller(view, origin);
  req.webview = app->main_view();
  // Test programs only: the request is lost after the host took the call, or instead of its
  // answer.
  SchemeLoss loss = app->options().ipc_scheme_loss;
  g_object_ref(request);
  req.responder = Responder(
      [app, request, loss, origin = std::string(origin ? origin : ""),
       page = app->core().page_count()](Answer answer) {
        app->run_on_main([app, request, loss, origin, page, answer = std::move(answer)]() mutable {
          if (app->core().page_count() != page) {
            // The page that asked has gone, and WebKit with it has let go of the request: the
            // answer goes now, a stream stopping its producer.
            finish_error(request, "the page has gone");
          } else if (loss == SchemeLoss::None) {
            finish_answer(*app, request, std::move(answer), cors_headers(*app, origin.c_str()));
          } else if (loss == SchemeLoss::Answer) {
            finish_error(request, "ipc scheme lost the answer");
          }
          g_object_unref(request);
        });
      },
      /*takes_streams=*/true);
  app->core().handle_call(key, std::move(req), call_id);
  if (loss == SchemeLoss::Call) finish_error(request, "ipc scheme lost the call");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  if (app->options().message_channel_fails) {
    webkit_script_message_reply_return_error_message(reply, "message channel switched off");
    return TRUE;
  }
  // With its length: a NUL inside must not end the text (the reader refuses it).
  Owned<GBytes, g_bytes_unref> text(jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value)
                                                               : nullptr);
  gsize size = 0;
  const void* chars = text ? g_bytes_get_data(text.get(), &size) : nullptr;
  // The JS context lives as long as the value; both are kept until the answer is given.
  g_object_ref(value);
  webkit_script_message_reply_ref(reply);
  // Without the extension, which would carry the call, the page fetches tickets over the scheme.
  run_message_call(*app, chars ? std::string_view(static_cast<const char*>(chars), size) : "",
                   app->message_caller(), kTicketAnswerBytes, [value, reply](std::string&& out) {
                     Owned<JSCValue, g_object_unref> v(
                         jsc_value_new_string(jsc_value_get_context(value), out.c_str()));
                     webkit_script_message_reply_return_value(reply, v.get());
                     webkit_script_message_reply_unref(reply);
                     g_object_unref(value);
                   });
  return TRUE;
}

}  // namespace

void run_message_call(GtkApp& app, std::string_view text, Origin caller, std::size_t ticket_from,
                      std::function<void(std::string&&)> give) {
  auto parsed = parse_message_call(text);
  if (auto* why = std::get_if<std::string>(&parsed)) {
    give(message_reply(error_answer("malformed call: " + *why), nullptr));
    return;
  }
  MessageCall& call = std::get<MessageCall>(parsed);
  CommandRequest req;
  req.name = std::move(call.name);
  req.headers = std::move(call.headers);
  req.body = std::move(call.body);
  req.origin = caller;
  req.webview = app.main_view();
  req.responder = Responder(
      [app = &app, give = std::move(give), ticket = call.ticket, ticket_from,
       page = app.core().page_count()](Answer answer) mutable {
        app->run_on_main([app, give = std::move(give), ticket, ticket_from, page,
                          answer = std::move(answer)]() mutable {
          // Nothing is held for a page that has gone: the answer goes now, a stream stopping its
          // producer.
          if (app->core().page_count() != page) answer = error_answer("the page has gone");
          std::string out = message_reply(std::move(answer),
                                          ticket ? &app->core().tickets() : nullptr, ticket_from);
          // Held bytes go when the page has not fetched them soon after.
          if (out.starts_with('t')) app->expire_tickets_later();
          give(std::move(out));
        });
      },
      /*takes_streams=*/call.ticket);
  app.core().handle_call(call.key, std::move(req), call.id, call.keepalive);
}

void register_schemes(GtkApp& app, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {kOwnScheme, kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  webkit_web_context_register_uri_scheme(context, std::string(kOwnScheme).c_str(),
                                         serve_asset_request, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kIpcScheme).c_str(),
                                         serve_ipc_request, &app, nullptr);
}

void register_message_fallback(GtkApp& app, WebKitUserContentManager* content) {
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_message),
                   &app);
  // In the bridge's own world: page scripts and other frames cannot reach it.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(kIpcMessageHandler).c_str(), std::string(kBridgeWorld).c_str());
}

}  // namespace brenk::host::gtk
