#pragma once
// Runs a function when the scope ends, for the undo steps that have no owner type of their own
// (a hook to remove, a thread-local to put back).
#include <utility>

namespace win {

template <typename Fn>
class ScopeExit {
public:
    explicit ScopeExit(Fn fn) : m_fn(std::move(fn)) {}
    ~ScopeExit() {
        if (m_bActive) m_fn();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // The undo is not wanted after all.
    void Dismiss() noexcept { m_bActive = false; }

private:
    Fn m_fn;
    bool m_bActive = true;
};

}  // namespace win
