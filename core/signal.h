#pragma once
// A small synchronous event: handlers run in the order they were connected, inside emit().
// A handler may disconnect itself or others, or destroy the object that connected it, while an
// emit is under way: each handler is held by shared_ptr for the length of its own call. It may
// even destroy the signal's owner (an engine released from inside its own event): the emit then
// stops without touching the dead signal.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tq {

template <typename... Args>
class Signal {
  public:
    using Handler = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() { *m_alive = false; }

    Id connect(Handler h) {
        const Id id = ++m_lastId;
        m_slots.push_back({id, std::make_shared<Handler>(std::move(h))});
        return id;
    }

    void disconnect(Id id) {
        std::erase_if(m_slots, [id](const Slot& s) { return s.id == id; });
    }

    void disconnectAll() { m_slots.clear(); }
    std::size_t size() const { return m_slots.size(); }

    template <typename... A>
    void emit(A&&... args) const {
        // Snapshot, so handlers added or removed during the emit take effect from the next one;
        // a handler removed during the emit is skipped if it has not run yet.
        const auto snapshot = m_slots;
        const auto alive = m_alive;
        for (const auto& s : snapshot) {
            if (!*alive) return;
            if (!contains(s.id)) continue;
            (*s.fn)(args...);
        }
    }

  private:
    struct Slot {
        Id id;
        std::shared_ptr<Handler> fn;
    };
    bool contains(Id id) const {
        for (const auto& s : m_slots)
            if (s.id == id) return true;
        return false;
    }
    std::vector<Slot> m_slots;
    Id m_lastId = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace tq
