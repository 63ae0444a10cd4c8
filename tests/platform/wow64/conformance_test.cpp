// What a 64-bit process on 64-bit Windows is told about the WOW64 views and about read-only
// files, asked through Win32 calls only. Built twice: here against the simulated machine (a
// 64-bit Windows 10 with this program as a 64-bit process), and for Windows, where
// ci-windows.sh runs it under wine (tests/windows/run-under-wine.sh), so the simulation is
// checked against a Win32 it did not write. Keys and files have names of their own per run and
// are removed at the end of each case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "nkplatform.h"
#ifndef _WIN32
#include "nk/sim.h"
#endif

namespace {

// A name no other run uses: "NkConformance-" and a random number.
NkWString UniqueName() {
    static const std::string strRun = std::to_string(std::random_device{}());
    static int nCount = 0;
    return NkFromUtf8("NkConformance-" + strRun + "-" + std::to_string(++nCount));
}

// True when the path's last component is pszName, in any letter case.
bool EndsWithFolder(const NkWString& strPath, const WCHAR* pszName) {
    const size_t nSlash = strPath.find_last_of(WSZ('\\'));
    return nSlash != NkWString::npos && NkWcsICmp(strPath.c_str() + nSlash + 1, pszName) == 0;
}

class ConformanceTest : public ::testing::Test {
protected:
#ifndef _WIN32
    // The simulated machine: 64-bit Windows 10, this program a 64-bit process.
    nk::sim::ScopedMachine machine;
    void SetUp() override {
        nk::sim::SetWindowsVersion(machine->os, 10, 0, 0, true);
        machine->SetProcess32Bit(false);
    }
#endif

    // Creates HKLM\pszParent\name in the view (KEY_WOW64_32KEY or KEY_WOW64_64KEY) with the
    // string value "Mark" = strValue; answers the key's path below HKLM, empty on failure.
    static NkWString CreateMarkedKey(const WCHAR* pszParent, REGSAM view, const NkWString& strValue) {
        const NkWString strKey = NkWString(pszParent) + WSZ("\\") + UniqueName();
        HKEY hKey = nullptr;
        LONG lResult = RegCreateKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_WRITE | view, nullptr, &hKey, nullptr);
        if (lResult != ERROR_SUCCESS) {
            ADD_FAILURE() << "RegCreateKeyExW " << NkToUtf8(strKey) << ": " << lResult;
            return NkWString();
        }
        const DWORD cb = static_cast<DWORD>((strValue.size() + 1) * sizeof(WCHAR));
        lResult = RegSetValueExW(hKey, WSZ("Mark"), 0, REG_SZ, reinterpret_cast<const BYTE*>(strValue.c_str()), cb);
        RegCloseKey(hKey);
        EXPECT_EQ(lResult, ERROR_SUCCESS);
        return strKey;
    }

    // The value "Mark" of HKLM\strKey in the view (0: the process's own), or the error of the
    // open or the read as "error N".
    static std::string ReadMark(const NkWString& strKey, REGSAM view) {
        HKEY hKey = nullptr;
        LONG lResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, KEY_READ | view, &hKey);
        if (lResult != ERROR_SUCCESS) return "error " + std::to_string(lResult);
        WCHAR szValue[64] = {};
        DWORD cb = sizeof szValue - sizeof(WCHAR);
        DWORD dwType = 0;
        lResult = RegQueryValueExW(hKey, WSZ("Mark"), nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &cb);
        RegCloseKey(hKey);
        if (lResult != ERROR_SUCCESS) return "error " + std::to_string(lResult);
        return NkToUtf8(szValue);
    }

    static void DeleteKey(const NkWString& strKey, REGSAM view) {
        if (strKey.empty()) return;
        EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), view, 0), ERROR_SUCCESS);
    }
};

// IsWow64Process answers FALSE for a 64-bit process: it does not run under WOW64.
TEST_F(ConformanceTest, SixtyFourBitProcessIsNotUnderWow64) {
    BOOL bWow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &bWow64));
    EXPECT_FALSE(bWow64);
}

// The system folder is System32; the 32-bit programs' system folder, SysWOW64, beside it.
TEST_F(ConformanceTest, SystemFoldersOfASixtyFourBitMachine) {
    WCHAR szSystem[MAX_PATH] = {};
    const UINT cchSystem = GetSystemDirectoryW(szSystem, MAX_PATH);
    ASSERT_GT(cchSystem, 0u);
    EXPECT_EQ(cchSystem, NkWcsLen(szSystem));
    EXPECT_TRUE(EndsWithFolder(szSystem, WSZ("System32"))) << NkToUtf8(szSystem);

    WCHAR szWow64[MAX_PATH] = {};
    const UINT cchWow64 = GetSystemWow64DirectoryW(szWow64, MAX_PATH);
    ASSERT_GT(cchWow64, 0u);
    EXPECT_EQ(cchWow64, NkWcsLen(szWow64));
    EXPECT_TRUE(EndsWithFolder(szWow64, WSZ("SysWOW64"))) << NkToUtf8(szWow64);
    // Both in the same Windows folder.
    const NkWString strSystem(szSystem), strWow64(szWow64);
    EXPECT_EQ(NkWcsNICmp(strSystem.c_str(), strWow64.c_str(), strSystem.find_last_of(WSZ('\\')) + 1), 0);

    // A buffer too small: the length needed, with the terminating zero.
    WCHAR szSmall[4] = {};
    EXPECT_EQ(GetSystemWow64DirectoryW(szSmall, 4), cchWow64 + 1);
}

// No folder redirection for a 64-bit process: a file written through the system folder is in
// System32, not in SysWOW64; "Sysnative" (a 32-bit process's name of System32) is no folder;
// the redirection cannot be turned off, as there is none (ERROR_INVALID_FUNCTION).
TEST_F(ConformanceTest, SixtyFourBitProcessHasNoFolderRedirection) {
    WCHAR szSystem[MAX_PATH] = {}, szWow64[MAX_PATH] = {}, szWindows[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(szSystem, MAX_PATH), 0u);
    ASSERT_GT(GetSystemWow64DirectoryW(szWow64, MAX_PATH), 0u);
    ASSERT_GT(GetWindowsDirectoryW(szWindows, MAX_PATH), 0u);
    const NkWString strName = WSZ("\\") + UniqueName() + WSZ(".txt");
    const NkWString strInSystem = szSystem + strName;
    HANDLE hFile = CreateFileW(strInSystem.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(hFile);
    EXPECT_NE(GetFileAttributesW(strInSystem.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((szWow64 + strName).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileW(strInSystem.c_str()));

    EXPECT_EQ(GetFileAttributesW((NkWString(szWindows) + WSZ("\\Sysnative")).c_str()), INVALID_FILE_ATTRIBUTES);

    PVOID pOld = nullptr;
    SetLastError(0);
    EXPECT_FALSE(Wow64DisableWow64FsRedirection(&pOld));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    SetLastError(0);
    EXPECT_FALSE(Wow64RevertWow64FsRedirection(pOld));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

// HKLM\SOFTWARE: what a 32-bit program writes (KEY_WOW64_32KEY) is in WOW6432Node of the 64-bit
// view, which is this process's own; what the 64-bit view holds is not in the 32-bit view.
TEST_F(ConformanceTest, SoftwareKeyHasTwoViews) {
    const NkWString strKey32 = CreateMarkedKey(WSZ("SOFTWARE"), KEY_WOW64_32KEY, WSZ("written as 32-bit"));
    ASSERT_FALSE(strKey32.empty());
    const NkWString strName = strKey32.substr(strKey32.find(WSZ('\\')) + 1);
    const NkWString strInNode = WSZ("SOFTWARE\\WOW6432Node\\") + strName;
    const std::string strNotFound = "error " + std::to_string(ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(ReadMark(strKey32, KEY_WOW64_32KEY), "written as 32-bit");
    EXPECT_EQ(ReadMark(strInNode, KEY_WOW64_64KEY), "written as 32-bit");
    EXPECT_EQ(ReadMark(strInNode, 0), "written as 32-bit");
    EXPECT_EQ(ReadMark(strKey32, KEY_WOW64_64KEY), strNotFound);
    EXPECT_EQ(ReadMark(strKey32, 0), strNotFound);

    const NkWString strKey64 = CreateMarkedKey(WSZ("SOFTWARE"), KEY_WOW64_64KEY, WSZ("written as 64-bit"));
    ASSERT_FALSE(strKey64.empty());
    EXPECT_EQ(ReadMark(strKey64, 0), "written as 64-bit");
    EXPECT_EQ(ReadMark(strKey64, KEY_WOW64_32KEY), strNotFound);

    // Each is deleted in its own view; the other view still does not see it.
    DeleteKey(strKey32, KEY_WOW64_32KEY);
    DeleteKey(strKey64, KEY_WOW64_64KEY);
    EXPECT_EQ(ReadMark(strInNode, 0), strNotFound);
    EXPECT_EQ(ReadMark(strKey64, 0), strNotFound);
}

// HKLM\SYSTEM is not redirected: both views are the one key.
TEST_F(ConformanceTest, SystemKeyIsShared) {
    const NkWString strKey = CreateMarkedKey(WSZ("SYSTEM"), KEY_WOW64_32KEY, WSZ("one key"));
    ASSERT_FALSE(strKey.empty());
    EXPECT_EQ(ReadMark(strKey, KEY_WOW64_64KEY), "one key");
    EXPECT_EQ(ReadMark(strKey, 0), "one key");
    const NkWString strName = strKey.substr(strKey.find(WSZ('\\')) + 1);
    EXPECT_EQ(ReadMark(WSZ("SYSTEM\\WOW6432Node\\") + strName, 0), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    DeleteKey(strKey, KEY_WOW64_64KEY);
    EXPECT_EQ(ReadMark(strKey, KEY_WOW64_32KEY), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
}

// Under wine (run-under-wine.sh sets NK_UNDER_WINE) run by the Unix user root (wine names the
// Windows user after it).
bool UnderWineAsRoot() {
    const char* pszUser = std::getenv("USERNAME");
    return std::getenv("NK_UNDER_WINE") && pszUser && std::string(pszUser) == "root";
}

// A read-only file refuses to be replaced by CopyFileW, opened for writing or deleted, each with
// ERROR_ACCESS_DENIED; once the attribute is cleared, all three work.
TEST_F(ConformanceTest, ReadOnlyFileRefusesChanges) {
    if (UnderWineAsRoot())
        GTEST_SKIP() << "wine keeps the read-only attribute as the file's Unix write permission, which root is "
                        "never refused";
    WCHAR szTemp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, szTemp), 0u);
    const NkWString strName = UniqueName();
    const NkWString strSource = NkWString(szTemp) + strName + WSZ("-source.txt");
    const NkWString strKept = NkWString(szTemp) + strName + WSZ("-kept.txt");
    for (const NkWString& strPath : {strSource, strKept}) {
        HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << NkToUtf8(strPath) << ": " << GetLastError();
        DWORD dwWritten = 0;
        EXPECT_TRUE(WriteFile(hFile, "abc", 3, &dwWritten, nullptr));
        CloseHandle(hFile);
    }
    ASSERT_TRUE(SetFileAttributesW(strKept.c_str(), FILE_ATTRIBUTE_READONLY));

    SetLastError(0);
    EXPECT_FALSE(CopyFileW(strSource.c_str(), strKept.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(0);
    HANDLE hWrite = CreateFileW(strKept.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(hWrite, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (hWrite != INVALID_HANDLE_VALUE) CloseHandle(hWrite);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(strKept.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(GetFileAttributesW(strKept.c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_TRUE(SetFileAttributesW(strKept.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(CopyFileW(strSource.c_str(), strKept.c_str(), FALSE));
    EXPECT_TRUE(DeleteFileW(strKept.c_str()));
    EXPECT_TRUE(DeleteFileW(strSource.c_str()));
}

}  // namespace
