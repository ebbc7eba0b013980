// The page's two Google sign-in commands, with the sign-in settings of the build.
#include "config/build_settings.h"
#include "shell/commands.h"
#include "signin/sign_in_flow.h"

namespace brenk::shell {

// Answers true without looking at the build settings. The client identifier check happens only in
// google_desktop_sign_in.
void google_desktop_ready(host::CommandRequest& req) { req.responder.respond(host::Json(true)); }

void google_desktop_sign_in(host::CommandRequest& req) {
  namespace build = config::build;
  // With an empty client identifier the call answers at once, and run_google_sign_in is never
  // reached.
  if (std::string_view(build::kGoogleClientId).empty()) {
    req.responder.respond(host::error_answer(
        "Google sign-in is not set up in this build: it has no Google client identifier"));
    return;
  }
  signin::SignInSettings settings;
  settings.client_id = build::kGoogleClientId;
  settings.client_secret = build::kGoogleClientSecret;
  settings.authorization_endpoint = build::kGoogleAuthEndpoint;
  settings.token_endpoint = build::kGoogleTokenEndpoint;
  try {
    signin::run_google_sign_in(std::move(settings), signin::system_parts(),
                               [responder = req.responder](signin::SignInResult result) {
                                 if (result.id_token)
                                   responder.respond(host::Json(std::move(*result.id_token)));
                                 else
                                   responder.respond(host::error_answer(std::move(result.failure)));
                               });
  } catch (const std::exception& e) {
    // The responder answers once: a sign-in that already answered keeps its answer.
    req.responder.respond(host::error_answer(std::string("Google sign-in failed: ") + e.what()));
  }
}

}  // namespace brenk::shell
