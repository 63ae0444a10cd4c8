// dialogtemplate.h - the dialog templates of a program's resource script (resources/*.rc), read
// into plain records: the dialog's caption, place and style, and each control's id, class,
// text, place and style, in the order of the template (the tab order).
//
//   DialogTemplate tmpl;
//   if (LoadDialogTemplate("NRPK70_Installer", IDD_PORT_DIALOG, tmpl)) CDialog dlg(tmpl);
//
// The script is the .rc text with its resource.h in front (as the build embeds it). Understood:
// "#define NAME NUMBER" lines; "NAME-or-NUMBER DIALOG|DIALOGEX x, y, cx, cy" with the header
// lines STYLE, CAPTION (others such as FONT, EXSTYLE, MENU are skipped); one control statement a
// line between BEGIN and END: CONTROL, LTEXT, CTEXT, RTEXT, EDITTEXT, PUSHBUTTON, DEFPUSHBUTTON,
// GROUPBOX, LISTBOX. Numbers are decimal or 0x hex, with a sign; styles are names or numbers
// joined with '|', "NOT name" removing one. Names are resolved from the script's #defines, then
// from the Windows names the resource compiler knows (IDOK, IDCANCEL, IDC_STATIC and the WS_,
// DS_, SS_, BS_, ES_, LBS_ styles). Each control gets WS_CHILD | WS_VISIBLE and its statement's
// default style, as the resource compiler gives them: LTEXT/CTEXT/RTEXT "Static" SS_LEFT/SS_CENTER/SS_RIGHT |
// WS_GROUP; EDITTEXT "Edit" ES_LEFT | WS_BORDER | WS_TABSTOP; PUSHBUTTON / DEFPUSHBUTTON
// "Button" BS_PUSHBUTTON / BS_DEFPUSHBUTTON | WS_TABSTOP; GROUPBOX "Button" BS_GROUPBOX; LISTBOX
// "ListBox" LBS_NOTIFY | WS_BORDER.
//
// Failure behaviour: a dialog that is missing, or any line of it that cannot be read (an
// unknown statement or name, a missing field), makes the whole load fail (false, logged):
// a half-read dialog is never handed out.
#pragma once

#include <string>
#include <vector>

#include "nkplatform.h"

// Style bits the dialog layer looks at (values of the Windows headers).
constexpr DWORD kStyleChild = 0x40000000;
constexpr DWORD kStyleVisible = 0x10000000;
constexpr DWORD kStyleDisabled = 0x08000000;
constexpr DWORD kStyleGroup = 0x00020000;
constexpr DWORD kStyleTabStop = 0x00010000;
constexpr DWORD kButtonTypeMask = 0x0000000F;
constexpr DWORD kButtonAutoCheckBox = 0x00000003;
constexpr DWORD kButtonRadio = 0x00000004;
constexpr DWORD kButtonAutoRadio = 0x00000009;
constexpr DWORD kListBoxSort = 0x00000002;  // LBS_SORT: the items kept in order

struct DialogPlace {
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    bool operator==(const DialogPlace&) const = default;
};

struct DialogControlTemplate {
    int nId = 0;
    NkWString strClass;  // as written ("Button", "SysIPAddress32", ...)
    NkWString strText;
    DialogPlace place;
    DWORD dwStyle = 0;
};

struct DialogTemplate {
    int nId = 0;
    NkWString strCaption;
    DialogPlace place;
    DWORD dwStyle = 0;
    std::vector<DialogControlTemplate> controls;
};

// Reads dialog nDialogId of a resource script; false (tmpl untouched) when it cannot.
bool ParseDialogTemplate(const std::string& script, int nDialogId, DialogTemplate& tmpl);
// The resource script of a setup program ("NRPK70_Installer", "NRPK70_Uninstaller"), as the
// build embeds it from resources/; nullptr for another name.
const char* FindDialogScript(const char* pszProgram);
// ParseDialogTemplate on the program's script.
bool LoadDialogTemplate(const char* pszProgram, int nDialogId, DialogTemplate& tmpl);
