// The module's exports and the class factory.
#include "module.h"

#include "debuglog.h"
#include "oemuni.h"

namespace {
// Raised and lowered only by LockServer and read by DllCanUnloadNow.
LONG volatile g_cServerLocks = 0;  // lock count of the class factory
LONG volatile g_cComponents = 0;   // live plug-in objects and class factories
}  // namespace

// Each factory and plug-in object calls the first from its constructor and the second from its
// destructor, so the count is the number of live ones.
void ModuleObjectCreated() { InterlockedIncrement(&g_cComponents); }
void ModuleObjectDestroyed() { InterlockedDecrement(&g_cComponents); }
// A compare-exchange of 0 with 0 leaves the value as it is and serves as an interlocked read.
LONG ModuleLockCount() { return InterlockedCompareExchange(&g_cServerLocks, 0, 0); }
LONG ModuleObjectCount() { return InterlockedCompareExchange(&g_cComponents, 0, 0); }

// ---- class factory ------------------------------------------------------------------------------
OemUniClassFactory::OemUniClassFactory() : m_cRef(1) { ModuleObjectCreated(); }
OemUniClassFactory::~OemUniClassFactory() { ModuleObjectDestroyed(); }

HRESULT OemUniClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both interfaces are answered through the same IClassFactory pointer; any other id clears
    // *ppv.
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG OemUniClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG OemUniClassFactory::Release() {
    // The decremented local value is returned because the members may not be read after delete
    // this.
    LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
}

HRESULT OemUniClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    LogMessage("CreateInstance : START");
    if (ppv) *ppv = nullptr;
    if (pUnkOuter) {
        LogMessage("CreateInstance : CLASS_E_NOAGGREGATION");
        return CLASS_E_NOAGGREGATION;
    }
    // The class's own operator new is noexcept and answers NULL on a failed LocalAlloc, so this
    // check can be reached.
    auto* pPlugin = new OemUniPlugin();
    if (!pPlugin) {
        LogMessage("CreateInstance : E_OUTOFMEMORY");
        return E_OUTOFMEMORY;
    }
    // The object starts at 1 reference; a successful QueryInterface raises it to 2 and the Release
    // below leaves the caller's one, while a failed one lets Release drop it to 0 and delete it.
    HRESULT hr = pPlugin->QueryInterface(riid, ppv);
    pPlugin->Release();
    LogMessage("CreateInstance : END (0x%08X)", static_cast<unsigned>(hr));
    return hr;
}

HRESULT OemUniClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        InterlockedIncrement(&g_cServerLocks);
    else
        InterlockedDecrement(&g_cServerLocks);
    return S_OK;
}

// ---- exports --------------------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    // *ppv is cleared first so every failure leaves NULL behind.
    if (ppv) *ppv = nullptr;
    if (rclsid != CLSID_OEMRENDER) return CLASS_E_CLASSNOTAVAILABLE;
    auto* pFactory = new OemUniClassFactory();
    if (!pFactory) return E_OUTOFMEMORY;
    HRESULT hr = pFactory->QueryInterface(riid, ppv);
    pFactory->Release();
    return hr;
}

HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    // S_FALSE keeps the DLL loaded while a LockServer(TRUE) is outstanding or any factory or
    // plug-in object is alive.
    return (ModuleLockCount() > 0 || ModuleObjectCount() > 0) ? S_FALSE : S_OK;
}

#ifdef _WIN32
// The DLL entry routine answers TRUE for every reason.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
