#pragma once
// Detaches an event (any std::function member of a dataset, field or data
// source) for a scope and attaches it again when the scope ends, also on an
// error.
#include <utility>

namespace platform::db {

template <class E>
class Detached {
public:
    explicit Detached(E& e) : m_event(e), m_saved(std::move(e)) { m_event = nullptr; }
    ~Detached() { m_event = std::move(m_saved); }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

private:
    E& m_event;
    E m_saved;
};

} // namespace platform::db
