// module.h - the module's exports, class factory and module-wide counters.
//
// Unidrv loads the plug-in as an in-process COM server: DllGetClassObject hands out the class
// factory for the plug-in's class id, the factory creates OemUniPlugin objects, and
// DllCanUnloadNow answers S_OK only while no factory lock and no live object (factory or
// plug-in object) remains. Counters change atomically; nothing else is module-wide.
#pragma once

#include "nkplatform.h"

// {6D6ABF26-9F38-11D1-882A-00C04FB961EC}
inline const CLSID CLSID_OEMRENDER = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

#ifdef _WIN32
#define NK_EXPORT extern "C"  // exported through NKUNI70.def
#else
#define NK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The module's objects (class factory, plug-in object) live in LocalAlloc blocks like every
// other block of the module, so that a failed allocation reaches DllGetClassObject and
// CreateInstance as E_OUTOFMEMORY. The allocation does not throw: `new` answers NULL.
struct CLocalHeapObject {
    static void* operator new(size_t cb) noexcept { return LocalAlloc(LMEM_FIXED, cb); }
    static void operator delete(void* p) noexcept { LocalFree(p); }
};

NK_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
NK_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow();

class OemUniClassFactory : public IClassFactory, public CLocalHeapObject {
public:
    OemUniClassFactory();
    virtual ~OemUniClassFactory();
    OemUniClassFactory(const OemUniClassFactory&) = delete;
    OemUniClassFactory& operator=(const OemUniClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

private:
    LONG m_cRef;
};

// A factory or plug-in object counts in the live-object count from creation to destruction.
void ModuleObjectCreated();
void ModuleObjectDestroyed();
LONG ModuleLockCount();
LONG ModuleObjectCount();
