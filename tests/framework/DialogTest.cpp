// The dialog base: binding, timers, reflection of the controls' notifications, pre-translation.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "framework/Button.h"
#include "framework/Dialog.h"
#include "framework/WinApp.h"
#include "tests/framework/TestWindows.h"

namespace {

// Template number handed to CDialogBase; kLabelId and kButtonId must match control IDs in that
// template, since OnInitDialog finds both controls by ID.
constexpr UINT kDialogId = 100;
constexpr int kLabelId = 1001;
constexpr int kButtonId = 1002;

// A label that answers its colour and custom-draw requests itself.
class CSelfColouredLabel : public fw::CWindow {
public:
    // The test compares the dialog's reply to WM_CTLCOLORSTATIC with this brush, so it proves the
    // reply came from the label's object.
    HBRUSH brush = static_cast<HBRUSH>(::GetStockObject(DKGRAY_BRUSH));
    // Every WM_NOTIFY code reflected to the label is recorded, whether answered or not; after the
    // custom-draw and click notifications this holds two entries.
    std::vector<UINT> notifyCodes;

protected:
    // Returning true ends the reflected message with `result` as its reply; returning false lets
    // it go on to the dialog's OnMessage, as NM_CLICK does.
    bool OnReflectedMessage(UINT message, WPARAM, LPARAM lParam, LRESULT& result) override {
        if (message == WM_CTLCOLORSTATIC) {
            result = reinterpret_cast<LRESULT>(brush);
            return true;
        }
        if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            notifyCodes.push_back(header->code);
            if (header->code == NM_CUSTOMDRAW) {
                result = CDRF_NOTIFYITEMDRAW;
                return true;
            }
        }
        return false;
    }
};

class CButtonThatDraws : public fw::COwnerDrawButton {
public:
    // Counts DrawItem calls, so a test can tell that the reflected WM_DRAWITEM reached the
    // button's object.
    int draws = 0;

protected:
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        ++draws;
        ::FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
};

class CTestDialog : public fw::CDialogBase {
public:
    CTestDialog() : fw::CDialogBase(kDialogId) {}
    CSelfColouredLabel label;
    CButtonThatDraws button;
    // Called from OnInitDialog after both controls are bound, so a test can act on a live window
    // even inside DoModal.
    std::function<void(CTestDialog&)> onInit;
    std::vector<UINT> unhandledNotifies;
    std::vector<UINT> preTranslated;
    bool swallowKeys = false;
    // Counts OnFinalMessage calls; the tests expect exactly one per window.
    int finals = 0;

    // Records each message the loop offers; with swallowKeys set, returning true claims
    // WM_KEYDOWN.
    bool PreTranslateMessage(MSG& msg) override {
        preTranslated.push_back(msg.message);
        return swallowKeys && msg.message == WM_KEYDOWN;
    }

protected:
    BOOL OnInitDialog() override {
        // The label is bound by handle and the button by dialog item ID; both happen before onInit
        // so its callbacks see bound objects.
        label.SubclassWindow(GetDlgItem(kLabelId));
        button.SubclassDlgItem(kButtonId, m_hWnd);
        if (onInit) onInit(*this);
        return TRUE;
    }
    // Receives only the WM_NOTIFY codes the controls' objects leave unanswered; it records the
    // code and sets 99 as the dialog's reply.
    bool OnMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR& result) override {
        if (message == WM_NOTIFY) {
            unhandledNotifies.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
            SetMessageResult(99);
            result = TRUE;
            return true;
        }
        return false;
    }
    void OnFinalMessage() override { ++finals; }
};

TEST(Dialog, ModalDialogEndedByItsOwnOneShotTimer) {
    CTestDialog dialog;
    HWND seen = nullptr;
    dialog.onInit = [&](CTestDialog& d) {
        EXPECT_EQ(fw::CDialogBase::FromHandle(d.m_hWnd), &d);
        // Timer 5 fires once after 20 ms and ends the modal loop from inside its own callback;
        // DoModal then returns the 1234 passed to EndDialog.
        d.SetOneShotTimer(5, 20, [&d, &seen] {
            seen = d.m_hWnd;
            d.EndDialog(1234);
        });
    };
    EXPECT_EQ(dialog.DoModal(), 1234);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.finals, 1);
    // Once the window is gone, a lookup by its old handle no longer finds the object.
    EXPECT_EQ(fw::CDialogBase::FromHandle(seen), nullptr);
    EXPECT_FALSE(dialog.label.m_hWnd);  // the controls' objects were unbound with their windows
}

TEST(Dialog, ControlsAnswerTheirOwnNotifications) {
    CTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    HWND label = dialog.GetDlgItem(kLabelId);
    HWND button = dialog.GetDlgItem(kButtonId);

    HDC dc = ::GetDC(dialog.m_hWnd);
    // A colour request is answered directly with the control's brush.
    EXPECT_EQ(::SendMessageW(dialog.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(label)),
              reinterpret_cast<LRESULT>(dialog.label.brush));
    ::ReleaseDC(dialog.m_hWnd, dc);

    // Custom draw: the control's answer goes through DWLP_MSGRESULT to the sender.
    NMCUSTOMDRAW draw{};
    draw.hdr = NMHDR{label, static_cast<UINT_PTR>(kLabelId), static_cast<UINT>(NM_CUSTOMDRAW)};
    draw.dwDrawStage = CDDS_PREPAINT;
    EXPECT_EQ(::SendMessageW(dialog.m_hWnd, WM_NOTIFY, kLabelId, reinterpret_cast<LPARAM>(&draw)),
              CDRF_NOTIFYITEMDRAW);
    EXPECT_TRUE(dialog.unhandledNotifies.empty());

    // A code the control leaves alone reaches the dialog.
    NMHDR click{label, static_cast<UINT_PTR>(kLabelId), static_cast<UINT>(NM_CLICK)};
    ::SendMessageW(dialog.m_hWnd, WM_NOTIFY, kLabelId, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(dialog.unhandledNotifies, std::vector<UINT>{static_cast<UINT>(NM_CLICK)});
    // Two codes: NM_CUSTOMDRAW, which the label answered, and NM_CLICK, which it passed on.
    EXPECT_EQ(dialog.label.notifyCodes.size(), 2u);

    // The owner-drawn button of the template draws itself.
    ::ShowWindow(dialog.m_hWnd, SW_SHOWNA);
    ::InvalidateRect(button, nullptr, TRUE);
    ::UpdateWindow(button);
    // At least one draw, since painting may happen more than once.
    EXPECT_GE(dialog.button.draws, 1);
    EXPECT_TRUE(::GetWindowLongPtrW(button, GWL_STYLE) & BS_OWNERDRAW);
    // The dialog was made by Create, and EndDialog destroys it at once: m_hWnd is null right
    // after.
    dialog.EndDialog(0);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Dialog, ModelessDialogTakesPartInPreTranslation) {
    CTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.swallowKeys = true;
    HWND button = dialog.GetDlgItem(kButtonId);
    ::PostMessageW(button, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageW(button, WM_USER + 3, 0, 0);
    ::PostQuitMessage(0);
    // The two posts and WM_QUIT are queued before Run, so Run offers both to the dialog as the
    // button's ancestor and then returns.
    fw::CWinApp app;
    app.Run();
    EXPECT_NE(std::find(dialog.preTranslated.begin(), dialog.preTranslated.end(), WM_KEYDOWN),
              dialog.preTranslated.end());
    EXPECT_NE(std::find(dialog.preTranslated.begin(), dialog.preTranslated.end(), WM_USER + 3),
              dialog.preTranslated.end());

    // Timers of a dialog die with it.
    int late = 0;
    // Timer 9 would fire every 10 ms, but EndDialog destroys the dialog straight after it is set.
    dialog.SetTimer(9, 10, [&] { ++late; });
    dialog.EndDialog(0);
    int witness = 0;
    // A separate window with a 60 ms timer acts as a clock: by its first tick the dialog's 10 ms
    // timer would have fired several times had it survived.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ::SetTimer(other, 1, 60, nullptr);
    // The predicate removes only the clock window's WM_TIMER and stops at the first one, so
    // witness ends at 1.
    fwtest::PumpUntil([&] {
        MSG msg;
        if (::PeekMessageW(&msg, other, WM_TIMER, WM_TIMER, PM_REMOVE)) ++witness;
        return witness > 0;
    });
    ::DestroyWindow(other);
    EXPECT_EQ(witness, 1);
    EXPECT_EQ(late, 0);
}

}  // namespace
