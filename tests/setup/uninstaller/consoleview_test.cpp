// The uninstaller's console view holds its dialog's controls in dialog 102 built from the
// uninstaller's template: the printer check list, the progress bar, the step text and the two
// buttons.
#include <gtest/gtest.h>

#include "consoleview.h"

namespace {

// Ids of dialog 102 (resources/uninstaller/resource.h).
constexpr int kList = 1000, kProgress = 1001, kMessage = 1002, kCancel = 1003, kUninstall = 1004;

TEST(UninstallerViewTest, ControlsLiveInTheTemplateDialog) {
    CConsoleUninstallerView view({}, nullptr, false);
    const CDialog start = view.Dialog();
    EXPECT_EQ(NkToUtf8(start.Caption()), "Uninstaller");
    // The frame, the list, the progress bar, the step text, two buttons and the label.
    ASSERT_EQ(start.Controls().size(), 7u);
    struct Case {
        int nId;
        const char* pszClass;
        const char* pszText;
        bool bEnabled;
    };
    const Case cases[] = {
        {kList, "ListBox", "", true},
        {kProgress, "msctls_progress32", "", true},
        {kMessage, "Static", "Message", true},
        {kCancel, "Button", "Cancel", true},
        {kUninstall, "Button", "Uninstall", false},  // WS_DISABLED in the template
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nId);
        const DialogControl* p = start.FindControl(c.nId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(NkToUtf8(p->tmpl.strClass), c.pszClass);
        EXPECT_EQ(NkToUtf8(p->strText), c.pszText);
        EXPECT_EQ(p->bEnabled, c.bEnabled);
    }
    EXPECT_FALSE(view.IsUninstallEnabled());
    EXPECT_TRUE(view.IsCancelEnabled());

    // The list is sorted (LBS_SORT) without regard to case: "beta" goes between "Alpha" and
    // "Gamma" whatever the order of adding.
    view.AddPrinterEntry(WSZ("Gamma"));
    view.AddPrinterEntry(WSZ("Alpha"));
    view.AddPrinterEntry(WSZ("beta"));
    view.CheckPrinterEntry(1, true);
    view.CheckPrinterEntry(7, true);  // no such entry
    view.EnableUninstall(true);
    view.EnableCancel(false);
    view.SetStepText(WSZ("Deleting printers..."));
    // The bar the dialog sends to: range 0..100, step 8; three steps give 24.
    HWND hBar = view.ProgressBar();
    SendMessageW(hBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageW(hBar, PBM_SETSTEP, 8, 0);
    for (int i = 0; i < 3; ++i) SendMessageW(hBar, PBM_STEPIT, 0, 0);

    const CDialog after = view.Dialog();
    ASSERT_EQ(after.ListItemCount(kList), 3);
    EXPECT_EQ(NkToUtf8(after.ListItemText(kList, 0)), "Alpha");
    EXPECT_EQ(NkToUtf8(after.ListItemText(kList, 1)), "beta");
    EXPECT_EQ(NkToUtf8(after.ListItemText(kList, 2)), "Gamma");
    EXPECT_FALSE(after.IsListItemChecked(kList, 0));
    EXPECT_TRUE(after.IsListItemChecked(kList, 1));
    EXPECT_FALSE(after.IsListItemChecked(kList, 2));
    EXPECT_TRUE(after.IsControlEnabled(kUninstall));
    EXPECT_FALSE(after.IsControlEnabled(kCancel));
    EXPECT_EQ(NkToUtf8(after.GetText(kMessage)), "Deleting printers...");
    EXPECT_EQ(after.GetPosition(kProgress), 24);
    EXPECT_EQ(view.ProgressPosition(), 24);

    view.ResetPrinterList();
    EXPECT_EQ(view.Dialog().ListItemCount(kList), 0);
    EXPECT_TRUE(view.Entries().empty());
}

}  // namespace
