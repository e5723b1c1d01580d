#pragma once
// Repair progress: animation, marquee, elapsed time, Cancel.
#include <memory>

#include "engine/ExtScanner.h"
#include "ui/Page.h"
#include "ui/res/FixPages_rc.h"
#include "uikit/Animation.h"
#include "uikit/GlassButton.h"

class CFixProgressPage : public CKVPage {
public:
    CFixProgressPage() : CKVPage(IDD_FIX_PROGRESS) {}
    // The frame's StartFix calls it before the repair starts: clock on, Cancel enabled.
    void Begin();
    // The repair reported completion: the clock stops.
    void End();

    static constexpr UINT_PTR kClockTimer = 100;
    static constexpr int kFrameCount = 38;
    static constexpr UINT kFrameInterval = 75;

    const CAnimation& Animation() const { return m_animation; }
    bool IsClockRunning() const { return HasTimer(kClockTimer); }
    // "HH:MM:SS" of a duration in seconds, hours within the day.
    static std::wstring FormatElapsed(ULONGLONG seconds);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnCancel() override;

private:
    void Layout() override;
    void Tick();
    // Asks the running repair to stop before it starts its work; the page stays until it reports.
    void CancelRepair();

    CAnimation m_animation;
    CGlassButton m_cancel;
    ULONGLONG m_nStartTime = 0;  // GetTickCount64 at Begin
};
