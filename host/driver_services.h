// driver_services.h - the driver services object that the host publishes to the plug-in.
//
// CDriverServices plays Unidrv's IPrintOemDriverUni for one device:
//   DrvWriteSpoolBuf     captures the bytes of every write, in order, one record per call, so a
//                        host writes the job out and a test checks both the stream and how it
//                        was cut into writes. Faults can be planned for the n-th write from now:
//                        a short write (S_OK, n bytes fewer written), a failed write (E_FAIL,
//                        nothing written) or a write that answers S_OK with 0 bytes written.
//   DrvGetDriverSetting  answers the feature keywords it was given ("Orientation", "InputBin"),
//                        zero-terminated; a feature not given, or one set to fail, answers
//                        E_FAIL with the last error ERROR_INVALID_PARAMETER (as Unidrv does for
//                        an unknown feature).
//   every other method   E_NOTIMPL.
// QueryInterface answers IUnknown and IID_IPrintOemDriverUni; the object is reference counted,
// starts at 1 and deletes itself at 0. All methods are safe to call from several threads.
//
//   auto* pServices = new CDriverServices();
//   pServices->SetFeatureOption("Orientation", "LANDSCAPE_CC270");
//   pServices->PlanWriteFault(2, CDriverServices::WriteFault::Short, 100);
//   plugin->PublishDriverInterface(pServices);
//   ... pServices->WriteSizes(), pServices->WrittenBytes() ...
//   pServices->Release();
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "nkplatform.h"

class CDriverServices : public IPrintOemDriverUni {
public:
    enum class WriteFault {
        Short,        // S_OK, the count written is dwShortBy fewer than asked (at least 0)
        Fail,         // E_FAIL, nothing written
        NothingWritten // S_OK, 0 written
    };

    // One DrvWriteSpoolBuf call as the spooler saw it.
    struct WriteRecord {
        DWORD cbAsked = 0;
        HRESULT hr = S_OK;
        std::vector<BYTE> bytes;  // the bytes accepted (cbWritten of them)
    };

    CDriverServices();
    virtual ~CDriverServices();
    CDriverServices(const CDriverServices&) = delete;
    CDriverServices& operator=(const CDriverServices&) = delete;

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ---- IPrintOemDriverUni
    HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                  PDWORD pcbNeeded, PDWORD pdwOptionsReturned) override;
    HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize,
                                               DWORD* pdwResult) override;
    HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ pdevobj, INT x, DWORD dwFlags, INT* piResult) override;
    HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ pdevobj, INT y, DWORD dwFlags, INT* piResult) override;
    HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ pdevobj, DWORD dwIndex, PVOID pBuffer, DWORD cbSize,
                                                     PDWORD pcbNeeded) override;
    HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ pdevobj, DWORD dwType, PVOID pInputData, PVOID pBuffer,
                                            DWORD cbSize, PDWORD pcbNeeded) override;
    HRESULT STDMETHODCALLTYPE DrvUniTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                            RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                            BRUSHOBJ* pboOpaque, POINTL* pptlBrushOrg, MIX mix) override;
    HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD dwWait) override;

    // ---- feature selections
    // The option keyword DrvGetDriverSetting answers for a feature ("Orientation", "InputBin").
    void SetFeatureOption(const std::string& feature, const std::string& option);
    // The feature's query answers hr (a failure code) from now on.
    void FailFeature(const std::string& feature, HRESULT hr = E_FAIL);
    void ClearFeature(const std::string& feature);

    // ---- spool writes
    // The n-th write from now (1 = the next one) meets the fault. Several may be planned.
    void PlanWriteFault(uint64_t nFromNow, WriteFault fault, DWORD dwShortBy = 0);
    // Every call so far, in order.
    std::vector<WriteRecord> Writes() const;
    // The count asked of every call so far.
    std::vector<DWORD> WriteSizes() const;
    // All bytes accepted so far, in order.
    std::vector<BYTE> WrittenBytes() const;
    // Forgets the captured writes and the planned faults.
    void ClearWrites();
    // From now on the bytes each write accepts go to the sink as they arrive and are not kept:
    // the write records hold their counts and results only (a host that writes a large job to
    // a file holds none of it in memory).
    void StreamTo(std::function<void(const BYTE*, DWORD)> sink);

private:
    struct PlannedFault {
        WriteFault fault;
        DWORD dwShortBy;
    };
    struct FeatureAnswer {
        std::string option;
        HRESULT hr = S_OK;
    };

    std::atomic<ULONG> m_cRef;
    mutable std::mutex m_mutex;
    std::map<std::string, FeatureAnswer> m_features;
    std::map<uint64_t, PlannedFault> m_faults;  // by call number
    uint64_t m_ullCalls = 0;
    std::vector<WriteRecord> m_writes;
    std::function<void(const BYTE*, DWORD)> m_sink;
};
