#include "framework/Timers.h"

namespace fw {

bool CTimerSet::Set(HWND hwnd, UINT_PTR id, UINT elapseMs, std::function<void()> handler, bool oneShot) {
    if (!hwnd || !handler) return false;
    if (!::SetTimer(hwnd, id, elapseMs, nullptr)) return false;
    m_timers[id] = Entry{std::move(handler), oneShot};
    return true;
}

void CTimerSet::Kill(HWND hwnd, UINT_PTR id) {
    if (m_timers.erase(id) && hwnd) ::KillTimer(hwnd, id);
}

void CTimerSet::KillAll(HWND hwnd) {
    if (hwnd)
        for (const auto& [id, entry] : m_timers) ::KillTimer(hwnd, id);
    m_timers.clear();
}

bool CTimerSet::Dispatch(HWND hwnd, UINT_PTR id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return false;
    // The handler is copied: it may kill or replace its own timer, or destroy the window.
    std::function<void()> handler = it->second.handler;
    if (it->second.oneShot) {
        ::KillTimer(hwnd, id);
        m_timers.erase(it);
    }
    handler();
    return true;
}

}  // namespace fw
