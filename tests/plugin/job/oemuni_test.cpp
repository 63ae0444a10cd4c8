// The module's exports, the class factory, the plug-in object's methods and the DDI hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "ddihooks.h"
#include "module.h"
#include "plugin_fixture.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Hex;

// Written into out-parameters and the thread's last error before a call; finding it unchanged
// afterwards shows that the call left that location alone.
constexpr DWORD kMarker = 0xDEADBEEF;
// The tests expect this identifier to be refused both as a class id and as an interface id.
const IID kUnknownIid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// ---- exports and class factory ----------------------------------------------------------------
TEST(ModuleTest, UnknownClassIdIsRefusedAndCreatesNothing) {
    // The count is taken before the call, so the check below holds whatever objects earlier tests
    // left alive.
    LONG before = ModuleObjectCount();
    // The pointer is preset to a non-null value, so the check below shows that the refusal writes
    // nullptr rather than leaving the old value.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(kUnknownIid, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(ModuleObjectCount(), before);
}

// DllCanUnloadNow answers S_FALSE while any factory, server lock or plug-in object remains, and
// S_OK only when none is left.
TEST(ModuleTest, CanUnloadOnlyWithoutLocksAndLiveObjects) {
    // This requires that every earlier test released what it created; a leak there fails here
    // first.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    void* pv = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), S_OK);
    auto* pFactory = static_cast<IClassFactory*>(pv);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the factory itself is alive

    // The lock is taken before the factory is released, so at the next check the lock count alone
    // keeps the module loaded.
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // locked
    // A second factory is fetched only to undo the lock; after LockServer(FALSE) this factory is
    // the only hold left.
    ASSERT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), S_OK);
    pFactory = static_cast<IClassFactory*>(pv);
    pFactory->LockServer(FALSE);

    void* pPlugin = nullptr;
    // The plug-in is created and the factory then released, so the check below shows that a live
    // plug-in object alone keeps the module.
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IPrintOemUni, &pPlugin), S_OK);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a plug-in object lives
    static_cast<IPrintOemUni*>(pPlugin)->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ModuleTest, FactoryRefusesAggregationAndUnknownInterfaces) {
    void* pv = nullptr;
    // The factory is asked for IID_IUnknown; the casts below use the answered pointer as the
    // factory interface.
    ASSERT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IUnknown, &pv), S_OK);
    auto* pFactory = static_cast<IClassFactory*>(static_cast<IUnknown*>(pv));
    void* pOut = reinterpret_cast<void*>(1);
    // Any non-null outer unknown must be refused; the factory itself is passed here as that outer
    // object.
    EXPECT_EQ(pFactory->CreateInstance(reinterpret_cast<IUnknown*>(pFactory), IID_IPrintOemUni, &pOut),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pOut, nullptr);
    LONG before = ModuleObjectCount();
    // An unknown interface on CreateInstance fails after an object was made, and the count check
    // below shows that object is destroyed again.
    EXPECT_EQ(pFactory->CreateInstance(nullptr, kUnknownIid, &pOut), E_NOINTERFACE);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(ModuleObjectCount(), before);  // the object made for the failed query is gone
    EXPECT_EQ(pFactory->QueryInterface(kUnknownIid, &pOut), E_NOINTERFACE);
    EXPECT_EQ(pOut, nullptr);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ModuleTest, AllocationFailuresAnswerOutOfMemoryAndCreateNothing) {
    // The factory and the plug-in object live in blocks of the module's allocator, so that a
    // failed allocation reaches the caller as E_OUTOFMEMORY.
    nk::sim::ScopedMachine machine;
    LONG before = ModuleObjectCount();
    void* pv = reinterpret_cast<void*>(1);
    // The next allocation on the simulated machine fails, which is the factory's own block.
    machine->failures.FailAllocation(1);
    EXPECT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), E_OUTOFMEMORY);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(ModuleObjectCount(), before);

    // With no failure planned, the same call succeeds, so the failure above came from the
    // allocation alone.
    ASSERT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), S_OK);
    auto* pFactory = static_cast<IClassFactory*>(pv);
    void* pPlugin = reinterpret_cast<void*>(1);
    // This time the failing allocation is the plug-in object's block inside CreateInstance.
    machine->failures.FailAllocation(1);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IPrintOemUni, &pPlugin), E_OUTOFMEMORY);
    EXPECT_EQ(pPlugin, nullptr);
    EXPECT_EQ(ModuleObjectCount(), before + 1);  // the factory only
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// ---- the plug-in object ------------------------------------------------------------------------
class PluginObjectTest : public nktest::PluginFixture {};

TEST_F(PluginObjectTest, QueryInterfaceAnswersItsTwoInterfacesOnly) {
    void* pv = nullptr;
    // Each successful query adds a reference, so every one is paired with a Release to keep the
    // object's count as the fixture expects.
    ASSERT_EQ(Plugin().QueryInterface(IID_IPrintOemUni, &pv), S_OK);
    EXPECT_EQ(pv, static_cast<IPrintOemUni*>(&Plugin()));
    Plugin().Release();
    ASSERT_EQ(Plugin().QueryInterface(IID_IUnknown, &pv), S_OK);
    Plugin().Release();
    // The pointer is preset non-null so the refusal below must write nullptr.
    pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(Plugin().QueryInterface(IID_IPrintOemDriverUni, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

TEST_F(PluginObjectTest, GetInfoAnswersSignatureAndVersionWithTheirSizes) {
    // Each case checks the HRESULT, the needed size, the last error and the first buffer DWORD. A
    // 2-byte buffer still reports 4 bytes needed. Publisher info reports 8 needed yet fails with
    // the last error untouched.
    struct Case {
        const char* name;
        DWORD dwMode;
        DWORD cbBuffer;
        bool bNeededPtr;
        HRESULT hr;
        DWORD dwNeeded;     // kMarker: left alone
        DWORD dwLastError;  // kMarker: left alone
        DWORD dwValue;      // written value, kMarker: nothing written
    } cases[] = {
        {"signature", OEMGI_GETSIGNATURE, 4, true, S_OK, 4, kMarker, 0x4D534654},
        {"version", OEMGI_GETVERSION, 8, true, S_OK, 4, kMarker, 1},
        {"signature, 2-byte buffer", OEMGI_GETSIGNATURE, 2, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, kMarker},
        {"interface version is not answered", OEMGI_GETINTERFACEVERSION, 4, true, E_FAIL, kMarker,
         ERROR_INVALID_PARAMETER, kMarker},
        {"publisher info", OEMGI_GETPUBLISHERINFO, 4, true, E_FAIL, 8, kMarker, kMarker},
        {"no needed location", OEMGI_GETSIGNATURE, 4, false, E_FAIL, kMarker, ERROR_INVALID_PARAMETER, kMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two DWORDs back the version case's 8-byte buffer; only the first DWORD is compared.
        DWORD buffer[2] = {kMarker, kMarker};
        DWORD dwNeeded = kMarker;
        // The marker lets the cases that must not touch the last error be told apart from those
        // that set it.
        SetLastError(kMarker);
        EXPECT_EQ(Plugin().GetInfo(c.dwMode, buffer, c.cbBuffer, c.bNeededPtr ? &dwNeeded : nullptr), c.hr);
        EXPECT_EQ(dwNeeded, c.dwNeeded);
        EXPECT_EQ(GetLastError(), c.dwLastError);
        EXPECT_EQ(buffer[0], c.dwValue);
    }
}

// The test's view of the plug-in's private devmode section: a size, a signature, a version and
// three values, six DWORDs in all.
struct PrivateDevMode {
    DWORD dwSize, dwSignature, dwVersion, dwValue1, dwValue2, dwValue3;
};
// The layout must stay at 24 bytes, the size that OEMDM_SIZE reports in cbBufSize below.
static_assert(sizeof(PrivateDevMode) == 24);

TEST_F(PluginObjectTest, DevModeKeepsThePrivateSectionValid) {
    OEMDMPARAM param{};
    param.cbSize = sizeof param;
    EXPECT_EQ(Plugin().DevMode(OEMDM_SIZE, &param), S_OK);
    EXPECT_EQ(param.cbBufSize, 24u);

    // The values 77, 77 and 5 are preset so that OEMDM_DEFAULT visibly zeroes the first two. The
    // third value is not checked.
    PrivateDevMode out{0, 0, 0, 77, 77, 5};
    param.pOEMDMOut = &out;
    EXPECT_EQ(Plugin().DevMode(OEMDM_DEFAULT, &param), S_OK);
    EXPECT_EQ(out.dwSize, 24u);
    EXPECT_EQ(out.dwSignature, 0x4D534654u);
    EXPECT_EQ(out.dwVersion, 1u);
    EXPECT_EQ(out.dwValue1, 0u);
    EXPECT_EQ(out.dwValue2, 0u);

    // Merge: values above 100 become 0, 100 stays.
    struct MergeCase {
        DWORD dwSecond;
        DWORD dwExpected;
    } merges[] = {{150, 0}, {100, 100}, {0, 0}};
    for (const MergeCase& m : merges) {
        SCOPED_TRACE(m.dwSecond);
        // The input carries the plug-in's own signature, size and version, so the merge takes its
        // values: 30 and 9 are copied across, and the second value passes only when it is at most
        // 100.
        PrivateDevMode in{24, 0x4D534654, 1, 30, m.dwSecond, 9};
        // The output starts zeroed, so the 30 and 9 found afterwards can only have come from the
        // input.
        PrivateDevMode merged{24, 0x4D534654, 1, 0, 0, 0};
        param.pOEMDMIn = &in;
        param.pOEMDMOut = &merged;
        EXPECT_EQ(Plugin().DevMode(OEMDM_MERGE, &param), S_OK);
        EXPECT_EQ(merged.dwValue1, 30u);
        EXPECT_EQ(merged.dwValue2, m.dwExpected);
        EXPECT_EQ(merged.dwValue3, 9u);  // carried over
    }

    // Convert from a foreign section: values 0, our signature, size 24, version 1.
    PrivateDevMode foreign{24, 0x11223344, 7, 50, 60, 70};
    // The output is preset to 5, 6 and 7, and the input carries a foreign signature and version 7.
    // The checks show that conversion zeroes the values and rewrites the header fields.
    PrivateDevMode converted{24, 0x4D534654, 1, 5, 6, 7};
    param.pOEMDMIn = &foreign;
    param.pOEMDMOut = &converted;
    EXPECT_EQ(Plugin().DevMode(OEMDM_CONVERT, &param), S_OK);
    EXPECT_EQ(converted.dwValue1, 0u);
    EXPECT_EQ(converted.dwValue2, 0u);
    EXPECT_EQ(converted.dwSignature, 0x4D534654u);
    EXPECT_EQ(converted.dwSize, 24u);
    EXPECT_EQ(converted.dwVersion, 1u);

    // A size field claiming more than the section never copies past it.
    struct {
        PrivateDevMode section;
        DWORD dwGuard;
    } big{{1000, 0x4D534654, 1, 1, 2, 3}, 0xAAAAAAAA}, target{{1000, 0x4D534654, 1, 0, 0, 0}, 0xBBBBBBBB};
    // Both sections claim 1000 bytes. The guard DWORD after the target must stay 0xBBBBBBBB, which
    // shows that at most the 24-byte section was written, and dwSize is set back to 24.
    param.pOEMDMIn = &big.section;
    param.pOEMDMOut = &target.section;
    EXPECT_EQ(Plugin().DevMode(OEMDM_CONVERT, &param), S_OK);
    EXPECT_EQ(target.dwGuard, 0xBBBBBBBBu);
    EXPECT_EQ(target.section.dwSize, 24u);

    SetLastError(kMarker);
    // The test expects a mode outside those handled above to fail with ERROR_INVALID_PARAMETER as
    // the last error.
    EXPECT_EQ(Plugin().DevMode(5, &param), E_FAIL);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(kMarker);
    // A missing parameter block fails the same way, even for OEMDM_SIZE.
    EXPECT_EQ(Plugin().DevMode(OEMDM_SIZE, nullptr), E_FAIL);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PluginObjectTest, EnableDriverHandsOverTheHookTableInItsOrder) {
    DRVENABLEDATA ded{};
    // The engine version passed is 0x00030000; the plug-in answers its own driver version of
    // 0x00010000.
    EXPECT_EQ(Plugin().EnableDriver(0x00030000, sizeof ded, &ded), S_OK);
    EXPECT_EQ(ded.iDriverVersion, 0x00010000u);
    // This is an ASSERT so that the loop never reads beyond the table when the count differs.
    ASSERT_EQ(ded.c, 29u);
    // These are the expected iFunc values, slot by slot. Any reordering of the plug-in's hook
    // table must be mirrored here.
    const ULONG kOrder[29] = {71, 18, 19, 13, 15, 47, 37, 68, 31, 17, 70, 53, 26, 28, 27,
                              12, 20, 69, 16, 14, 23, 74, 35, 34, 33, 32, 57, 58, 24};
    for (ULONG i = 0; i < 29; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ded.pdrvfn[i].iFunc, kOrder[i]);
        EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
    }
}

TEST_F(PluginObjectTest, ImplementedMethodsAreMatchedExactly) {
    const char* kImplemented[] = {"CommandCallback", "Compression",     "DownloadCharGlyph", "DownloadFontHeader",
                                  "FilterGraphics",  "HalftonePattern", "ImageProcessing",   "MemoryUsage",
                                  "OutputCharStr",   "SendFontCmd",     "TTDownloadMethod",  "TTYGetInfo",
                                  "TextOutAsBitmap", "WritePrinter"};
    for (const char* psz : kImplemented) {
        // The name is copied into a std::string, so the call gets a separate writable buffer
        // rather than a string literal.
        std::string name(psz);
        EXPECT_EQ(Plugin().GetImplementedMethod(name.data()), S_OK) << name;
    }
    // The refused names are one not in the list, the wrong letter case, a trailing space, an empty
    // name, and a method the plug-in has but does not report.
    for (const char* psz : {"DriverDMS", "commandcallback", "ImageProcessing ", "", "EnablePDEV"}) {
        std::string name(psz);
        EXPECT_EQ(Plugin().GetImplementedMethod(name.data()), S_FALSE) << name;
    }
    EXPECT_EQ(Plugin().GetImplementedMethod(nullptr), S_FALSE);
}

TEST_F(PluginObjectTest, MethodsNotImplementedAnswerENotImpl) {
    DWORD dw = kMarker;
    INT i = 0;
    EXPECT_EQ(Plugin().DriverDMS(nullptr, nullptr, 0, &dw), E_NOTIMPL);
    EXPECT_EQ(Plugin().Compression(&m_devobj, nullptr, nullptr, 0, 0, &i), E_NOTIMPL);
    EXPECT_EQ(Plugin().HalftonePattern(&m_devobj, nullptr, 0, 0, 0, 0, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(Plugin().MemoryUsage(&m_devobj, nullptr), E_NOTIMPL);
    EXPECT_EQ(Plugin().TTYGetInfo(&m_devobj, 0, nullptr, 0, &dw), E_NOTIMPL);
    EXPECT_EQ(Plugin().DownloadFontHeader(&m_devobj, nullptr, &dw), E_NOTIMPL);
    EXPECT_EQ(Plugin().DownloadCharGlyph(&m_devobj, nullptr, 0, &dw, &dw), E_NOTIMPL);
    EXPECT_EQ(Plugin().OutputCharStr(&m_devobj, nullptr, 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(Plugin().SendFontCmd(&m_devobj, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(Plugin().TextOutAsBitmap(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0),
              E_NOTIMPL);
    // TTDownloadMethod answers S_OK yet, unlike the others, leaves its result location as it was.
    EXPECT_EQ(Plugin().TTDownloadMethod(&m_devobj, nullptr, &dw), S_OK);
    EXPECT_EQ(dw, kMarker);  // the result location is not written
    // The same device object is passed as both the old and the new device.
    EXPECT_EQ(Plugin().ResetPDEV(&m_devobj, &m_devobj), S_OK);
}

TEST_F(PluginObjectTest, FilterGraphicsWritesOnceAndIsNotJournaled) {
    // The settings are stored, the folder for the journal is created, and the device is enabled
    // before the document start, so the journal exists when filtering begins.
    SetMisc();
    CreatePackageFolder();
    ASSERT_TRUE(EnableDevice());
    Callback(VTX_STARTDOC);
    // Writes made by the document start are cleared, so only the filter's writes are counted
    // below.
    Services().ClearWrites();
    Bytes data = Hex("1D 76 30 00 01 00 01 00 FF");
    // The data reaches the driver services as one write holding all nine bytes, unchanged.
    EXPECT_EQ(Plugin().FilterGraphics(&m_devobj, data.data(), static_cast<DWORD>(data.size())), S_OK);
    ASSERT_EQ(Services().WriteSizes(), std::vector<DWORD>{9});
    EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), data));
    // A short write is planned, so the second call sees fewer bytes written than it gave and
    // answers E_FAIL.
    Services().PlanWriteFault(1, CDriverServices::WriteFault::Short, 1);
    EXPECT_EQ(Plugin().FilterGraphics(&m_devobj, data.data(), static_cast<DWORD>(data.size())), E_FAIL);
    // The journal is closed first, so its file is complete when it is read below.
    Plugin().CloseJournal();
    // The journal (named by the fixture's clock) holds the document start only, not the
    // filtered bytes.
    EXPECT_TRUE(BytesEqual(nktest::ReadFileBytes(nktest::PackageFolder() / "20240314_153012.jnl"),
                           Hex("1B 40 1B 3D 01")));
}

TEST_F(PluginObjectTest, EnablePdevFailsWhenTheDeviceStateCannotBeMade) {
    SetMisc();
    // The first allocation made during EnablePDEV fails. SetMisc switched the log on, so the
    // failure line is written.
    Machine().failures.FailAllocation(1);
    EXPECT_FALSE(EnableDevice());
    EXPECT_TRUE(nktest::LogHasLine("OEMEnablePDEV : pOemPDEV is NULL."));
}

TEST_F(PluginObjectTest, DisableDriverReleasesTheDriverServices) {
    // An AddRef and Release pair reads the current reference count without changing it.
    Services().AddRef();
    ULONG cBefore = Services().Release();
    EXPECT_EQ(Plugin().DisableDriver(), S_OK);
    Services().AddRef();
    // DisableDriver dropped exactly one reference to the services.
    EXPECT_EQ(Services().Release(), cBefore - 1);
    // Published again after DisableDriver, the interface is taken once more.
    EXPECT_EQ(Plugin().PublishDriverInterface(&Services()), S_OK);
    EXPECT_EQ(Plugin().DriverServices(), &Services());
}

// ---- the DDI hooks -----------------------------------------------------------------------------
// Unidrv's own functions as the hooks should call them, recording what they got.
struct UnidrvCalls {
    std::vector<std::string> names;
    RECTL rcLast{};
    LONG lineArgs[4] = {};
};
// The functions below are plain function pointers in a DRVFN table, so they reach the recorder
// through this pointer. SetUp sets it and TearDown clears it.
UnidrvCalls* g_pCalls = nullptr;

BOOL UnidrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* prcl, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                  ROP4) {
    g_pCalls->names.push_back("BitBlt");
    g_pCalls->rcLast = *prcl;
    return TRUE;
}
BOOL UnidrvStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL* prcl,
                      RECTL*, POINTL*, ULONG) {
    g_pCalls->names.push_back("StretchBlt");
    g_pCalls->rcLast = *prcl;
    return TRUE;
}
BOOL UnidrvNextBand(SURFOBJ*, POINTL*) {
    g_pCalls->names.push_back("NextBand");
    return TRUE;
}
BOOL UnidrvStartBanding(SURFOBJ*, POINTL*) {
    g_pCalls->names.push_back("StartBanding");
    return TRUE;
}
BOOL UnidrvLineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX) {
    g_pCalls->names.push_back("LineTo");
    g_pCalls->lineArgs[0] = x1;
    g_pCalls->lineArgs[1] = y1;
    g_pCalls->lineArgs[2] = x2;
    g_pCalls->lineArgs[3] = y2;
    // The tests check that the hook returns this FALSE as it is.
    return FALSE;  // passed back as it is
}
// The tests expect the hook never to call this function.
BOOL UnidrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
    g_pCalls->names.push_back("RealizeBrush");
    return FALSE;
}
BOOL UnidrvStartDoc(SURFOBJ*, LPWSTR, DWORD) {
    g_pCalls->names.push_back("StartDoc");
    return TRUE;
}

// Any function pointer is turned into PFN through a plain function-pointer type, the form that
// DRVFN entries store.
template <typename Fn>
PFN AsPfn(Fn pfn) {
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(pfn));
}

class HookTest : public nktest::PluginFixture {
protected:
    void SetUp() override {
        nktest::PluginFixture::SetUp();
        g_pCalls = &m_calls;
        // The fixture's DRVENABLEDATA is filled before EnableDevice, so EnablePDEV receives these
        // seven functions as Unidrv's own.
        m_unidrv = {{INDEX_DrvBitBlt, AsPfn(&UnidrvBitBlt)},
                    {INDEX_DrvStretchBlt, AsPfn(&UnidrvStretchBlt)},
                    {INDEX_DrvNextBand, AsPfn(&UnidrvNextBand)},
                    {INDEX_DrvStartBanding, AsPfn(&UnidrvStartBanding)},
                    {INDEX_DrvLineTo, AsPfn(&UnidrvLineTo)},
                    {INDEX_DrvRealizeBrush, AsPfn(&UnidrvRealizeBrush)},
                    {INDEX_DrvStartDoc, AsPfn(&UnidrvStartDoc)}};
        m_ded.c = static_cast<ULONG>(m_unidrv.size());
        m_ded.pdrvfn = m_unidrv.data();
        SetMisc();
        ASSERT_TRUE(EnableDevice());
        // The hooks get only the surface; its dhpdev leads them to the device object, and through
        // it to the plug-in's state.
        m_surface.dhpdev = reinterpret_cast<DHPDEV>(&m_devobj);
        // The hooks are read from this table. Hook below answers nullptr for an index that is not
        // in it.
        Plugin().EnableDriver(0x00030000, sizeof m_hooks, &m_hooks);
    }
    void TearDown() override {
        g_pCalls = nullptr;
        nktest::PluginFixture::TearDown();
    }
    // Searches the hook table linearly by iFunc and casts the entry to the requested signature. A
    // missing index gives nullptr, which must not be called.
    template <typename Fn>
    Fn Hook(ULONG iFunc) {
        for (ULONG i = 0; i < m_hooks.c; ++i)
            if (m_hooks.pdrvfn[i].iFunc == iFunc) return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(m_hooks.pdrvfn[i].pfn));
        return nullptr;
    }
    BOOL BitBlt(RECTL rc) {
        return Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(&m_surface, nullptr, nullptr, nullptr, nullptr, &rc, nullptr,
                                                    nullptr, nullptr, nullptr, 0xCCCC);
    }
    BOOL StretchBlt(RECTL rc) {
        return Hook<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(&m_surface, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                            nullptr, &rc, &rc, nullptr, 3);
    }
    BOOL NextBand() {
        POINTL pt{0, 0};
        return Hook<PFN_DrvNextBand>(INDEX_DrvNextBand)(&m_surface, &pt);
    }
    // Copies the device state's image rectangle list, one 8-byte record per rectangle; the list is
    // empty while its size is 0.
    Bytes RectList() const { return Bytes(State()->pImgRectBuf, State()->pImgRectBuf + State()->dwImgRectBufSize); }

    UnidrvCalls m_calls;
    std::vector<DRVFN> m_unidrv;
    DRVENABLEDATA m_hooks{};
    SURFOBJ m_surface{};
};

// Rectangle records: left, top, right, bottom as 16-bit little-endian values.
const Bytes kRectA = Hex("0A 00 14 00 1E 00 28 00");  // 10, 20, 30, 40
const Bytes kRectB = Hex("2C 01 0A 00 BC 02 5A 00");  // 300, 10, 700, 90

// A transferred rectangle stays pending and enters the list only when the next transfer or
// NextBand arrives, so records appear one step late.
TEST_F(HookTest, TwoBitBltsThenNextBandListBothInOrder) {
    EXPECT_TRUE(BitBlt({10, 20, 30, 40}));
    EXPECT_TRUE(RectList().empty());  // pending until the next transfer or the band's end
    EXPECT_TRUE(BitBlt({300, 10, 700, 90}));
    EXPECT_TRUE(BytesEqual(RectList(), kRectA));
    EXPECT_TRUE(NextBand());
    EXPECT_TRUE(BytesEqual(RectList(), nktest::Cat({kRectA, kRectB})));
    EXPECT_EQ(m_calls.names, (std::vector<std::string>{"BitBlt", "BitBlt", "NextBand"}));
    // Unidrv received the second rectangle as the hook got it.
    EXPECT_EQ(m_calls.rcLast.left, 300);
    // The pending rectangle was cleared: another band end adds nothing.
    NextBand();
    // 16 bytes is two 8-byte records; the second NextBand added no third.
    EXPECT_EQ(RectList().size(), 16u);
}

// StretchBlt replaces the pending rectangle with its own, so after the band ends only B is listed.
TEST_F(HookTest, StretchBltDropsThePendingRectangle) {
    BitBlt({10, 20, 30, 40});
    StretchBlt({300, 10, 700, 90});
    NextBand();
    EXPECT_TRUE(BytesEqual(RectList(), kRectB));
}

TEST_F(HookTest, StartBandingClearsThePendingRectangle) {
    BitBlt({10, 20, 30, 40});
    POINTL pt{0, 0};
    EXPECT_TRUE(Hook<PFN_DrvStartBanding>(INDEX_DrvStartBanding)(&m_surface, &pt));
    NextBand();
    EXPECT_TRUE(RectList().empty());
    // An all-zero rectangle counts as empty and never enters the list.
    BitBlt({0, 0, 0, 0});
    NextBand();
    EXPECT_TRUE(RectList().empty());
}

TEST_F(HookTest, HooksPassTheirArgumentsAndAnswerUnidrvsResult) {
    auto pfnLineTo = Hook<PFN_DrvLineTo>(INDEX_DrvLineTo);
    EXPECT_FALSE(pfnLineTo(&m_surface, nullptr, nullptr, 1, 2, 3, 4, nullptr, 0x0D0D));
    EXPECT_EQ(m_calls.lineArgs[0], 1);
    EXPECT_EQ(m_calls.lineArgs[3], 4);
    // RealizeBrush answers TRUE without calling Unidrv.
    EXPECT_TRUE(Hook<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush)(nullptr, &m_surface, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(m_calls.names, (std::vector<std::string>{"LineTo"}));
    // A function Unidrv did not hand over answers FALSE and draws nothing.
    EXPECT_FALSE(Hook<PFN_DrvPaint>(INDEX_DrvPaint)(&m_surface, nullptr, nullptr, nullptr, 0));
}

// The job id is stored both in the device state and in the log's module-wide job id, which the
// fixture resets to 0 around each test.
TEST_F(HookTest, StartDocStoresTheJobId) {
    WCHAR szDoc[] = WSZ("Receipt");
    EXPECT_TRUE(Hook<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&m_surface, szDoc, 42));
    EXPECT_EQ(State()->dwJobId, 42u);
    EXPECT_EQ(GetLogJobId(), 42u);
    EXPECT_EQ(m_calls.names.back(), "StartDoc");
}

}  // namespace
