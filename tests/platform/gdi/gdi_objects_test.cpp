// Device contexts, stock objects, selection and deletion, object queries: results and last errors
// as Win32 gives them.
#include <gtest/gtest.h>

#include <cstring>

#include "gdi_test_support.h"

using gditest::kMarker;

namespace {

// A made-up DC handle for the paths that must reject an unknown DC with ERROR_INVALID_HANDLE.
HDC BogusDc() { return reinterpret_cast<HDC>(uintptr_t{0x7777}); }

// A screen DC from GetDC(nullptr) can be released exactly once. Both successful calls leave the
// marker in place.
TEST(GdiDc, ScreenDcIsObtainedForNoWindowAndReleasedOnce) {
    SetLastError(kMarker);
    HDC hdc = GetDC(nullptr);
    ASSERT_NE(hdc, nullptr);
    EXPECT_LAST_ERROR(kMarker);
    EXPECT_EQ(ReleaseDC(nullptr, hdc), 1);
    EXPECT_LAST_ERROR(kMarker);

    // The same handle released a second time answers 0.
    EXPECT_EQ(ReleaseDC(nullptr, hdc), 0);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
}

TEST(GdiDc, ThereAreNoWindows) {
    SetLastError(kMarker);
    // No window exists on this machine, so any HWND is refused.
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(uintptr_t{0x1234})), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_WINDOW_HANDLE);
}

// Memory DCs are deleted and screen DCs are released; each refuses the other call.
TEST(GdiDc, MemoryDcIsDeletedNotReleasedAndScreenDcTheOtherWayRound) {
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    ASSERT_NE(hdcMem, nullptr);
    // This ReleaseDC fails without destroying the memory DC, since DeleteDC on it succeeds below.
    EXPECT_EQ(ReleaseDC(nullptr, hdcMem), 0);

    SetLastError(kMarker);
    // Skipped under wine, whose DeleteDC may delete a screen DC depending on its DC cache.
    UNLESS_WINE(gditest::kUnsettledDcDeletion) {
        EXPECT_FALSE(DeleteDC(hdcScreen));
        EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    }

    SetLastError(kMarker);
    EXPECT_TRUE(DeleteDC(hdcMem));
    EXPECT_LAST_ERROR(kMarker);
    // A second DeleteDC of the same handle fails.
    EXPECT_FALSE(DeleteDC(hdcMem));
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    EXPECT_EQ(ReleaseDC(nullptr, hdcScreen), 1);
}

TEST(GdiDc, CompatibleDcOfNullIsTheScreensAndOfAStaleHandleFails) {
    HDC hdcMem = CreateCompatibleDC(nullptr);
    ASSERT_NE(hdcMem, nullptr);
    EXPECT_TRUE(DeleteDC(hdcMem));

    SetLastError(kMarker);
    EXPECT_EQ(CreateCompatibleDC(hdcMem), nullptr);  // deleted: handles are never reused
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    SetLastError(kMarker);
    EXPECT_EQ(CreateCompatibleDC(BogusDc()), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
}

// Each setter answers the value it replaces, so every call here checks the previous one.
TEST(GdiDc, ColoursAndModeAnswerThePreviousValues) {
    HDC hdc = CreateCompatibleDC(nullptr);
    SetLastError(kMarker);
    // A new DC draws black text on an opaque white background.
    EXPECT_EQ(SetTextColor(hdc, RGB(255, 255, 255)), RGB(0, 0, 0));
    EXPECT_EQ(SetTextColor(hdc, RGB(1, 2, 3)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkColor(hdc, RGB(0, 0, 0)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkColor(hdc, RGB(4, 5, 6)), RGB(0, 0, 0));
    EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(hdc, OPAQUE), TRANSPARENT);
    EXPECT_LAST_ERROR(kMarker);

    // 3 is neither TRANSPARENT (1) nor OPAQUE (2). The call answers 0, the same value as the
    // bad-handle case below.
    EXPECT_EQ(SetBkMode(hdc, 3), 0);
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DeleteDC(hdc));

    // Each call answers true when its failure value came back. That value is CLR_INVALID for the
    // colours and 0 for the mode. SCOPED_TRACE names the failing call.
    struct Case {
        const char* name;
        bool (*call)();
    } cases[] = {
        {"SetTextColor", [] { return SetTextColor(BogusDc(), 0) == CLR_INVALID; }},
        {"SetBkColor", [] { return SetBkColor(BogusDc(), 0) == CLR_INVALID; }},
        {"SetBkMode", [] { return SetBkMode(BogusDc(), OPAQUE) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(kMarker);
        EXPECT_TRUE(c.call());
        EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    }
}

// Stock objects come back as the same handle on every call, and distinct indexes give distinct
// objects. 99 is not a stock index, so it answers null.
TEST(GdiStock, StockObjectsAreFixedAndCannotBeDeleted) {
    SetLastError(kMarker);
    HGDIOBJ hFont = GetStockObject(DEFAULT_GUI_FONT);
    ASSERT_NE(hFont, nullptr);
    EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), hFont);
    EXPECT_NE(GetStockObject(SYSTEM_FONT), hFont);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);

    // DeleteObject answers TRUE for a stock object, yet the font survives: GetObjectW below still
    // reads it.
    EXPECT_TRUE(DeleteObject(hFont));
    LOGFONTW lf{};
    EXPECT_EQ(GetObjectW(hFont, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    // An 11-pixel em. DefaultGuiFontDraws shows the resulting 12-pixel cell.
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(NkWString(lf.lfFaceName), WSZ("MS Shell Dlg"));
    EXPECT_LAST_ERROR(kMarker);
}

TEST(GdiFont, LogicalFontIsKeptAsGiven) {
    LOGFONTW lf = gditest::MakeFont(WSZ("Times New Roman"), -37, FW_BOLD, true, true, false);
    lf.lfCharSet = SHIFTJIS_CHARSET;
    SetLastError(kMarker);
    HFONT hFont = CreateFontIndirectW(&lf);
    ASSERT_NE(hFont, nullptr);
    // With a null buffer, GetObjectW answers the size it would fill.
    EXPECT_EQ(GetObjectW(hFont, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
    LOGFONTW back{};
    EXPECT_EQ(GetObjectW(hFont, sizeof(back), &back), static_cast<int>(sizeof(back)));
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof(lf)), 0);
    // A shorter buffer gets the first bytes.
    LONG lHeight = 0;
    // lfHeight is the first field of LOGFONTW, so a LONG-sized buffer receives exactly the height.
    EXPECT_EQ(GetObjectW(hFont, sizeof(lHeight), &lHeight), static_cast<int>(sizeof(lHeight)));
    EXPECT_EQ(lHeight, -37);
    EXPECT_TRUE(DeleteObject(hFont));
    EXPECT_LAST_ERROR(kMarker);

    // The last error still holds the marker from above, so ERROR_INVALID_PARAMETER can only come
    // from this call.
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
    SetLastError(kMarker);
    // hFont was deleted above, and the stale handle no longer answers.
    EXPECT_EQ(GetObjectW(hFont, sizeof(back), &back), 0);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
}

TEST(GdiSelect, SelectAnswersTheReplacedObjectOfTheSameKind) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP hbm = CreateBitmap(8, 8, 1, 1, nullptr);
    HFONT hFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SetLastError(kMarker);

    // A new memory DC holds the 1 x 1 monochrome stock bitmap and the system font.
    HGDIOBJ hDefaultBitmap = SelectObject(hdc, hbm);
    ASSERT_NE(hDefaultBitmap, nullptr);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(hDefaultBitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(SelectObject(hdc, hFont), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(hdc, GetStockObject(BLACK_BRUSH)), GetStockObject(WHITE_BRUSH));
    // Putting the stock bitmap back deselects hbm, which lets the DeleteObject at the end succeed.
    EXPECT_EQ(SelectObject(hdc, hDefaultBitmap), hbm);
    EXPECT_EQ(SelectObject(hdc, GetStockObject(SYSTEM_FONT)), hFont);
    EXPECT_LAST_ERROR(kMarker);

    // An object handle that GDI does not know is refused, and the DC keeps what it held.
    EXPECT_EQ(SelectObject(hdc, reinterpret_cast<HGDIOBJ>(uintptr_t{0x4321})), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    SetLastError(kMarker);
    EXPECT_EQ(SelectObject(BogusDc(), hbm), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    EXPECT_TRUE(DeleteObject(hbm));
    EXPECT_TRUE(DeleteDC(hdc));
}

TEST(GdiSelect, BitmapGoesIntoOneMemoryDcAtATime) {
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcA = CreateCompatibleDC(hdcScreen);
    HDC hdcB = CreateCompatibleDC(hdcScreen);
    HBITMAP hbm = CreateBitmap(8, 8, 1, 1, nullptr);

    SetLastError(kMarker);
    // A screen DC refuses a bitmap; only memory DCs take one.
    EXPECT_EQ(SelectObject(hdcScreen, hbm), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);

    HGDIOBJ hOldA = SelectObject(hdcA, hbm);
    ASSERT_NE(hOldA, nullptr);
    SetLastError(kMarker);
    // hbm is held by hdcA, so hdcB refuses it.
    EXPECT_EQ(SelectObject(hdcB, hbm), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
    // Selecting it again into the DC that holds it is harmless.
    EXPECT_EQ(SelectObject(hdcA, hbm), hbm);

    // The stock bitmap may sit in any number of DCs.
    EXPECT_NE(SelectObject(hdcB, hOldA), nullptr);

    // Deleting the DC releases the bitmap, which can then go elsewhere and be deleted.
    EXPECT_TRUE(DeleteDC(hdcA));
    EXPECT_NE(SelectObject(hdcB, hbm), nullptr);
    EXPECT_TRUE(DeleteDC(hdcB));
    // hbm is still selected in hdcB, but hdcB is gone, so hbm is free to delete.
    EXPECT_TRUE(DeleteObject(hbm));
    EXPECT_EQ(ReleaseDC(nullptr, hdcScreen), 1);
}

TEST(GdiDelete, SelectedObjectsAreNotDeleted) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP hbm = CreateBitmap(8, 8, 1, 1, nullptr);
    LOGFONTW lf = gditest::MakeFont(WSZ("Arial"), -12);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOldBitmap = SelectObject(hdc, hbm);
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);

    SetLastError(kMarker);
    // On Windows, DeleteObject answers FALSE for objects selected into a DC and leaves the last
    // error unchanged. Wine answers TRUE, so this check is skipped there.
    UNLESS_WINE(gditest::kWineDelayedDelete) {
        EXPECT_FALSE(DeleteObject(hbm));
        EXPECT_FALSE(DeleteObject(hFont));
        EXPECT_LAST_ERROR(kMarker);
    }

    // Restoring the old bitmap and font deselects hbm and hFont, so the deletes below succeed.
    SelectObject(hdc, hOldBitmap);
    SelectObject(hdc, hOldFont);
    EXPECT_TRUE(DeleteObject(hbm));
    EXPECT_TRUE(DeleteObject(hFont));
    EXPECT_LAST_ERROR(kMarker);

    // The handle was deleted just above, so a second delete fails.
    EXPECT_FALSE(DeleteObject(hbm));
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    SetLastError(kMarker);
    UNLESS_WINE(gditest::kUnsettledDcDeletion) {
        EXPECT_FALSE(DeleteObject(hdc));  // a DC is not an object to DeleteObject
        EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    }
    EXPECT_TRUE(DeleteDC(hdc));
}

}  // namespace
