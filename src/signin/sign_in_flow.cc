/*
 * Runs one Google sign-in. It makes the PKCE verifier and state, opens a loopback listener, sends
 * the browser to the consent page, waits for the redirect on the blocking pool, and exchanges the
 * code for a token on the task pool. One shared Call carries the settings, system parts, secrets
 * and listener through these steps. Every path, success or failure, ends in Call::finish.
 */
#include "signin/sign_in_flow.h"

#include <atomic>
#include <exception>
#include <memory>

#include "common/runtime.h"
#include "platform/platform.h"
#include "signin/oauth_request.h"
#include "signin/socket.h"

namespace brenk::signin {

namespace {

// What one call carries from the wait for the browser to the token exchange.
struct Call {
  SignInSettings settings;
  SignInSystem system;
  std::function<void(SignInResult)> done;
  // Set by the first finish. The exchange makes check-and-set one step, so two threads reaching
  // finish together still deliver only one result, and a late exception after success adds
  // nothing.
  std::atomic<bool> finished{false};
  std::string verifier;
  std::string state;
  std::string redirect_uri;
  Socket listener;

  void finish(SignInResult result) {
    if (!finished.exchange(true)) done(std::move(result));
  }
};

// Runs on the task pool after the wait. The token callback copies the shared pointer, so the Call
// stays alive until the reply is judged.
void exchange(const std::shared_ptr<Call>& call, const RedirectOutcome& outcome) {
  if (!outcome.redirect) return call->finish(SignInResult::fail(outcome.error));
  const GoogleRedirect& redirect = *outcome.redirect;
  // The error counts before the code.
  if (redirect.error)
    return call->finish(SignInResult::fail("google_sign_in_cancelled: " + *redirect.error));
  if (!redirect.code) return call->finish(SignInResult::fail("no_code_received"));
  // The verifier must be the one whose challenge went into the authorization URL. The redirect URI
  // must be the exact one the browser was sent with.
  std::string body = token_request_body({call->settings.client_id, call->settings.client_secret,
                                         *redirect.code, call->verifier, call->redirect_uri});
  post_token_request(call->settings.token_endpoint, std::move(body), call->settings.ca_file,
                     call->system.run_task, [call](TokenPostResult posted) {
                       if (!posted.reply) return call->finish(SignInResult::fail(posted.error));
                       const TokenReply& r = *posted.reply;
                       // Anything judge_token_reply throws still ends the call with a failure
                       // rather than escaping into the task pool.
                       try {
                         call->finish(judge_token_reply(r.status, r.body, r.content_type));
                       } catch (const std::exception& e) {
                         call->finish(SignInResult::fail(e.what()));
                       }
                     });
}

}  // namespace

SignInSystem system_parts() {
  SignInSystem parts;
  parts.entropy = system_entropy;
  parts.open_browser = [](const std::string& url) {
    return platform::current().desktop->open_url(url);
  };
  // The wait for the browser holds a thread for its whole length, so it goes to the blocking pool.
  // The short later steps use the ordinary pool.
  parts.run_blocking = [](std::function<void()> job) {
    Runtime::get().spawn_blocking(std::move(job));
  };
  parts.run_task = [](std::function<void()> task) { Runtime::get().spawn(std::move(task)); };
  return parts;
}

void run_google_sign_in(SignInSettings settings, SignInSystem system,
                        std::function<void(SignInResult)> done) {
  auto call = std::make_shared<Call>();
  call->settings = std::move(settings);
  call->system = std::move(system);
  call->done = std::move(done);

  auto verifier = random_token(32, call->system.entropy);
  if (!verifier) return call->finish(SignInResult::fail("rng failed"));
  call->verifier = *verifier;
  std::string challenge = s256_challenge(call->verifier);
  auto state = random_token(16, call->system.entropy);
  if (!state) return call->finish(SignInResult::fail("rng failed"));
  call->state = *state;

  // The listener is made, and already listening, before the browser opens. This way the redirect
  // URI carries its real port, and an early connection waits in the queue.
  Listener listener = listen_on_loopback();
  if (!listener.socket) return call->finish(SignInResult::fail(listener.error));
  call->redirect_uri = loopback_redirect_uri(listener.port);
  std::string url =
      authorization_url(call->settings.authorization_endpoint, call->settings.client_id,
                        call->redirect_uri, challenge, call->state);
  // On this failure the socket still in the local Listener is closed as the function returns.
  if (auto error = call->system.open_browser(url)) return call->finish(SignInResult::fail(*error));
  call->listener = std::move(listener.socket);

  try {
    call->system.run_blocking([call] {
      RedirectOutcome outcome;
      try {
        // The listener is moved out, so the receiver owns it however the wait ends.
        outcome = receive_google_redirect(std::move(call->listener), call->state,
                                          call->settings.receiver);
      } catch (const std::exception& e) {
        outcome = {std::nullopt, std::string("the wait for the browser failed: ") + e.what()};
      }
      try {
        // The outcome is copied into the task, because this job's local is gone once the job
        // returns.
        call->system.run_task([call, outcome] {
          try {
            exchange(call, outcome);
          } catch (const std::exception& e) {
            call->finish(SignInResult::fail(std::string("the token exchange failed: ") + e.what()));
          }
        });
      } catch (const std::exception& e) {
        // Reached when the task pool refuses the job. The failure is then delivered from the
        // blocking thread.
        call->finish(SignInResult::fail(std::string("the sign-in could not go on: ") + e.what()));
      }
    });
  } catch (const std::exception& e) {
    // The job never started, so the listener is still in the Call and is closed before the failure
    // is reported.
    call->listener.reset();
    call->finish(
        SignInResult::fail(std::string("the wait for the browser could not start: ") + e.what()));
  }
}

}  // namespace brenk::signin
