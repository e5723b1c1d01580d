/*
 * Implements an extended message box built without a dialog resource. XMessageBox first returns a
 * remembered answer from the registry when one carrying a do-not flag was stored; otherwise it
 * resolves the text and caption and runs a CXDialogTemplate. Run copies the parameters, Build
 * picks the captions, buttons and icon, and Layout measures with the message font and sets pixel
 * rectangles. Then an empty in-memory template is created modeless while the owner chain is
 * disabled, and a private message loop runs until Press sets m_bDone. The dialog procedure creates
 * the controls on WM_INITDIALOG and handles the timers, Ctrl+C, colours and the owner-drawn icon.
 */
#include "uikit/XMessageBox.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/Gdi.h"
#include "framework/ResourceString.h"
#include "win/RegKey.h"
#include "win/Result.h"

namespace {

// One caption: its string resource id, and the text used when that resource is missing or empty.
struct StandardCaption {
    UINT id;
    const wchar_t* builtIn;
};
// In the order of the caption table: index 3 is the check box, 12 the Report button.
const StandardCaption kStandardCaptions[kXmbCaptionCount] = {
    {26001, L"&Abort"},       {26002, L"Cancel"},      {26003, L"&Continue"},   {26004, L"Don't ask me again"},
    {26019, L"Don't tell me again"}, {26005, L"Don't show again"}, {26006, L"&Help"}, {26007, L"&Ignore"},
    {26008, L"I&gnore All"},  {26009, L"&No"},         {26010, L"N&o to All"},  {26011, L"OK"},
    {26012, L"Re&port"},      {26013, L"&Retry"},      {26014, L"&Skip"},       {26015, L"S&kip All"},
    {26016, L"&Try Again"},   {26017, L"&Yes"},        {26018, L"Y&es to All"},
};
// Indexes into kStandardCaptions and m_captions; they must match the table's order.
constexpr int kCaptionDontAsk = 3;
constexpr int kCaptionNo = 9;
constexpr int kCaptionOk = 11;
constexpr int kCaptionReport = 12;
constexpr int kCaptionYes = 17;
constexpr UINT kErrorCaptionId = 26020;
// Message and caption texts longer than this are cut to this length by TextOf.
constexpr size_t kMaxText = 65535;
// Both timers tick once a second; the ids tell WM_TIMER which countdown is due.
constexpr UINT_PTR kCountdownTimer = 1;
constexpr UINT_PTR kDisableTimer = 2;
const wchar_t kDashes[] = L"---------------------------";

// As with MAKEINTRESOURCE, a pointer value up to 0xFFFF is taken as a string resource id, not as
// text.
bool IsResourceId(const wchar_t* text) { return text && reinterpret_cast<ULONG_PTR>(text) <= 0xFFFF; }

// A null text gives an empty string; an id loads from the strings module.
std::wstring TextOf(const wchar_t* text, HINSTANCE strings) {
    if (!text) return {};
    std::wstring value = IsResourceId(text)
                             ? fw::LoadResString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), strings)
                             : std::wstring(text);
    if (value.size() > kMaxText) value.resize(kMaxText);
    return value;
}

// Reads at most limit characters, so a fixed-size field need not end in a terminator; text must
// not be null.
std::wstring Bounded(const wchar_t* text, size_t limit) { return std::wstring(text, wcsnlen(text, limit)); }

// Removes mnemonic markers so width measurement and the clipboard text match what is shown.
std::wstring WithoutAmpersands(std::wstring text) {
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    return text;
}

// A result equal to the buffer size means the path was cut, so the buffer doubles (260, 520, and
// so on) until it fits; past 32768 characters, or on failure, the name is empty. Only the part
// after the last slash is returned.
std::wstring ProgramFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? path : path.substr(slash + 1);
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// The registry value name joins the key and the number: key "Save" with number 2 gives "Save2".
std::wstring AnswerValueName(const wchar_t* answerKey, int answerNumber) {
    return Bounded(answerKey, kXmbTextLength) + std::to_wstring(answerNumber);
}

// One control of the box, in pixels.
struct CXDialogItem {
    virtual ~CXDialogItem() = default;
    DWORD style = 0;
    RECT rect{};
    int id = 0;
    // Push buttons and the check box keep this class; the message and icon items set their own.
    const wchar_t* className = L"BUTTON";
    std::wstring text;
};

// The box: its layout, its controls and the state of the running box.
class CXDialogTemplate {
public:
    virtual ~CXDialogTemplate() {
        if (m_hIcon && m_bOwnIcon) ::DestroyIcon(m_hIcon);
    }
    int Run(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style,
            const XMessageBoxParams& params);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Build(UINT style);
    void Layout();
    void CreateControls();
    void StopCountdown();
    void Press(int id, bool byTimeout);
    void CopyToClipboard();
    HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }
    // -1 is the marker for no colour, both here and for m_clrText.
    bool HasBackground() const { return m_clrBackground != static_cast<COLORREF>(-1); }

    XMessageBoxParams m_params;
    std::wstring m_strText;
    std::wstring m_strCaption;
    std::wstring m_captions[kXmbCaptionCount];
    // After Layout the order is icon (if any), message, buttons, then check box; CreateControls
    // creates them in this order.
    std::vector<CXDialogItem> m_items;
    // Push button ids in row order; the front one is the default button and the one the countdown
    // presses.
    std::vector<int> m_buttonIds;
    bool m_bCheckBox = false;
    bool m_bModern = false;
    bool m_bEditMessage = false;  // a message too long for the screen scrolls in a read-only edit
    HICON m_hIcon = nullptr;
    bool m_bOwnIcon = false;
    fw::UniqueFont m_font;
    fw::UniqueBrush m_brBackground;
    COLORREF m_clrBackground = static_cast<COLORREF>(-1);
    COLORREF m_clrText = static_cast<COLORREF>(-1);
    SIZE m_client{};
    // The boundary WM_ERASEBKGND uses between the coloured upper part and the button-face lower
    // part.
    int m_nMessageBottom = 0;
    HWND m_hWnd = nullptr;
    int m_nDefaultId = 0;
    std::wstring m_strDefaultCaption;
    int m_nCountdown = 0;
    int m_nDisabled = 0;
    int m_nResult = 0;
    bool m_bDone = false;
};

void CXDialogTemplate::Build(UINT style) {
    HINSTANCE strings = m_params.stringsInstance;
    // Each standard caption comes from its resource if present, else from the built-in text.
    for (int i = 0; i < kXmbCaptionCount; ++i) {
        std::wstring loaded = fw::LoadResString(kStandardCaptions[i].id, strings);
        m_captions[i] = loaded.empty() ? kStandardCaptions[i].builtIn : loaded;
    }
    std::wstring report =
        m_params.reportCaptionId ? fw::LoadResString(static_cast<UINT>(m_params.reportCaptionId), strings) : L"";
    // The report caption comes from its resource id first, then from the given text; when either
    // is present it overrides the standard one and is also kept when custom captions are applied.
    if (report.empty()) report = Bounded(m_params.reportCaption, kXmbTextLength);
    const bool reportGiven = !report.empty();
    if (reportGiven) m_captions[kCaptionReport] = report;
    if (m_params.useCustomCaptions) {
        for (int i = 0; i < kXmbCaptionCount; ++i) {
            if (i == kCaptionReport && reportGiven) continue;
            std::wstring custom = Bounded(m_params.customCaptions[i], kXmbTextLength);
            if (!custom.empty()) m_captions[i] = custom;
        }
    }

    // Buttons: the custom captions (at most four), else Yes and No, else OK.
    std::wstring custom =
        m_params.customButtonsId ? fw::LoadResString(static_cast<UINT>(m_params.customButtonsId), strings) : L"";
    if (custom.empty()) custom = Bounded(m_params.customButtons, kXmbTextLength);
    std::vector<std::pair<int, std::wstring>> buttons;
    if (!custom.empty()) {
        size_t start = 0;
        // Custom buttons are split at newlines, skipping empty parts, with at most four kept; ids
        // count only the kept parts, so "A\n\nB" gives A = XMB_IDCUSTOM1 and B = XMB_IDCUSTOM1 +
        // 1. A trailing newline yields an empty part and then stops the loop.
        while (buttons.size() < 4 && start <= custom.size()) {
            size_t end = custom.find(L'\n', start);
            std::wstring part = custom.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (!part.empty()) buttons.emplace_back(XMB_IDCUSTOM1 + static_cast<int>(buttons.size()), part);
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
    }
    if (buttons.empty()) {
        // Only the low four bits, the button type, are checked; any type except MB_YESNO gets a
        // single OK button.
        if ((style & 0xF) == MB_YESNO) {
            buttons.emplace_back(IDYES, m_captions[kCaptionYes]);
            buttons.emplace_back(IDNO, m_captions[kCaptionNo]);
        } else {
            buttons.emplace_back(IDOK, m_captions[kCaptionOk]);
        }
    }
    // The Report button is added after the others, and only when a callback exists to handle it.
    if (m_params.reportCallback) buttons.emplace_back(XMB_IDREPORT, m_captions[kCaptionReport]);
    for (auto& [id, text] : buttons) {
        CXDialogItem item;
        item.id = id;
        item.text = text;
        // m_items is still empty here, so the first button is the default push button.
        item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (m_items.empty() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        m_buttonIds.push_back(id);
        m_items.push_back(item);
    }
    m_bCheckBox = (style & XMB_DONOTASKAGAIN) != 0;

    // Icon: the given id, else the given name, else the system icon the style names.
    HINSTANCE icons = m_params.iconInstance ? m_params.iconInstance : ::GetModuleHandleW(nullptr);
    // An icon id takes precedence over an icon name; without either, the system icon chosen from
    // the style's icon bits is used.
    if (m_params.iconId) {
        m_hIcon = ::LoadIconW(icons, MAKEINTRESOURCEW(m_params.iconId));
    } else if (m_params.iconName[0]) {
        std::wstring name = Bounded(m_params.iconName, kXmbTextLength);
        m_hIcon = ::LoadIconW(icons, name.c_str());
    } else {
        m_hIcon = ::LoadIconW(nullptr, XMessageBoxSystemIcon(style));
    }
}

void CXDialogTemplate::Layout() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = 500;
    LOGFONTW logFont{};
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        logFont = metrics.lfMessageFont;
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof logFont, &logFont);
    m_font.reset(::CreateFontIndirectW(&logFont));

    fw::CClientDC screen(nullptr);
    fw::CSelectObject selectFont(screen, m_font.get());
    TEXTMETRICW tm{};
    ::GetTextMetricsW(screen, &tm);
    SIZE alphabet{};
    ::GetTextExtentPoint32W(screen, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    // bx is half the average character width, rounded up, and by is the font height, so MulDiv(n,
    // bx, 4) and MulDiv(n, by, 8) turn dialog units into pixels; an average width of 7 gives bx =
    // 4, making the 38-unit minimum button width 38 pixels.
    const int bx = std::max(1, static_cast<int>((alphabet.cx / 26 + 1) / 2));
    const int by = std::max(1, static_cast<int>(tm.tmHeight));
    auto textWidth = [&](const std::wstring& text) {
        RECT r{0, 0, 0, 0};
        ::DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
        return static_cast<int>(r.right - r.left);
    };

    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN), workHeight = work.bottom - work.top;
    const int iconSize = m_hIcon ? ::GetSystemMetrics(SM_CXICON) : 0;

    // Buttons.
    const int countdownExtra = m_params.timeoutSeconds > 0 ? ::MulDiv(13, bx, 4) : 0;
    const int widthExtra = m_bModern ? ::MulDiv(6, bx, 4) : 0;
    // With a font 16 high a button is MulDiv(12, 16, 8) = 24 pixels high, plus 2 in the modern
    // style.
    const int buttonHeight = ::MulDiv(12, by, 8) + (m_bModern ? ::MulDiv(1, by, 8) : 0);
    const int widestButton = screenWidth / 4;  // an over-long caption is cut, not the screen
    std::vector<int> widths;
    int rowWidth = 0;
    for (const CXDialogItem& item : m_items) {
        // Each button is wide enough for its text plus 20 pixels, at least 38 dialog units, plus
        // room for the countdown suffix and the modern padding, and never above a quarter of the
        // screen.
        int w = std::max(textWidth(WithoutAmpersands(item.text)) + 20, ::MulDiv(38, bx, 4)) + countdownExtra + widthExtra;
        w = std::min(w, widestButton);
        widths.push_back(w);
        rowWidth += w;
    }
    // Buttons sit 6 pixels apart, so n buttons add 6 * (n - 1).
    rowWidth += 6 * (static_cast<int>(widths.size()) - 1);
    const int checkHeight = ::MulDiv(10, by, 8);
    const int checkWidth = m_bCheckBox ? std::min(widestButton, std::max(textWidth(m_captions[kCaptionDontAsk]) + 20,
                                                                         ::MulDiv(38, bx, 4)) +
                                                                    widthExtra) +
                                             checkHeight
                                       : 0;

    // Message.
    int limit = (m_params.layoutOptions & XMB_NARROW) ? screenWidth / 3
                : m_bModern                          ? screenWidth / 2 - 10
                                                     : screenWidth / 2 + 80;
    // The text width leaves room for the icon and margins, but is never under 100 pixels.
    limit = std::max(100, limit - iconSize - 16);
    RECT measured{0, 0, limit, 0};
    // Word breaks, and words longer than a line broken too, so nothing runs off the box.
    ::DrawTextW(screen, m_strText.c_str(), static_cast<int>(m_strText.size()), &measured,
                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL);
    int textW = std::min(static_cast<int>(measured.right), limit);
    int textH = measured.bottom;
    const int maxTextHeight = workHeight * 3 / 5;
    // A message taller than 3/5 of the work area becomes a scrolling read-only edit that is cut to
    // that height and widened by a scroll bar.
    if (textH > maxTextHeight) {
        m_bEditMessage = true;
        textH = maxTextHeight;
        textW = limit + ::GetSystemMetrics(SM_CXVSCROLL);
    }
    // More than one line's height means the text wrapped or held line breaks.
    const bool multiLine = measured.bottom > tm.tmHeight + tm.tmExternalLeading + 1;

    RECT message{16, m_bModern ? 32 : 16, 0, 0};
    message.right = message.left + textW + 12;
    message.bottom = message.top + textH + (m_bModern ? 29 : 13);
    int clientWidth = (message.right - message.left) + (m_bModern ? 32 : 16);
    RECT icon{};
    if (m_hIcon) {
        const int at = m_bModern ? 24 : 8;
        icon = RECT{at, at, at + iconSize + 2, at + iconSize + 2};
        ::OffsetRect(&message, (m_bModern ? 24 : 8) + iconSize, 0);
        clientWidth = message.right + (m_bModern ? 24 : 8);
        // In the modern style a multi-line message starts level with the icon's top.
        if (m_bModern && multiLine) ::OffsetRect(&message, 0, icon.top - message.top);
    }

    // Button row and check box.
    const int lowest = std::max(message.bottom, m_hIcon ? icon.bottom : 0);
    // Buttons sit 14 pixels under the message or icon when there is an icon or a background
    // colour, else 5.
    const int rowTop = lowest + ((m_hIcon || HasBackground()) ? 14 : 5);
    clientWidth = std::max(clientWidth, rowWidth + 32);
    if (m_bCheckBox && clientWidth < rowWidth + checkWidth + 18) clientWidth = rowWidth + checkWidth + 34;
    const bool rightAligned = (m_params.layoutOptions & XMB_RIGHT_JUSTIFY_BUTTONS) || m_bModern;
    // The row is right-aligned with a 16-pixel margin in the modern style or on request, otherwise
    // centred.
    int x = rightAligned ? clientWidth - rowWidth - 16 : (clientWidth - rowWidth) / 2;
    const int checkTop = rowTop + (buttonHeight - checkHeight) / 2;
    // The check box sits at x = 17, so the buttons must start after it plus a 6-pixel gap; the
    // client grows by the shortfall.
    if (m_bCheckBox && x < 17 + checkWidth + 6) {
        // Widen so that check box, buttons and the right margin fit side by side.
        clientWidth += 17 + checkWidth + 6 - x;
        x = 17 + checkWidth + 6;
    }
    clientWidth = std::max(clientWidth, x + rowWidth + 16);
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_items[i].rect = RECT{x, rowTop, x + widths[i], rowTop + buttonHeight};
        x += widths[i] + 6;
    }
    int bottom = rowTop + buttonHeight;
    if (m_bCheckBox) {
        CXDialogItem check;
        check.id = XMB_IDCHECKBOX;
        check.text = m_captions[kCaptionDontAsk];
        check.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
        check.rect = RECT{17, checkTop, 17 + checkWidth, checkTop + checkHeight};
        m_items.push_back(check);
        bottom = std::max(bottom, static_cast<int>(check.rect.bottom));
    }
    CXDialogItem messageItem;
    messageItem.id = XMB_IDMESSAGE;
    messageItem.className = m_bEditMessage ? L"EDIT" : L"STATIC";
    messageItem.text = m_strText;
    messageItem.style = m_bEditMessage
                            ? WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL
                            : WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
    messageItem.rect = RECT{message.left, message.top + (m_bModern ? 0 : 0), message.left + textW + 12,
                            message.top + textH + 4};
    // Inserted at the front, before the icon, so the final order puts the icon first, then the
    // message.
    m_items.insert(m_items.begin(), messageItem);
    if (m_hIcon) {
        CXDialogItem iconItem;
        iconItem.id = XMB_IDICON;
        iconItem.className = L"STATIC";
        iconItem.style = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW;
        iconItem.rect = icon;
        m_items.insert(m_items.begin(), iconItem);
    }
    m_nMessageBottom = message.bottom;
    // A 14-pixel margin goes under the lowest control.
    m_client = SIZE{clientWidth, bottom + 14};
}

void CXDialogTemplate::CreateControls() {
    // Buttons first so that the first button created is the default one and the tab order
    // follows the row; the message and icon after them.
    for (const CXDialogItem& item : m_items) {
        // The item id becomes the control id through the HMENU cast, which is how GetDlgItem and
        // WM_COMMAND find it.
        HWND control = ::CreateWindowExW(0, item.className, item.text.c_str(), item.style, item.rect.left, item.rect.top,
                                         item.rect.right - item.rect.left, item.rect.bottom - item.rect.top, m_hWnd,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
        if (control) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), FALSE);
    }
}

void CXDialogTemplate::StopCountdown() {
    // KillTimer fails when no countdown runs (never started, already stopped or already fired), so
    // the caption is restored only once.
    if (m_nDefaultId == 0 || !::KillTimer(m_hWnd, kCountdownTimer)) return;
    ::SetWindowTextW(Item(m_nDefaultId), m_strDefaultCaption.c_str());
}

void CXDialogTemplate::Press(int id, bool byTimeout) {
    int result = id;
    const bool checked = m_bCheckBox && ::IsDlgButtonChecked(m_hWnd, XMB_IDCHECKBOX) == BST_CHECKED;
    // The result is the button id with the check box and timeout flags ORed in.
    if (checked) result |= static_cast<int>(XMB_DONOTASKAGAIN);
    if (byTimeout) result |= static_cast<int>(XMB_TIMEOUT);
    // The answer is stored only when the check box is ticked and an answer key is given;
    // XMessageBox later returns it without showing the box. A failure to create the key leaves the
    // result unchanged.
    if (checked && m_params.answerKey && m_params.answerKey[0]) {
        win::RegKey key;
        if (key.Create(HKEY_CURRENT_USER, XMessageBoxAnswerKeyPath(m_params.companyName), KEY_SET_VALUE) == ERROR_SUCCESS)
            key.WriteDword(AnswerValueName(m_params.answerKey, m_params.answerNumber).c_str(), static_cast<DWORD>(result));
    }
    m_nResult = result;
    m_bDone = true;
    // The press may arrive inside a sent message: wake the box's loop so that it sees the end.
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

void CXDialogTemplate::CopyToClipboard() {
    auto windowText = [](HWND hwnd) {
        int length = ::GetWindowTextLengthW(hwnd);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(hwnd, text.data(), length + 1))));
        return text;
    };
    std::wstring text = std::wstring(kDashes) + L"\r\n" + windowText(m_hWnd) + L"\r\n" + kDashes + L"\r\n" +
                        m_strText + L"\r\n" + kDashes + L"\r\n";
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // "Button" fits the 16-character buffer; longer class names are cut and simply fail the
        // comparison.
        wchar_t className[16] = {};
        ::GetClassNameW(child, className, 16);
        if (_wcsicmp(className, L"Button") == 0) text += WithoutAmpersands(windowText(child)) + L"   ";
    }
    text += L"\r\n" + std::wstring(kDashes) + L"\r\n";
    // If the clipboard cannot be opened, nothing is copied.
    if (!::OpenClipboard(m_hWnd)) return;
    ::EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = ::GlobalLock(memory)) {
            memcpy(target, text.c_str(), bytes);
            ::GlobalUnlock(memory);
            // On success the clipboard owns the memory; it is freed here only when
            // SetClipboardData fails.
            if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

INT_PTR CXDialogTemplate::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // AdjustWindowRectEx turns the client size from Layout into the outer size for this
        // popup's caption and frame.
        RECT frame{0, 0, m_client.cx, m_client.cy};
        const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
        ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        CreateControls();
        ::SetWindowTextW(m_hWnd, m_strCaption.c_str());
        m_nDefaultId = m_buttonIds.empty() ? 0 : m_buttonIds.front();
        HWND defaultButton = Item(m_nDefaultId);
        if (defaultButton) {
            int length = ::GetWindowTextLengthW(defaultButton);
            m_strDefaultCaption.assign(static_cast<size_t>(length) + 1, L'\0');
            m_strDefaultCaption.resize(static_cast<size_t>(
                std::max(0, ::GetWindowTextW(defaultButton, m_strDefaultCaption.data(), length + 1))));
        }
        // With SC_CLOSE greyed, swallowed in WM_SYSCOMMAND and IDCANCEL ignored, the box ends only
        // through a button, the timeout or WM_QUIT.
        if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

        // Placed where asked, else centred on the owner (or the screen), always on the screen.
        RECT work{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        int x, y;
        // Both coordinates at 0 mean no position was given, so the point (0, 0) cannot be
        // requested.
        if (m_params.posX || m_params.posY) {
            x = m_params.posX;
            y = m_params.posY;
        } else {
            RECT over = work;
            HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
            if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &over);
            x = over.left + ((over.right - over.left) - width) / 2;
            y = over.top + ((over.bottom - over.top) - height) / 2;
        }
        // Keeps the box inside the work area: with a work area 0..1920 wide and a box 500 wide, x
        // = 1800 becomes 1420.
        x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
        y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
        ::SetWindowPos(m_hWnd, HWND_TOP, x, y, width, height, SWP_NOACTIVATE);

        if (m_params.disabledSeconds > 0) {
            m_nDisabled = m_params.disabledSeconds;
            for (int id : m_buttonIds) ::EnableWindow(Item(id), FALSE);
            ::SetTimer(m_hWnd, kDisableTimer, 1000, nullptr);
        }
        if (m_params.timeoutSeconds > 0) {
            m_nCountdown = m_params.timeoutSeconds;
            ::SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
        }
        ::SetForegroundWindow(m_hWnd);
        if (defaultButton) ::SetFocus(defaultButton);
        // FALSE tells the dialog manager not to move the focus that was just set.
        return FALSE;  // the focus is set
    }
    case WM_TIMER:
        if (wParam == kCountdownTimer) {
            // A timeout of 3 shows "= 3", "= 2" and "= 1" on the first three ticks and presses the
            // default button on the fourth, about 4 seconds after start.
            if (m_nCountdown > 0) {
                // "%s = %d": the caption and the seconds left.
                const std::wstring text = m_strDefaultCaption + L" = " + std::to_wstring(m_nCountdown);
                ::SetWindowTextW(Item(m_nDefaultId), text.c_str());
                --m_nCountdown;
            } else {
                ::KillTimer(m_hWnd, kCountdownTimer);
                ::SetWindowTextW(Item(m_nDefaultId), m_strDefaultCaption.c_str());
                Press(m_nDefaultId, true);
            }
            return TRUE;
        }
        if (wParam == kDisableTimer) {
            // The disable countdown shows the seconds left after the box caption, then re-enables
            // every button and restores the caption.
            if (m_nDisabled > 0) {
                ::SetWindowTextW(m_hWnd, (m_strCaption + L" " + std::to_wstring(m_nDisabled)).c_str());
                --m_nDisabled;
            } else {
                ::KillTimer(m_hWnd, kDisableTimer);
                for (int id : m_buttonIds) ::EnableWindow(Item(id), TRUE);
                ::SetWindowTextW(m_hWnd, m_strCaption.c_str());
                ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
            }
            return TRUE;
        }
        return FALSE;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        // Any click on the box itself or on its frame stops the countdown; button clicks stop it
        // through WM_COMMAND.
        StopCountdown();
        return FALSE;
    case WM_COMMAND: {
        StopCountdown();
        const int id = LOWORD(wParam);
        // Report calls the callback with the message text and leaves the box open.
        if (id == XMB_IDREPORT) {
            if (m_params.reportCallback) m_params.reportCallback(m_strText.c_str(), m_params.reportData);
            return TRUE;
        }
        // Escape and the close box send IDCANCEL, which no button of the box has: nothing happens.
        if (std::find(m_buttonIds.begin(), m_buttonIds.end(), id) != m_buttonIds.end() && HIWORD(wParam) == BN_CLICKED)
            Press(id, false);
        return TRUE;
    }
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) return TRUE;
        return FALSE;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only the icon static is owner-drawn; other WM_DRAWITEM messages go to default handling.
        if (item->CtlID != XMB_IDICON) return FALSE;
        ::FillRect(item->hDC, &item->rcItem,
                   HasBackground() ? m_brBackground.get() : ::GetSysColorBrush(COLOR_BTNFACE));
        ::DrawIconEx(item->hDC, 0, 0, m_hIcon, 0, 0, 0, nullptr, DI_NORMAL);
        return TRUE;
    }
    case WM_ERASEBKGND:
        // The area down to the message's bottom gets the background colour and the rest gets the
        // button face; a dialog procedure returns a message's result through DWLP_MSGRESULT.
        if (HasBackground()) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            RECT client;
            ::GetClientRect(m_hWnd, &client);
            RECT top = client, rest = client;
            top.bottom = rest.top = std::min(static_cast<LONG>(m_nMessageBottom), client.bottom);
            ::FillRect(dc, &top, m_brBackground.get());
            ::FillRect(dc, &rest, ::GetSysColorBrush(COLOR_BTNFACE));
            ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        // Only the message control takes the custom text and background colours.
        if (HasBackground() && reinterpret_cast<HWND>(lParam) == Item(XMB_IDMESSAGE)) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(dc, m_clrText == static_cast<COLORREF>(-1) ? ::GetSysColor(COLOR_WINDOWTEXT) : m_clrText);
            ::SetBkColor(dc, m_clrBackground);
            return reinterpret_cast<INT_PTR>(m_brBackground.get());
        }
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK CXDialogTemplate::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CXDialogTemplate* box = nullptr;
    // The object pointer arrives with WM_INITDIALOG and is kept in DWLP_USER; messages before it,
    // or after Run clears the slot, find none and are left to default handling.
    if (message == WM_INITDIALOG) {
        box = reinterpret_cast<CXDialogTemplate*>(lParam);
        box->m_hWnd = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    } else {
        box = reinterpret_cast<CXDialogTemplate*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!box) return FALSE;
    try {
        return box->OnMessage(message, wParam, lParam);
    } KV_CATCH_RETURN(FALSE)
}

int CXDialogTemplate::Run(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style,
                          const XMessageBoxParams& params) {
    m_params = params;
    m_strText = text;
    m_strCaption = caption;
    // A timeout or disable time of 1000 seconds or more is replaced by 10.
    if (m_params.timeoutSeconds >= 1000) m_params.timeoutSeconds = 10;
    if (m_params.disabledSeconds >= 1000) m_params.disabledSeconds = 10;
    OSVERSIONINFOW version{sizeof version};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Any Windows major version above 5 forces the modern layout, whatever the caller asked for.
    if (::GetVersionExW(&version) && version.dwMajorVersion > 5) m_params.layoutOptions |= XMB_VISTA_STYLE;
#pragma GCC diagnostic pop
    m_bModern = (m_params.layoutOptions & XMB_VISTA_STYLE) != 0;
    m_clrBackground = m_params.backgroundColor;
    // The modern style always has a background, taking the window colour when none was given.
    if (m_bModern && m_clrBackground == static_cast<COLORREF>(-1)) m_clrBackground = ::GetSysColor(COLOR_WINDOW);
    m_clrText = m_params.textColor;
    if (HasBackground()) m_brBackground.reset(::CreateSolidBrush(m_clrBackground));

    Build(style);
    Layout();

    // An empty template: the controls are created in pixels when the box starts.
    struct alignas(4) {
        // A template with no controls; the zeroed words mean no menu, the default dialog class and
        // an empty title, and alignas(4) gives the DWORD alignment a dialog template needs.
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } dialogTemplate{};
    dialogTemplate.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // A minimized owner is dropped, so the box is neither centred on it nor owned by it.
    if (owner && ::IsIconic(owner)) owner = nullptr;
    ::MessageBeep(XMessageBoxSound(style));

    std::vector<HWND> disabled;
    // The owner and each ancestor that was enabled are disabled to make the box modal; only those
    // are re-enabled, in reverse order, after the loop.
    for (HWND h = owner; h; h = ::GetParent(h)) {
        if (::IsWindowEnabled(h)) {
            ::EnableWindow(h, FALSE);
            disabled.push_back(h);
        }
    }
    HWND box = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), &dialogTemplate.header, owner,
                                            &CXDialogTemplate::DialogProc, reinterpret_cast<LPARAM>(this));
    // 2 is returned when the dialog could not be created and no loop ran.
    int result = 2;
    if (box) {
        ::ShowWindow(box, SW_SHOW);
        MSG msg;
        while (!m_bDone) {
            BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
            // WM_QUIT ends the loop with -1 and is posted again so an outer loop also quits; an
            // error (-1) ends it with -1 too.
            if (got == 0 || got == -1) {
                if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
                m_nResult = -1;
                break;
            }
            const bool forBox = msg.hwnd == box || ::IsChild(box, msg.hwnd);
            // Ctrl+C, seen either as a key press with Control held or as character 3, copies the
            // box before IsDialogMessage can consume it.
            if (forBox && ((msg.message == WM_KEYDOWN && msg.wParam == 'C' && (::GetKeyState(VK_CONTROL) & 0x8000)) ||
                           (msg.message == WM_CHAR && msg.wParam == 3))) {
                CopyToClipboard();
                continue;
            }
            if (::IsDialogMessageW(box, &msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        result = m_nResult;
    }
    for (auto it = disabled.rbegin(); it != disabled.rend(); ++it) ::EnableWindow(*it, TRUE);
    if (box) {
        ::SetWindowLongPtrW(box, DWLP_USER, 0);
        ::DestroyWindow(box);
    }
    // The owner gets activation back only if it still exists.
    if (owner && ::IsWindow(owner)) ::SetActiveWindow(owner);
    return result;
}

}  // namespace

std::wstring XMessageBoxAnswerKeyPath(const wchar_t* companyName) {
    // With company C and program app.exe the path is Software\C\app.exe\XMessageBox; without a
    // company that level is left out.
    std::wstring path = L"Software\\";
    std::wstring company = companyName ? Bounded(companyName, kXmbTextLength) : L"";
    if (!company.empty()) path += company + L"\\";
    return path + ProgramFileName() + L"\\XMessageBox";
}

DWORD XMessageBoxReadAnswer(const wchar_t* companyName, const wchar_t* answerKey, int answerNumber) {
    // Without an answer key, and when the key or value is missing, this returns 0, which carries
    // none of the do-not flags.
    if (!answerKey || !answerKey[0]) return 0;
    win::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, XMessageBoxAnswerKeyPath(companyName), KEY_READ) != ERROR_SUCCESS) return 0;
    return key.ReadDword(AnswerValueName(answerKey, answerNumber).c_str()).value_or(0);
}

LPCWSTR XMessageBoxSystemIcon(UINT style) {
    switch (style & MB_ICONMASK) {
        case MB_ICONHAND: return IDI_HAND;
        case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
        case MB_ICONASTERISK: return IDI_ASTERISK;
        // A style without one of the three icon bits, including none at all, gets the question
        // icon.
        default: return IDI_QUESTION;
    }
}

UINT XMessageBoxSound(UINT style) {
    switch (style & MB_ICONMASK) {
        case MB_ICONHAND:
        case MB_ICONEXCLAMATION:
        case MB_ICONASTERISK: return style & MB_ICONMASK;
        // The sound follows the same mapping as the icon, so the two always agree.
        default: return MB_ICONQUESTION;
    }
}

int XMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, const XMessageBoxParams* params) {
    XMessageBoxParams defaults;
    const XMessageBoxParams& p = params ? *params : defaults;
    if (p.answerKey && p.answerKey[0]) {
        const DWORD remembered = XMessageBoxReadAnswer(p.companyName, p.answerKey, p.answerNumber);
        // A stored answer is returned only when it carries a do-not flag; otherwise the box is
        // shown.
        if (remembered & (XMB_DONOTASKAGAIN | XMB_DONOTTELLAGAIN | XMB_DONOTSHOWAGAIN)) return static_cast<int>(remembered);
    }
    if (!owner) {
        HWND active = ::GetActiveWindow();
        // Without an owner, the active window's last active popup is used, or none.
        owner = active ? ::GetLastActivePopup(active) : nullptr;
    }
    std::wstring body = TextOf(text, p.stringsInstance);
    std::wstring title = TextOf(caption, p.stringsInstance);
    // Only a null caption falls back to the error caption resource, then to "Error"; an empty
    // non-null caption stays empty.
    if (!caption) title = fw::LoadResString(kErrorCaptionId, p.stringsInstance);
    if (title.empty() && !caption) title = L"Error";
    auto box = std::make_unique<CXDialogTemplate>();
    return box->Run(owner, body, title, style, p);
}
