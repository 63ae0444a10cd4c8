// driver_services.cpp - the host's driver services object. See driver_services.h.
#include "driver_services.h"

#include <algorithm>
#include <cstring>

// The count starts at 1, so the creator holds one reference. The Release that takes it to 0
// deletes the object.
CDriverServices::CDriverServices() : m_cRef(1) {}

CDriverServices::~CDriverServices() = default;

// ---- IUnknown ----------------------------------------------------------------------------------
HRESULT CDriverServices::QueryInterface(REFIID riid, void** ppv) {
    // IUnknown and IPrintOemDriverUni get the same pointer, with a reference added for the caller.
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintOemDriverUni) {
        *ppv = static_cast<IPrintOemDriverUni*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CDriverServices::AddRef() { return ++m_cRef; }

ULONG CDriverServices::Release() {
    // The count is read into a local before a possible delete, so the return does not touch freed
    // memory.
    ULONG cRef = --m_cRef;
    if (cRef == 0) delete this;
    return cRef;
}

// ---- IPrintOemDriverUni -------------------------------------------------------------------------
HRESULT CDriverServices::DrvGetDriverSetting(PVOID, PCSTR Feature, PVOID pOutput, DWORD cbSize, PDWORD pcbNeeded,
                                             PDWORD pdwOptionsReturned) {
    // Both outputs are zeroed first, so every failure path reports 0.
    if (pcbNeeded) *pcbNeeded = 0;
    if (pdwOptionsReturned) *pdwOptionsReturned = 0;
    if (!Feature) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_INVALIDARG;
    }
    // The answer is copied under the lock, and the rest of the call works on the copy.
    FeatureAnswer answer;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_features.find(Feature);
        if (it == m_features.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            // An unknown feature gives E_FAIL, while a null name gives E_INVALIDARG.
            return E_FAIL;
        }
        answer = it->second;
    }
    if (answer.hr != S_OK) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return answer.hr;
    }
    // The terminating NUL is counted: option "Option2" needs 8 bytes. With cbSize 7, the call
    // returns E_OUTOFMEMORY and *pcbNeeded is 8.
    DWORD cbNeeded = static_cast<DWORD>(answer.option.size() + 1);
    if (pcbNeeded) *pcbNeeded = cbNeeded;
    if (!pOutput || cbSize < cbNeeded) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return E_OUTOFMEMORY;
    }
    std::memcpy(pOutput, answer.option.c_str(), cbNeeded);
    if (pdwOptionsReturned) *pdwOptionsReturned = 1;
    return S_OK;
}

HRESULT CDriverServices::DrvWriteSpoolBuf(PDEVOBJ, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) {
    if (pdwResult) *pdwResult = 0;
    if (!pBuffer && cbSize) return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    // Calls are numbered from 1. A null buffer with a nonzero size returns before it is counted,
    // but zero-size calls are counted.
    uint64_t ullCall = ++m_ullCalls;
    WriteRecord record;
    record.cbAsked = cbSize;
    DWORD cbWritten = cbSize;
    auto it = m_faults.find(ullCall);
    if (it != m_faults.end()) {
        switch (it->second.fault) {
            // Asking 100 bytes, short by 30, writes 70. Short by 200 is clamped and writes 0.
            case WriteFault::Short: cbWritten = cbSize - std::min(cbSize, it->second.dwShortBy); break;
            case WriteFault::Fail:
                cbWritten = 0;
                record.hr = E_FAIL;
                break;
            case WriteFault::NothingWritten: cbWritten = 0; break;
        }
        // A planned fault fires only once.
        m_faults.erase(it);
    }
    const BYTE* pbyBytes = static_cast<const BYTE*>(pBuffer);
    // With a sink, the bytes go to the sink and the record keeps only the asked size. WrittenBytes
    // then leaves those bytes out.
    if (cbWritten && m_sink)
        m_sink(pbyBytes, cbWritten);
    else if (cbWritten)
        record.bytes.assign(pbyBytes, pbyBytes + cbWritten);
    HRESULT hr = record.hr;
    // Every counted call leaves a record, faulted ones included.
    m_writes.push_back(std::move(record));
    if (pdwResult) *pdwResult = cbWritten;
    return hr;
}

// These services are not provided; each returns E_NOTIMPL.
HRESULT CDriverServices::DrvXMoveTo(PDEVOBJ, INT, DWORD, INT*) { return E_NOTIMPL; }
HRESULT CDriverServices::DrvYMoveTo(PDEVOBJ, INT, DWORD, INT*) { return E_NOTIMPL; }
HRESULT CDriverServices::DrvGetStandardVariable(PDEVOBJ, DWORD, PVOID, DWORD, PDWORD) { return E_NOTIMPL; }
HRESULT CDriverServices::DrvGetGPDData(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) { return E_NOTIMPL; }
HRESULT CDriverServices::DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                       POINTL*, MIX) {
    return E_NOTIMPL;
}
HRESULT CDriverServices::DrvWriteAbortBuf(PDEVOBJ, PVOID, DWORD, DWORD) { return E_NOTIMPL; }

// ---- configuration and capture ------------------------------------------------------------------
void CDriverServices::SetFeatureOption(const std::string& feature, const std::string& option) {
    std::lock_guard lock(m_mutex);
    m_features[feature] = FeatureAnswer{option, S_OK};
}

void CDriverServices::FailFeature(const std::string& feature, HRESULT hr) {
    std::lock_guard lock(m_mutex);
    // A success code is stored as E_FAIL, so a failed feature can never answer S_OK.
    m_features[feature] = FeatureAnswer{std::string(), SUCCEEDED(hr) ? E_FAIL : hr};
}

void CDriverServices::ClearFeature(const std::string& feature) {
    std::lock_guard lock(m_mutex);
    m_features.erase(feature);
}

void CDriverServices::PlanWriteFault(uint64_t nFromNow, WriteFault fault, DWORD dwShortBy) {
    // A count of 1 means the next call. After 5 calls, a count of 2 hits call 7. Planning the same
    // call again replaces the earlier fault.
    if (nFromNow == 0) return;
    std::lock_guard lock(m_mutex);
    m_faults[m_ullCalls + nFromNow] = PlannedFault{fault, dwShortBy};
}

std::vector<CDriverServices::WriteRecord> CDriverServices::Writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

std::vector<DWORD> CDriverServices::WriteSizes() const {
    std::lock_guard lock(m_mutex);
    std::vector<DWORD> sizes;
    // These are the sizes asked for, not the sizes written.
    for (const WriteRecord& record : m_writes) sizes.push_back(record.cbAsked);
    return sizes;
}

std::vector<BYTE> CDriverServices::WrittenBytes() const {
    std::lock_guard lock(m_mutex);
    std::vector<BYTE> bytes;
    for (const WriteRecord& record : m_writes) bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
    return bytes;
}

// The sink affects only later writes; earlier records keep their bytes.
void CDriverServices::StreamTo(std::function<void(const BYTE*, DWORD)> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

void CDriverServices::ClearWrites() {
    std::lock_guard lock(m_mutex);
    // The call counter is kept, so faults planned afterwards count from the running total.
    m_writes.clear();
    m_faults.clear();
}
