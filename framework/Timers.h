#pragma once
// Timers bound to the object that owns a window: each id carries its own handler, periodic or
// one-shot. A one-shot timer is killed before its handler runs, so a handler may set it again.
// Every timer dies with the window (KillAll at WM_NCDESTROY), so no handler runs for an object
// whose window is gone.
#include <windows.h>

#include <functional>
#include <map>

namespace fw {

class CTimerSet {
public:
    bool Set(HWND hwnd, UINT_PTR id, UINT elapseMs, std::function<void()> handler, bool oneShot);
    void Kill(HWND hwnd, UINT_PTR id);
    void KillAll(HWND hwnd);
    bool Has(UINT_PTR id) const { return m_timers.count(id) != 0; }
    // Runs the handler of a WM_TIMER; false when the id is not one of this set's timers.
    // Nothing of the set is touched after the handler returns (it may destroy the owner).
    bool Dispatch(HWND hwnd, UINT_PTR id);

private:
    struct Entry {
        std::function<void()> handler;
        bool oneShot = false;
    };
    std::map<UINT_PTR, Entry> m_timers;
};

}  // namespace fw
