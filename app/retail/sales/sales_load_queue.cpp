// The one queue loads onto the live cart go through.
#include "retail/sales/invoice_edit_loader.h"

#include <deque>

struct SalesLoadQueue::Turn {
    ~Turn();
};

namespace {
struct QueueState {
    bool running = false;
    // One gate per waiting load, in the order they asked.
    std::deque<std::shared_ptr<RetailCompletion>> waiting;
};
QueueState& queueState()
{
    static QueueState state;
    return state;
}
} // namespace

SalesLoadQueue::Turn::~Turn()
{
    QueueState& q = queueState();
    if (q.waiting.empty()) {
        q.running = false;
        return;
    }
    // The next load takes over at once, so no later arrival can slip in between.
    std::shared_ptr<RetailCompletion> next = q.waiting.front();
    q.waiting.pop_front();
    next->complete();
}

bool SalesLoadQueue::busy()
{
    return queueState().running;
}

int SalesLoadQueue::waiting()
{
    return static_cast<int>(queueState().waiting.size());
}

QCoro::Task<std::shared_ptr<SalesLoadQueue::Turn>> SalesLoadQueue::waitTurn()
{
    QueueState& q = queueState();
    if (q.running) {
        auto gate = std::make_shared<RetailCompletion>();
        q.waiting.push_back(gate);
        co_await gate;
    } else {
        q.running = true;
    }
    std::shared_ptr<Turn> turn = std::make_shared<Turn>();
    co_return turn;
}
