/*
 * Delivers through one atomic flag that all copies share: whichever of respond() and the state's
 * destructor sets it first calls deliver.
 */
#include "HttpResponder.h"

#include <atomic>

namespace vantrel {

struct HttpResponder::State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    ~State()
    {
        if (!responded.exchange(true))
            deliver(std::nullopt);
    }
    Deliver deliver;
    std::atomic<bool> responded{false};
};

HttpResponder::HttpResponder(Deliver deliver) : m_state(std::make_shared<State>(std::move(deliver)))
{
}

void HttpResponder::respond(HttpResponse response) const
{
    // The exchange returns the old value, so of two racing threads just one sees false.
    if (!m_state->responded.exchange(true))
        m_state->deliver(std::move(response));
}

bool HttpResponder::hasResponded() const
{
    return m_state->responded.load();
}

} // namespace vantrel
