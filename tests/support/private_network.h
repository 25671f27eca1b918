// A private network namespace for tests that need name lookups to fail: only
// its loopback interface exists, so a server on 127.0.0.1 is reachable and
// every lookup fails at once without any packet leaving the machine.
#pragma once

#include <functional>
#include <string>

namespace talvoro::test {

// Runs `body` on a thread of its own inside a fresh network namespace with
// its loopback interface up; servers started and programs run from `body`
// live in that namespace. Returns false, with `whyNot` filled, when the
// namespace cannot be made (it needs root); `body` has not run then.
bool runInPrivateNetwork(const std::function<void()>& body, std::string& whyNot);

}  // namespace talvoro::test
