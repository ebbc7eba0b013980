// Google sign-in for installed applications: PKCE, the consent page in the user's browser, the
// loopback redirect, and the token exchange. The page gets the identity token only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "signin/pkce.h"
#include "signin/redirect_receiver.h"
#include "signin/token_exchange.h"
#include "signin/token_reply.h"

namespace brenk::signin {

// Deployment values of the sign-in. The secret goes into the token request's body and nowhere
// else.
struct SignInSettings {
  std::string client_id;
  std::string client_secret;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string ca_file;  // trust for the token endpoint; empty: the system's store
  ReceiverLimits receiver;
};

// The parts of the system a sign-in uses.
struct SignInSystem {
  Entropy entropy;
  // Opens the address in the user's browser without waiting; the system's text on failure.
  std::function<std::optional<std::string>(const std::string& url)> open_browser;
  RunTask run_blocking;  // for the wait for the browser
  RunTask run_task;      // for the steps after it
};

// The system's entropy, the platform's opener and the runtime's pools.
SignInSystem system_parts();

// Runs one sign-in; `done` is called exactly once, from another thread unless the call fails
// before the browser is opened. Nothing of the call outlives it.
void run_google_sign_in(SignInSettings settings, SignInSystem system,
                        std::function<void(SignInResult)> done);

}  // namespace brenk::signin
