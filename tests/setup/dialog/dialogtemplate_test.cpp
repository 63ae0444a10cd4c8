// Dialog templates read from the resource scripts: the installer's port dialog (130) control by
// control against resources/installer/NRPK70_Installer.rc, the styles the statements add, and
// scripts that must be refused whole.
#include <gtest/gtest.h>

#include "dialogtemplate.h"

namespace {

// Style values of the Windows headers, for the expectations below.
constexpr DWORD WS_CHILD_VISIBLE = 0x50000000;  // WS_CHILD 0x40000000 | WS_VISIBLE 0x10000000
constexpr DWORD GROUP = 0x00020000, TABSTOP = 0x00010000, BORDER = 0x00800000;
constexpr DWORD AUTORADIO = 0x9, GROUPBOX = 0x7;

struct ControlCase {
    int nId;
    const char* pszClass;
    std::string strText;
    DialogPlace place;
    DWORD dwStyle;
};

void ExpectControl(const DialogControlTemplate& c, const ControlCase& e) {
    EXPECT_EQ(c.nId, e.nId);
    EXPECT_EQ(NkToUtf8(c.strClass), e.pszClass);
    EXPECT_EQ(NkToUtf8(c.strText), e.strText);
    EXPECT_EQ(c.place, e.place);
    EXPECT_EQ(c.dwStyle, e.dwStyle) << std::hex << c.dwStyle;
}

TEST(DialogTemplateTest, PortDialogHasEveryControlOfTheResourceScript) {
    DialogTemplate tmpl;
    ASSERT_TRUE(LoadDialogTemplate("NRPK70_Installer", 130, tmpl));
    EXPECT_EQ(tmpl.nId, 130);
    EXPECT_EQ(NkToUtf8(tmpl.strCaption), "Port Type");
    EXPECT_EQ(tmpl.place, (DialogPlace{0, 0, 267, 167}));
    // DS_SETFONT 0x40 | DS_MODALFRAME 0x80 | WS_POPUP 0x80000000 | WS_CAPTION 0x00C00000 | WS_SYSMENU 0x00080000
    EXPECT_EQ(tmpl.dwStyle, 0x80C800C0u);

    std::vector<ControlCase> expected;
    // GROUPBOX: class Button, BS_GROUPBOX, no tab stop.
    expected.push_back({-1, "Button", "Serial Port", {5, 4, 257, 50}, WS_CHILD_VISIBLE | GROUPBOX});
    // The serial radio buttons as the script lays them out: COM n in column (n-1)/3 at x 15 + 41
    // per column, row (n-1)%3 at y 15 + 11 per row, 35 x 13; ids 1017.. in order, COM18 is 1037;
    // COM1 alone carries WS_GROUP | WS_TABSTOP.
    for (int n = 1; n <= 18; ++n) {
        const int nCol = (n - 1) / 3, nRow = (n - 1) % 3;
        expected.push_back({n == 18 ? 1037 : 1016 + n, "Button", "COM" + std::to_string(n), {15 + 41 * nCol, 15 + 11 * nRow, 35, 13},
                            WS_CHILD_VISIBLE | AUTORADIO | (n == 1 ? GROUP | TABSTOP : 0)});
    }
    expected.push_back({-1, "Button", "USB Port", {5, 57, 257, 23}, WS_CHILD_VISIBLE | GROUPBOX});
    expected.push_back({1034, "Button", "USB", {15, 68, 32, 8}, WS_CHILD_VISIBLE | AUTORADIO});
    expected.push_back({-1, "Button", "Wireless LAN", {5, 84, 257, 59}, WS_CHILD_VISIBLE | GROUPBOX});
    expected.push_back({1038, "Button", "Wireless LAN", {15, 97, 126, 8}, WS_CHILD_VISIBLE | AUTORADIO | TABSTOP});
    // LTEXT: class Static, SS_LEFT 0 | WS_GROUP (the first one names WS_GROUP once more).
    expected.push_back({-1, "Static", "IP Address : ", {27, 112, 51, 11}, WS_CHILD_VISIBLE | GROUP});
    expected.push_back({1039, "SysIPAddress32", "", {84, 109, 98, 13}, WS_CHILD_VISIBLE | TABSTOP});
    expected.push_back({-1, "Static", "Port Number : ", {27, 126, 51, 11}, WS_CHILD_VISIBLE | GROUP});
    // EDITTEXT: class Edit, ES_LEFT 0 | WS_BORDER | WS_TABSTOP, then ES_CENTER 0x1 | ES_AUTOHSCROLL 0x80.
    expected.push_back({1040, "Edit", "", {84, 124, 33, 13}, WS_CHILD_VISIBLE | BORDER | TABSTOP | 0x81});
    // PUSHBUTTON: class Button, BS_PUSHBUTTON 0 | WS_TABSTOP; IDOK is 1.
    expected.push_back({1, "Button", "Next", {210, 145, 53, 17}, WS_CHILD_VISIBLE | TABSTOP});

    ASSERT_EQ(tmpl.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i));
        ExpectControl(tmpl.controls[i], expected[i]);
    }
}

TEST(DialogTemplateTest, MainDialogAndUnknownDialogs) {
    DialogTemplate tmpl;
    ASSERT_TRUE(LoadDialogTemplate("NRPK70_Installer", 102, tmpl));
    EXPECT_EQ(NkToUtf8(tmpl.strCaption), "Installation Progress");
    ASSERT_EQ(tmpl.controls.size(), 7u);
    // CONTROL "",IDC_PROGRESS,"msctls_progress32",WS_BORDER,26,99,285,27
    ExpectControl(tmpl.controls[6], {1000, "msctls_progress32", "", {26, 99, 285, 27}, WS_CHILD_VISIBLE | BORDER});
    // CONTROL "",IDC_STATIC,"Static",SS_BLACKFRAME (7),8,6,321,144
    ExpectControl(tmpl.controls[0], {-1, "Static", "", {8, 6, 321, 144}, WS_CHILD_VISIBLE | 0x7});

    DialogTemplate untouched;
    untouched.nId = 77;
    EXPECT_FALSE(LoadDialogTemplate("NRPK70_Installer", 999, untouched));
    EXPECT_FALSE(LoadDialogTemplate("NoSuchProgram", 130, untouched));
    EXPECT_FALSE(LoadDialogTemplate(nullptr, 130, untouched));
    EXPECT_EQ(untouched.nId, 77);
    EXPECT_TRUE(untouched.controls.empty());
}

TEST(DialogTemplateTest, NamesNumbersAndStyleExpressions) {
    const std::string script =
        "#define IDD_T 7\n#define IDC_A (0x20)\n"
        "IDD_T DIALOG 1, 2, 3, 4\nSTYLE WS_POPUP\nCAPTION \"Say \"\"hi\"\"\\tnow\"\nBEGIN\n"
        "  LTEXT \"x\", -5, 1,2,3,4, NOT WS_GROUP | WS_DISABLED  // a comment\n"
        "  CTEXT \"a,b\", IDC_A, 1,2,3,4\n"
        "  CONTROL \"c\", 9, \"Button\", 0x3 | NOT WS_VISIBLE, 1,2,3,4\n"
        "  DEFPUSHBUTTON \"OK\", IDCANCEL, -1,-2,3,4\n"
        "END\n";
    DialogTemplate tmpl;
    ASSERT_TRUE(ParseDialogTemplate(script, 7, tmpl));
    EXPECT_EQ(NkToUtf8(tmpl.strCaption), "Say \"hi\"\tnow");
    EXPECT_EQ(tmpl.dwStyle, 0x80000000u);
    ASSERT_EQ(tmpl.controls.size(), 4u);
    // WS_CHILD | WS_VISIBLE | SS_LEFT, WS_GROUP removed, WS_DISABLED 0x08000000 added.
    ExpectControl(tmpl.controls[0], {-5, "Static", "x", {1, 2, 3, 4}, 0x58000000});
    // SS_CENTER 1 | WS_GROUP; the comma inside the text is part of it.
    ExpectControl(tmpl.controls[1], {0x20, "Static", "a,b", {1, 2, 3, 4}, WS_CHILD_VISIBLE | GROUP | 0x1});
    // "NOT WS_VISIBLE" removes the bit the statement gives: WS_CHILD | 3.
    ExpectControl(tmpl.controls[2], {9, "Button", "c", {1, 2, 3, 4}, 0x40000003});
    // BS_DEFPUSHBUTTON 1 | WS_TABSTOP; IDCANCEL is 2.
    ExpectControl(tmpl.controls[3], {2, "Button", "OK", {-1, -2, 3, 4}, WS_CHILD_VISIBLE | TABSTOP | 0x1});
}

TEST(DialogTemplateTest, RefusesABrokenDialogWhole) {
    struct Case {
        const char* pszName;
        const char* pszScript;
    };
    const Case cases[] = {
        {"no such dialog", "8 DIALOG 0,0,1,1\nBEGIN\nEND\n"},
        {"no END", "7 DIALOG 0,0,1,1\nBEGIN\n LTEXT \"a\",1,1,2,3,4\n"},
        {"unknown statement", "7 DIALOG 0,0,1,1\nBEGIN\n COMBOBOX 1,1,2,3,4\nEND\n"},
        {"unknown name", "7 DIALOG 0,0,1,1\nBEGIN\n LTEXT \"a\",IDC_NOWHERE,1,2,3,4\nEND\n"},
        {"unknown style", "7 DIALOG 0,0,1,1\nBEGIN\n LTEXT \"a\",1,1,2,3,4,WS_SHINY\nEND\n"},
        {"missing place", "7 DIALOG 0,0,1,1\nBEGIN\n EDITTEXT 1,1,2,3\nEND\n"},
        {"text not quoted", "7 DIALOG 0,0,1,1\nBEGIN\n PUSHBUTTON Next,1,1,2,3,4\nEND\n"},
        {"unterminated text", "7 DIALOG 0,0,1,1\nBEGIN\n PUSHBUTTON \"Next,1,1,2,3,4\nEND\n"},
        {"dangling bar", "7 DIALOG 0,0,1,1\nBEGIN\n CONTROL \"\",1,\"Edit\",WS_BORDER |,1,2,3,4\nEND\n"},
        {"bad dialog place", "7 DIALOG 0,0,1\nBEGIN\nEND\n"},
        {"bad caption", "7 DIALOG 0,0,1,1\nCAPTION Title\nBEGIN\nEND\n"},
        {"empty script", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        DialogTemplate tmpl;
        tmpl.nId = 3;
        EXPECT_FALSE(ParseDialogTemplate(c.pszScript, 7, tmpl));
        EXPECT_EQ(tmpl.nId, 3);
        EXPECT_TRUE(tmpl.controls.empty());
    }
}

}  // namespace
