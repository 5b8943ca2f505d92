#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// Process-wide hooks that the home view installs while it exists (empty
// otherwise). They let code below the screens reach the home view.
namespace home_hooks {

// Asks the user to sign in (the sign-in dialog over the home view); yields
// true when a user is signed in when the dialog closes.
inline std::function<QCoro::Task<bool>()> requestSignInHook;

// Returns to the home view's first tab, closing every screen above it.
inline std::function<void()> goHomeHook;

} // namespace home_hooks
