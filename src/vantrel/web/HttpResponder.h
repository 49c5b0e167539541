#pragma once

#include "web/HttpResponse.h"

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// How a route answers its request: once, from any thread, now or later. Copies share one
// answer; the first respond() wins and later ones do nothing. When the last copy goes away
// without an answer, the connection is closed unanswered, so a dropped answer (a hop that never
// ran because the program quits) never holds a connection open.
class HttpResponder {
public:
    // deliver receives the answer, or no value when the responder was dropped; it is called
    // exactly once, on the thread that answers or drops the last copy.
    using Deliver = std::function<void(std::optional<HttpResponse>)>;
    explicit HttpResponder(Deliver deliver);

    void respond(HttpResponse response) const;
    bool hasResponded() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vantrel
