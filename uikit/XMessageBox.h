#pragma once
// The program's own modal message box: custom button captions, a "Don't ask me again" check box
// whose answer can be remembered, a countdown that presses the default button, a period with the
// buttons disabled, a Report button with a callback, and Ctrl+C copying the whole box.
#include <windows.h>

#include <string>

using XMessageBoxReportCallback = void (*)(const wchar_t* message, DWORD_PTR data);

constexpr int kXmbCaptionCount = 19;
constexpr int kXmbTextLength = 260;

// Layout options.
constexpr int XMB_RIGHT_JUSTIFY_BUTTONS = 1;
constexpr int XMB_VISTA_STYLE = 2;
constexpr int XMB_NARROW = 4;

// Style and result bits beyond the system's.
constexpr UINT XMB_DONOTASKAGAIN = 0x01000000;  // style: the check box; result: it was ticked
constexpr UINT XMB_DONOTTELLAGAIN = 0x02000000;
constexpr UINT XMB_DONOTSHOWAGAIN = 0x04000000;
constexpr UINT XMB_TIMEOUT = 0x80000000;        // result: the countdown pressed the default button

// Ids of the custom buttons, in caption order, and of the box's other controls.
constexpr int XMB_IDCUSTOM1 = 23;
constexpr int XMB_IDCUSTOM2 = 24;
constexpr int XMB_IDCUSTOM3 = 25;
constexpr int XMB_IDCUSTOM4 = 26;
constexpr int XMB_IDREPORT = 301;
constexpr int XMB_IDCHECKBOX = 5555;
constexpr int XMB_IDICON = 1000;
constexpr int XMB_IDMESSAGE = 1001;

struct XMessageBoxParams {
    int timeoutSeconds = 0;   // 1000 and more count as 10
    int disabledSeconds = 0;  // 1000 and more count as 10
    int posX = 0, posY = 0;   // both 0: centred on the owner
    int layoutOptions = 0;
    HINSTANCE stringsInstance = nullptr;
    HINSTANCE iconInstance = nullptr;
    int iconId = 0;
    wchar_t iconName[kXmbTextLength] = {};
    int customButtonsId = 0;
    wchar_t customButtons[kXmbTextLength] = {};  // captions separated by "\n"
    int reportCaptionId = 0;
    wchar_t reportCaption[kXmbTextLength] = {};
    wchar_t companyName[kXmbTextLength] = {};
    const wchar_t* answerKey = nullptr;  // empty: answers are not remembered
    int answerNumber = 0;
    DWORD_PTR reportData = 0;
    XMessageBoxReportCallback reportCallback = nullptr;
    COLORREF textColor = static_cast<COLORREF>(-1);
    COLORREF backgroundColor = static_cast<COLORREF>(-1);
    bool useCustomCaptions = false;
    wchar_t customCaptions[kXmbCaptionCount][kXmbTextLength] = {};
};

// `text` and `caption` are strings or string ids (values up to 0xFFFF, MAKEINTRESOURCEW) of the
// parameters' strings module. Returns the pressed button's id with the XMB_ bits, -1 when a quit
// message ended the box, or the remembered answer.
int XMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style,
                const XMessageBoxParams* params = nullptr);

// The system icon (IDI_...) and the sound (MessageBeep type) of a style: the stop, exclamation and
// information icons when the style names one, otherwise the question, as the program's questions
// have always shown.
LPCWSTR XMessageBoxSystemIcon(UINT style);
UINT XMessageBoxSound(UINT style);

// The registry key of remembered answers below HKEY_CURRENT_USER, and one answer (0 when none).
std::wstring XMessageBoxAnswerKeyPath(const wchar_t* companyName);
DWORD XMessageBoxReadAnswer(const wchar_t* companyName, const wchar_t* answerKey, int answerNumber);
