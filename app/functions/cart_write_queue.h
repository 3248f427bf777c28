#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <memory>

// Runs the turns of read-modify-writes one at a time, in the order they asked. A turn is held from
// `auto turn = co_await queue.nextTurn();` until `turn` goes out of scope (or release()).
// A turn never waits for another turn of the same queue: that would wait forever.
//
// The cart's queue (instance()) carries every change that reads the stored cart and writes it back:
// line quantity, line removal, modifier clean-up, the add roads and the modifier dialog's confirm.
// Saving, replacing lines and clearing do not queue: they run inside turns, and a clear acts at
// once.
class CartWriteQueue {
public:
    CartWriteQueue();
    ~CartWriteQueue();
    CartWriteQueue(const CartWriteQueue&) = delete;
    CartWriteQueue& operator=(const CartWriteQueue&) = delete;

    static CartWriteQueue& instance();

    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        ~Turn() { release(); }
        // Lets the next turn run; later calls do nothing.
        void release();

    private:
        friend class CartWriteQueue;
        Turn(CartWriteQueue* queue, quint64 epoch) : m_queue(queue), m_epoch(epoch) {}
        CartWriteQueue* m_queue;
        quint64 m_epoch;
    };

    class TurnAwaiter {
    public:
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiting);
        Turn await_resume() { return Turn(m_queue, m_queue->m_epoch); }

    private:
        friend class CartWriteQueue;
        explicit TurnAwaiter(CartWriteQueue* queue) : m_queue(queue) {}
        CartWriteQueue* m_queue;
    };

    TurnAwaiter nextTurn() { return TurnAwaiter(this); }

    // A turn is running.
    bool busy() const { return m_busy; }
    // How many turns are waiting.
    int waiting() const { return static_cast<int>(m_waiting.size()); }

    // Forgets the running and waiting turns (the process-wide reset between tests).
    void reset();

private:
    void releaseTurn(quint64 epoch);

    bool m_busy = false;
    quint64 m_epoch = 0;
    std::deque<std::coroutine_handle<>> m_waiting;
    // Resumes the next waiter from the event loop, so a long queue never deepens the stack.
    std::unique_ptr<QObject> m_resumer;
};
