#pragma once

#include <functional>
#include <utility>
#include <vector>

// Callbacks called synchronously, in the order they subscribed. A listener may unsubscribe itself
// or another while being called; one removed during a round is not called later in that round.
template <typename... Args>
class ListenerList {
public:
    int add(std::function<void(Args...)> fn)
    {
        const int id = ++m_lastId;
        m_items.push_back({id, std::move(fn)});
        return id;
    }

    void remove(int id)
    {
        std::erase_if(m_items, [id](const Item& i) { return i.id == id; });
    }

    void notify(Args... args)
    {
        const auto round = m_items;
        for (const Item& item : round) {
            if (contains(item.id)) {
                item.fn(args...);
            }
        }
    }

    void clear() { m_items.clear(); }
    bool isEmpty() const { return m_items.empty(); }

private:
    struct Item {
        int id;
        std::function<void(Args...)> fn;
    };

    bool contains(int id) const
    {
        for (const Item& i : m_items) {
            if (i.id == id) {
                return true;
            }
        }
        return false;
    }

    std::vector<Item> m_items;
    int m_lastId = 0;
};
