// The toolkit gallery: every piece of the toolkit in its states, one view at a time, each saved
// as a screenshot "<view><suffix>.png" in the screenshots folder.
//   kv_gallery [--suffix -144dpi] [--images <folder holding Images\>] [--view <name>]
// Without an images folder (and none beside the program) it draws stand-in images of its own.
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/KVOptions.h"
#include "framework/Dpi.h"
#include "tests/support/Png.h"
#include "tests/support/UiHarness.h"
#include "uikit/Animation.h"
#include "uikit/GlassButton.h"
#include "uikit/ImageButton.h"
#include "uikit/LinkField.h"
#include "uikit/ThemeGroup.h"
#include "uikit/ThemeLabel.h"
#include "uikit/ThemeResources.h"
#include "uikit/VMDialogBase.h"
#include "uikit/XMessageBox.h"
#include "win/Profile.h"

using namespace Gdiplus;
namespace ui = kvtest::ui;

namespace {

// Added to every screenshot name in Save. It is set by --suffix and is empty by default, so
// without it each file is just "<view>.png".
std::wstring g_suffix;
// Set by --view. While it is empty, Wanted admits every view; otherwise Wanted admits only the
// view whose name matches it exactly.
std::wstring g_onlyView;
// Counts screenshots that could not be saved. Any count above zero makes wmain return 1.
int g_failures = 0;

// Scales a length given in 96-DPI pixels through fw::ScaleDpi. Every size and position in the
// views passes through it, directly or through R.
int S(int pixels) { return fw::ScaleDpi(pixels); }

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gets the executable's full path; the returned length keeps the terminating zero out of the
// string. If the path held no backslash, substr(0, npos) would return the whole path unchanged.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// --- Stand-in images, drawn at 1x and 2x like the build's renderings -------------------------

void SaveDrawing(const std::wstring& path, int width, int height, const std::function<void(Graphics&, float)>& draw) {
    for (int scale : {1, 2}) {
        Bitmap bitmap(width * scale, height * scale, PixelFormat32bppARGB);
        {
            // The Graphics lives in its own scope, so it is destroyed and its drawing is in the
            // bitmap before SavePng reads it.
            Graphics graphics(&bitmap);
            graphics.SetSmoothingMode(SmoothingModeAntiAlias);
            // Clearing to alpha 0 keeps every pixel the drawing does not touch transparent in the
            // PNG.
            graphics.Clear(Color(0, 0, 0, 0));
            draw(graphics, static_cast<float>(scale));
        }
        // The 1x drawing goes to the given path and the 2x one to DoubleSizeName's name. For
        // example, a 180x48 button is also saved at 360x96, with every coordinate multiplied by s.
        std::wstring target = scale == 1 ? path : DoubleSizeName(path);
        kvtest::SavePng(bitmap, target);
    }
}

// Fills a rounded rectangle inset one unit from the 180x48 image with a vertical gradient from top
// to bottom. A 60-alpha white band over the upper 18 units, rounded only at its top corners, adds
// a highlight.
void DrawButtonImage(Graphics& g, float s, ARGB top, ARGB bottom) {
    RectF rect(1 * s, 1 * s, 178 * s, 46 * s);
    LinearGradientBrush fill(rect, Color(top), Color(bottom), LinearGradientModeVertical);
    FillRoundRect(&g, rect, 16 * s, &fill, kCornersAll);
    SolidBrush shine(Color(60, 255, 255, 255));
    FillRoundRect(&g, RectF(3 * s, 3 * s, 174 * s, 18 * s), 12 * s, &shine, kCornersTop);
}

// Draws, at 1x and 2x, every image the views load by name: both Start Scan faces, the logo, the
// check mark and eight animation frames. They go under "<temp>\kv-gallery-images\Images\". It
// returns the folder above Images\, which wmain then makes the current directory.
std::wstring MakeStandInImages() {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"kv-gallery-images";
    const std::wstring images = root + L"\\Images\\";
    SaveDrawing(images + L"StartScanButton.png", 180, 48, [](Graphics& g, float s) {
        DrawButtonImage(g, s, 0xFF4CAF50, 0xFF1B6E20);
    });
    SaveDrawing(images + L"StartScanButtonMouseOver.png", 180, 48, [](Graphics& g, float s) {
        DrawButtonImage(g, s, 0xFF66CC6A, 0xFF2E8B32);
    });
    SaveDrawing(images + L"Logo.png", 32, 32, [](Graphics& g, float s) {
        SolidBrush white(Color(0xFFFFFFFF)), blue(Color(0xFF2F6DB5));
        g.FillEllipse(&white, 1 * s, 1 * s, 30 * s, 30 * s);
        g.FillEllipse(&blue, 4 * s, 4 * s, 24 * s, 24 * s);
        Pen pen(Color(0xFFFFFFFF), 3 * s);
        g.DrawLine(&pen, 12 * s, 9 * s, 12 * s, 23 * s);
        g.DrawLine(&pen, 21 * s, 9 * s, 13 * s, 16 * s);
        g.DrawLine(&pen, 13 * s, 16 * s, 21 * s, 23 * s);
    });
    SaveDrawing(images + L"ok.png", 24, 24, [](Graphics& g, float s) {
        Pen pen(Color(0xFFFFFFFF), 3 * s);
        pen.SetStartCap(LineCapRound);
        pen.SetEndCap(LineCapRound);
        g.DrawLine(&pen, 5 * s, 12 * s, 10 * s, 17 * s);
        g.DrawLine(&pen, 10 * s, 17 * s, 19 * s, 7 * s);
    });
    // The frames are named anim0001 to anim0008, the same names ShowAnimation loads.
    for (int frame = 1; frame <= 8; ++frame) {
        wchar_t name[64];
        swprintf(name, 64, L"animation\\anim%04d.png", frame);
        SaveDrawing(images + name, 64, 64, [frame](Graphics& g, float s) {
            SolidBrush back(Color(0xFF254274));
            g.FillRectangle(&back, 0.0f, 0.0f, 64 * s, 64 * s);
            for (int dot = 0; dot < 8; ++dot) {
                // Places eight dots 45 degrees apart, starting at the top (-90 degrees). Because
                // screen y grows downward, dot 2 at 0 degrees sits to the right and the dots run
                // clockwise.
                const double angle = (dot * 45.0 - 90.0) * 3.14159265 / 180.0;
                // The dot at index frame-1 has age 0 and full alpha; each dot behind it loses 28.
                // In frame 3, dot 2 has alpha 255, dot 1 has 227, and dot 3, at age (3-1-3+8)%8 =
                // 7, has 59. Adding 8 keeps the left operand of % from going negative.
                const int age = (frame - 1 - dot + 8) % 8;
                SolidBrush brush(Color(static_cast<BYTE>(255 - age * 28), 255, 255, 255));
                // Each dot is centred on a circle of radius 20 around (32,32) in 1x units and
                // drawn 10 units wide, so the dots stay inside the 64-unit frame.
                const float x = static_cast<float>(32 + 20 * std::cos(angle)), y = static_cast<float>(32 + 20 * std::sin(angle));
                g.FillEllipse(&brush, (x - 5) * s, (y - 5) * s, 10 * s, 10 * s);
            }
        });
    }
    return root;
}

// --- Views -------------------------------------------------------------------------------------

// A plain window of the page background that reflects its children's notifications.
class CViewWindow : public fw::CWindow {
public:
    // Registers the window class and then creates a visible popup at (30,30) with a scaled size;
    // it returns false if either step fails. WS_CLIPCHILDREN keeps the background fill from
    // painting over child controls.
    bool Create(int width, int height) {
        WNDCLASSEXW wc{};
        wc.lpszClassName = L"KvGalleryView";
        if (!RegisterWindowClass(wc)) return false;
        return CreateEx({.className = wc.lpszClassName,
                         .title = L"Gallery",
                         .style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                         .rect = fw::RectAt(30, 30, S(width), S(height))});
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Paints the whole client area with the theme's page brush. Returning 1 tells Windows the
        // background is already erased.
        if (message == WM_ERASEBKGND) {
            RECT client;
            ::GetClientRect(m_hWnd, &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, Theme().m_hPageBackgroundBrush);
            return 1;
        }
        // Static and button children that ask for colours get a transparent text background and
        // the page brush, so they sit on the view's own background.
        if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
            ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(Theme().m_hPageBackgroundBrush);
        }
        return DefaultProc(message, wParam, lParam);
    }
};

// The right and bottom edges are scaled from x+w and y+h rather than from the width and height.
// Two rectangles that share an edge in 96-DPI units therefore still share it after scaling.
RECT R(int x, int y, int w, int h) { return RECT{S(x), S(y), S(x + w), S(y + h)}; }

// Returns true for every view when no --view was given.
bool Wanted(const std::wstring& name) { return g_onlyView.empty() || g_onlyView == name; }

void Save(HWND hwnd, const std::wstring& name) {
    // Runs pending messages first, so painting and any hover state set just before are handled
    // before the capture. On failure the view is counted and named on stderr; on success its path
    // goes to stdout.
    ui::PumpPending();
    std::wstring path = ui::SaveScreenshot(hwnd, name + g_suffix);
    if (path.empty()) {
        ++g_failures;
        fwprintf(stderr, L"gallery: could not save %ls\n", name.c_str());
    } else {
        wprintf(L"%ls\n", path.c_str());
    }
}

// Shows five theme labels in one view: the default, a 14-point bold coloured heading, a bordered
// label, one with an alpha-0 background and green text, and one whose text is longer than its
// width.
void ShowLabels() {
    CViewWindow view;
    view.Create(360, 170);
    CThemeLabel plain, heading, bordered, transparent, trimmed;
    plain.Create(L"A theme label in the system message font.", R(12, 12, 330, 20), view.m_hWnd, 1);
    heading.Create(L"Heading, 14 points bold", R(12, 36, 330, 30), view.m_hWnd, 2);
    heading.SetFont(14, true);
    heading.SetTextColor(Color(0xFF48618C));
    bordered.Create(L"Label with a 2-pixel rounded border", R(12, 74, 330, 28), view.m_hWnd, 3);
    bordered.SetBorderWidth(2.0f);
    bordered.SetBorderColor(Color(0xFF112C51));
    transparent.Create(L"No background (alpha 0): text only", R(12, 108, 330, 20), view.m_hWnd, 4);
    transparent.SetBackgroundColor(Color(0, 0, 0, 0));
    transparent.SetTextColor(Color(0xFF008000));
    // This label is 250 units wide, narrower than the 330 of the others.
    trimmed.Create(L"A label too long for its width ends with an ellipsis instead of being cut off", R(12, 136, 250, 20),
                   view.m_hWnd, 5);
    Save(view.m_hWnd, L"gallery-labels");
}

void ShowGroups() {
    CViewWindow view;
    view.Create(420, 170);
    CThemeGroup settings, schedule;
    settings.Create(L"Settings", R(12, 12, 190, 140), view.m_hWnd, 1);
    schedule.Create(L"A group whose caption is long", R(214, 12, 190, 140), view.m_hWnd, 2);
    CThemeLabel inside;
    // The label is a child of the view, not of the group; only its rectangle places it inside the
    // first group's area.
    inside.Create(L"Controls go inside the group.", R(26, 44, 170, 20), view.m_hWnd, 3);
    Save(view.m_hWnd, L"gallery-groups");
}

// Pressed and hovered states are forced rather than clicked: BM_SETSTATE holds one button down,
// and the mouse is moved over another just before the capture.
void ShowGlassButtons() {
    CViewWindow view;
    view.Create(520, 200);
    CGlassButton normal, hover, pressed, disabled, imaged, small, tall;
    const COLORREF blue = RGB(0x11, 0x2C, 0x51), green = RGB(0x1B, 0x8E, 0x3A);
    normal.Create(L"Normal", WS_VISIBLE, R(12, 12, 110, 40), view.m_hWnd, 1);
    hover.Create(L"Hovered", WS_VISIBLE, R(134, 12, 110, 40), view.m_hWnd, 2);
    pressed.Create(L"Pressed", WS_VISIBLE, R(256, 12, 110, 40), view.m_hWnd, 3);
    disabled.Create(L"Disabled", WS_VISIBLE | WS_DISABLED, R(378, 12, 110, 40), view.m_hWnd, 4);
    imaged.Create(L"Fix Now", WS_VISIBLE, R(12, 70, 160, 50), view.m_hWnd, 5);
    small.Create(L"OK", WS_VISIBLE, R(190, 74, 60, 26), view.m_hWnd, 6);
    tall.Create(L"Large glass button", WS_VISIBLE, R(270, 70, 218, 100), view.m_hWnd, 7);
    // The four state buttons and the small OK share the dark blue. Fix Now is green and the tall
    // button has a third colour.
    for (CGlassButton* b : {&normal, &hover, &pressed, &disabled, &small}) b->SetColor(blue);
    imaged.SetColor(green);
    tall.SetColor(RGB(0x48, 0x61, 0x8C));
    // The path is relative, so it resolves against the current directory, which wmain sets to the
    // images root.
    imaged.SetImage(L"Images\\ok.png");
    ::SendMessageW(pressed.m_hWnd, BM_SETSTATE, TRUE, 0);
    // The pointer is put at the centre of the hovered button's client area. This is the last step
    // before Save, so the button is still hovered in the capture.
    RECT rect = ui::ClientRectOf(hover.m_hWnd);
    ui::MoveMouse(hover.m_hWnd, POINT{rect.right / 2, rect.bottom / 2});
    Save(view.m_hWnd, L"gallery-glass-buttons");
}

// Both buttons load the same normal and mouse-over images. Only the second is hovered, so the
// screenshot shows both faces side by side.
void ShowImageButtons() {
    CViewWindow view;
    view.Create(420, 80);
    CImageButton normal(L".\\Images\\StartScanButton.png", L".\\Images\\StartScanButtonMouseOver.png");
    CImageButton hover(L".\\Images\\StartScanButton.png", L".\\Images\\StartScanButtonMouseOver.png");
    normal.Create(L"Start Scan", WS_VISIBLE, R(12, 14, 180, 48), view.m_hWnd, 1);
    hover.Create(L"Start Scan", WS_VISIBLE, R(216, 14, 180, 48), view.m_hWnd, 2);
    RECT rect = ui::ClientRectOf(hover.m_hWnd);
    ui::MoveMouse(hover.m_hWnd, POINT{rect.right / 2, rect.bottom / 2});
    Save(view.m_hWnd, L"gallery-image-buttons");
}

void ShowLinkField() {
    CViewWindow view;
    view.Create(360, 110);
    CLinkField field;
    field.Create(view.m_hWnd);
    // The text holds three <A id=n> links. The width of 300 is set first with a throwaway height
    // of 10. The field's required height is asked for only after that, and applied without moving
    // the field.
    field.SetText(L"Kavendor keeps your file associations working. Read the <A id=1>online help</A> or "
                  L"visit <A id=2>the support site</A> for answers, and <A id=3>check for updates</A> now and then.");
    ::SetWindowPos(field.m_hWnd, nullptr, S(12), S(12), S(300), S(10), SWP_NOZORDER);
    ::SetWindowPos(field.m_hWnd, nullptr, 0, 0, S(300), field.GetRequiredHeight(), SWP_NOZORDER | SWP_NOMOVE);
    Save(view.m_hWnd, L"gallery-link-field");
}

// Loads the eight frames by name through LoadSkinImage and steps them every 100 ms. The caption
// shows how many frames the animation holds.
void ShowAnimation() {
    CViewWindow view;
    view.Create(220, 100);
    CAnimation animation;
    for (int frame = 1; frame <= 8; ++frame) {
        wchar_t name[64];
        swprintf(name, 64, L"Images\\animation\\anim%04d.png", frame);
        animation.AddFrame(LoadSkinImage(name));
    }
    animation.SetInterval(100);
    animation.Create(R(12, 12, 64, 64), view.m_hWnd, 1);
    CThemeLabel caption;
    caption.Create(std::to_wstring(animation.FrameCount()) + L" frames", R(90, 36, 120, 20), view.m_hWnd, 2);
    // Pumps messages for up to 5000 ms until the animation reaches frame index 3, so the capture
    // shows it running rather than at its first frame.
    ui::PumpUntil([&] { return animation.CurrentIndex() >= 3; }, 5000);
    Save(view.m_hWnd, L"gallery-animation");
}

// Adds nothing to CVMDialogBase; it only constructs it with 201 and no parent.
class CGalleryDialog : public CVMDialogBase {
public:
    CGalleryDialog() : CVMDialogBase(201, nullptr) {}
};

// RunWithDriver runs the modal dialog and hands its thread to the driver. The driver finds the
// window by title, hovers over the centre of CloseButtonRect, saves the screenshot, then posts
// WM_CLOSE to end DoModal.
void ShowDialog() {
    CGalleryDialog dialog;
    ui::RunWithDriver<INT_PTR>([&] { return dialog.DoModal(); },
                               [&](DWORD thread) {
                                   HWND box = ui::WaitForThreadWindow(thread, L"Dialog of the program's look");
                                   if (!box) return;
                                   RECT close = dialog.CloseButtonRect();
                                   ui::MoveMouse(box, POINT{(close.left + close.right) / 2, (close.top + close.bottom) / 2});
                                   Save(box, L"gallery-dialog");
                                   ::PostMessageW(box, WM_CLOSE, 0, 0);
                               });
}

// Each box is owned by a fresh 600x420 view. The driver finds the box as a "#32770" window of the
// box's thread.
void ShowMessageBox(const std::wstring& name, const wchar_t* text, UINT style, const XMessageBoxParams& params,
                    const std::function<bool(HWND)>& ready = {}) {
    // Owned by a window, as the main frame owns its questions.
    CViewWindow owner;
    owner.Create(600, 420);
    ui::RunWithDriver<int>([&] { return XMessageBox(owner.m_hWnd, text, L"Kavendor", style, &params); },
                           [&](DWORD thread) {
                               HWND box = ui::WaitForThreadWindow(thread, L"", L"#32770");
                               if (!box) return;
                               // Holds the capture for up to 5000 ms until the box reaches a
                               // state. The countdown box, for example, waits until control 23's
                               // text contains " = ".
                               if (ready) ui::WaitUntil([&] { return ready(box); }, 5000);
                               Save(box, name);
                               // Pressing the first button ends every kind of box shown here.
                               for (int id : {23, IDYES, IDOK})
                                   if (HWND button = ui::FindChild(box, id)) {
                                       ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                                      reinterpret_cast<LPARAM>(button));
                                       break;
                                   }
                           });
}

// wmain calls this for every run, so each box is filtered through Wanted here. The shared
// parameters give custom buttons 1132 and right-justified buttons, and set stringsInstance to this
// executable's module. The text is then passed as resource id 1133 rather than as a string.
void ShowMessageBoxes() {
    XMessageBoxParams exit;
    exit.customButtonsId = 1132;
    exit.layoutOptions = XMB_RIGHT_JUSTIFY_BUTTONS;
    exit.stringsInstance = ::GetModuleHandleW(nullptr);
    if (Wanted(L"gallery-messagebox-exit"))
        ShowMessageBox(L"gallery-messagebox-exit", MAKEINTRESOURCEW(1133), 0x01000024, exit);
    if (Wanted(L"gallery-messagebox-countdown")) {
        // The countdown box is the exit box with a 9-second timeout added.
        XMessageBoxParams countdown = exit;
        countdown.timeoutSeconds = 9;
        ShowMessageBox(L"gallery-messagebox-countdown", MAKEINTRESOURCEW(1133), 0x01000024, countdown,
                       [](HWND box) { return ui::GetText(ui::FindChild(box, 23)).find(L" = ") != std::wstring::npos; });
    }
    if (Wanted(L"gallery-messagebox-yesno")) {
        XMessageBoxParams yesNo;
        yesNo.stringsInstance = ::GetModuleHandleW(nullptr);
        ShowMessageBox(L"gallery-messagebox-yesno", L"Remove the selected extension from the ignore list?",
                       MB_YESNO | MB_ICONQUESTION, yesNo);
    }
    if (Wanted(L"gallery-messagebox-long")) {
        // An opening sentence plus six copies of a paragraph. Each copy holds a path with no
        // spaces, longer than a line.
        std::wstring text = L"A long message wraps inside a box that stays on the screen. ";
        for (int i = 0; i < 6; ++i)
            text += L"Every line of it is laid out with word breaks, and a word longer than the line, such as "
                    L"C:\\Users\\Someone\\AppData\\Local\\Programs\\SomeVendor\\SomeProduct\\bin\\program.exe, "
                    L"is broken too. ";
        // The long box copies the exit parameters, adds an empty report callback, and sets
        // disabledSeconds to 3.
        XMessageBoxParams report = exit;
        report.reportCallback = [](const wchar_t*, DWORD_PTR) {};
        report.disabledSeconds = 3;
        ShowMessageBox(L"gallery-messagebox-long", text.c_str(), 0x01000024, report);
    }
}

void ShowOptions() {
    wchar_t key[64];
    // The profile lives under a key named after this process's id, so the options dialog never
    // reads or writes real settings. Afterwards the whole KavendorGallery tree is deleted,
    // including keys left by other runs.
    swprintf(key, 64, L"Software\\KavendorGallery\\%lu", ::GetCurrentProcessId());
    store::CProfile profile(HKEY_CURRENT_USER, key);
    AppEnvironment env;
    env.profile = &profile;
    CKVOptions dialog(env);
    // Once the screenshot is saved, the driver posts IDCANCEL to end DoModal, so nothing the
    // dialog holds is applied.
    ui::RunWithDriver<INT_PTR>([&] { return dialog.DoModal(); },
                               [&](DWORD thread) {
                                   HWND box = ui::WaitForThreadWindow(thread, L"Kavendor Options");
                                   if (!box) return;
                                   Save(box, L"gallery-options");
                                   ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
                               });
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KavendorGallery");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring imagesRoot;
    // Reads only flag and value pairs: the loop runs while a value follows, so a final flag with
    // no value is ignored. An unknown flag skips one argument only.
    for (int i = 1; i + 1 < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--suffix") g_suffix = argv[++i];
        else if (arg == L"--images") imagesRoot = argv[++i];
        else if (arg == L"--view") g_onlyView = argv[++i];
    }
    // The common controls are registered before any view creates its children.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    CThemeResources theme;
    // The images root is chosen in order: --images first, then the program's folder if it holds
    // Images\Logo.png. Otherwise a set is drawn into the temp folder.
    if (imagesRoot.empty() && Exists(ProgramFolder() + L"\\Images\\Logo.png")) imagesRoot = ProgramFolder();
    if (imagesRoot.empty()) imagesRoot = MakeStandInImages();
    // Images are found relative to the current folder, as in the program, and beside "the program".
    ::SetCurrentDirectoryW(imagesRoot.c_str());
    SetSkinImageFolder(imagesRoot);
    wprintf(L"gallery: %d DPI, images from %ls\n", fw::SystemDpi(), imagesRoot.c_str());

    const std::vector<std::pair<std::wstring, void (*)()>> views = {
        {L"gallery-labels", ShowLabels},          {L"gallery-groups", ShowGroups},
        {L"gallery-glass-buttons", ShowGlassButtons}, {L"gallery-image-buttons", ShowImageButtons},
        {L"gallery-link-field", ShowLinkField},   {L"gallery-animation", ShowAnimation},
        {L"gallery-dialog", ShowDialog},          {L"gallery-options", ShowOptions},
    };
    // The listed views run in this order, each only if Wanted.
    for (const auto& [name, show] : views)
        if (Wanted(name)) show();
    // The message boxes always come last; ShowMessageBoxes filters them one by one.
    ShowMessageBoxes();
    // Returns 0 only when every screenshot was saved.
    return g_failures == 0 ? 0 : 1;
}
