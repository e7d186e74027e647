#pragma once
// The application's end of a loopback redirect: while a sign-in is pending, a small HTTP
// listener on the loopback address and port of the redirect URI (cloud::loopbackRedirect) that
// the browser is sent back to. It reads one GET per connection (the request head at most 8 KiB,
// within 10 seconds), asks `accept` whether the URL it names is the answer the sign-in waits for,
// answers the browser with a short page that says whether to close the tab, and after the first
// accepted answer, `stop`, the time limit or its own destruction listens no more. Requests for
// another path get 404 and change nothing; a refused answer gets 400 and the listener goes on,
// so a page that guesses the port cannot end a person's sign-in. Runs on the UI thread's event
// loop.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace cloud {

class LoopbackListener {
  public:
    // Given the full URL the browser asked for ("http://127.0.0.1:<port>/<path>?<query>");
    // true when it is the awaited answer.
    using Accept = std::function<bool(const std::string& url)>;

    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Stops any earlier listening and listens on `redirectURI` for at most `limit`; false when
    // the URI is no loopback redirect or its port cannot be had (another program holds it).
    bool listen(const std::string& redirectURI, Accept accept, std::chrono::milliseconds limit);
    void stop();
    bool listening() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace cloud
