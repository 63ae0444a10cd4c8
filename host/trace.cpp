// The job trace: the recording objects between the host and the plug-in. See trace.h; the
// records are described in docs/trace-format.md.
#include "host/trace.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <type_traits>

#include "nk/textrender.h"
#include "replay/traceformat.h"

namespace nk::host {

using namespace nk::trace;

// ---- records ---------------------------------------------------------------------------------------
JobTrace::Record& JobTrace::Record::U8(uint8_t v) {
    // Each writer appends its field to the record's byte buffer and returns the record, so the
    // fields of one record chain in a single expression. The order of the calls is the order of
    // the fields in the file.
    m_data.push_back(v);
    return *this;
}

// Little-endian, low byte first: 0x1234 is stored as 0x34 then 0x12.
JobTrace::Record& JobTrace::Record::U16(uint16_t v) {
    m_data.push_back(static_cast<uint8_t>(v));
    m_data.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

// Byte i holds bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01.
JobTrace::Record& JobTrace::Record::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

// The low 32 bits go first, then the high 32, which keeps the whole 64-bit value little-endian,
// like U32.
JobTrace::Record& JobTrace::Record::U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    return U32(static_cast<uint32_t>(v >> 32));
}

// The float's bit pattern is copied unchanged into a 32-bit word and written as U32. The stored
// bits are therefore exactly the float's bits, with no conversion.
JobTrace::Record& JobTrace::Record::F32(float f) {
    uint32_t dw = 0;
    std::memcpy(&dw, &f, sizeof dw);
    return U32(dw);
}

// Raw bytes with no length in front, so the reader must know the size from the record's layout.
// With cb zero nothing is appended, and pv may then be null.
JobTrace::Record& JobTrace::Record::Fixed(const void* pv, size_t cb) {
    const auto* pby = static_cast<const uint8_t*>(pv);
    if (cb) m_data.insert(m_data.end(), pby, pby + cb);
    return *this;
}

// A 32-bit byte count, then the bytes. For example, the three bytes AA BB CC become 03 00 00 00 AA
// BB CC.
JobTrace::Record& JobTrace::Record::Bytes(const void* pv, size_t cb) {
    U32(static_cast<uint32_t>(cb));
    return Fixed(pv, cb);
}

// A 32-bit count of UTF-16 units, then each unit as U16. A null string is written as count 0, the
// same as an empty one. cch counts units, not bytes.
JobTrace::Record& JobTrace::Record::WStr(const WCHAR* pwsz, size_t cch) {
    U32(static_cast<uint32_t>(pwsz ? cch : 0));
    for (size_t i = 0; pwsz && i < cch; ++i) U16(static_cast<uint16_t>(pwsz[i]));
    return *this;
}

// ---- the trace --------------------------------------------------------------------------------------
namespace {

// Open sets this, and Finish or the destructor clears it. While it is null, Write drops every
// record, so hooks called outside a trace only take the lock.
JobTrace* g_pTrace = nullptr;  // the trace the hooks and the host's functions write to
// Guards g_pTrace and every write to the trace file. This keeps one record's frame and body
// together in the file, and keeps the CRC in step with the bytes written, even when calls arrive
// on more than one thread.
std::mutex g_traceMutex;

using Rec = JobTrace::Record;

// Every record from the hooks, the host functions and the wrappers passes through here. A record
// written while no trace is published is discarded.
void Write(uint32_t tag, const Rec& record) {
    std::lock_guard lock(g_traceMutex);
    if (g_pTrace) g_pTrace->Append(tag, record);
}

// The answer to the call recorded just before it: the call's own result and one extra value (a
// count, a flag or an out parameter), each 64 bits. A wrapper writes its call record before
// calling and this after. Any calls the plug-in makes in between therefore appear between the two
// records.
void WriteResult(uint64_t ullResult, uint64_t ullOut = 0) { Write(kResult, Rec().U64(ullResult).U64(ullOut)); }

// Four signed 32-bit values in the order left, top, right, bottom.
Rec& Rect(Rec& record, const RECTL& rc) { return record.I32(rc.left).I32(rc.top).I32(rc.right).I32(rc.bottom); }

// The device surface a hook is called with: its size and type.
Rec HookRecord(ULONG iFunc, const SURFOBJ* pso) {
    Rec record;
    record.U32(iFunc);
    // A null surface is written as zero size and zero type. The record keeps the same layout
    // whether or not the pointer is null.
    record.I32(pso ? pso->sizlBitmap.cx : 0).I32(pso ? pso->sizlBitmap.cy : 0).U32(pso ? pso->iType : 0);
    return record;
}

// A transfer's source picture with its pixels, from the lowest row address up.
Rec& SourceSurface(Rec& record, const SURFOBJ* pso) {
    // A missing surface, or one with no pixel memory, is a single 0 byte. Otherwise the record
    // holds a 1, then the header, then the pixels, so the reader checks the flag first.
    if (!pso || !pso->pvScan0) return record.U8(0);
    const LONG lDelta = pso->lDelta;
    // The row pitch as a positive byte count. lDelta is negative when successive rows lie at lower
    // addresses than pvScan0.
    const size_t cbRow = static_cast<size_t>(lDelta < 0 ? -static_cast<int64_t>(lDelta) : lDelta);
    const size_t cRows = static_cast<size_t>(std::max<LONG>(pso->sizlBitmap.cy, 0));
    const auto* pbyScan0 = static_cast<const uint8_t*>(pso->pvScan0);
    // With a negative pitch, pvScan0 is the highest row, so the lowest row lies cRows - 1 rows
    // below it. For example, 3 rows with lDelta -8 start 16 bytes before pvScan0. The pixels are
    // then one run of cbRow * cRows bytes. lDelta is recorded beside them, so the row order can be
    // restored.
    const uint8_t* pbyLowest = lDelta < 0 && cRows ? pbyScan0 - cbRow * (cRows - 1) : pbyScan0;
    record.U8(1).I32(pso->sizlBitmap.cx).I32(pso->sizlBitmap.cy).I32(lDelta).U32(pso->iBitmapFormat).U32(pso->iType);
    return record.Bytes(pbyLowest, cbRow * cRows);
}

template <typename T>
uint64_t AnswerBits(T answer) {
    // A pointer answer is reduced to 1 or 0, since its address means nothing outside this process.
    // Any other answer is converted to 64 bits, so a negative int becomes its value modulo 2^64.
    if constexpr (std::is_pointer_v<T>) return answer ? 1 : 0;
    else return static_cast<uint64_t>(answer);
}

// ---- the plug-in's hooks that the host calls ----------------------------------------------------
PFN g_pluginHooks[kDdiIndexLimit];  // what the plug-in's EnableDriver table held
// Both tables are indexed by DDI function index. An entry is filled only for an index below
// kDdiIndexLimit that has a recording function, and that recording function calls the original
// through it. A later EnableDriver or EnablePDEV overwrites the entries.
PFN g_hostFunctions[kDdiIndexLimit];  // what the host's EnablePDEV table held

template <typename Fn>
Fn Original(const PFN* table, ULONG iFunc) {
    // The stored PFN is cast back to the hook's own type through a plain function pointer. Calling
    // through it is right only when Fn is the type of the function stored at iFunc.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(table[iFunc]));
}

BOOL TracedStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
    Rec record = HookRecord(INDEX_DrvStartDoc, pso);
    // The document name is written with its length in UTF-16 units, followed by the job id. The
    // plug-in's own StartDoc then runs, and its BOOL becomes the result record.
    Write(kHook, record.WStr(pwszDocName, NkWcsLen(pwszDocName)).U32(dwJobId));
    const BOOL b = Original<PFN_DrvStartDoc>(g_pluginHooks, INDEX_DrvStartDoc)(pso, pwszDocName, dwJobId);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

BOOL TracedEndDoc(SURFOBJ* pso, FLONG fl) {
    // The end-of-document flags are recorded as they were passed in.
    Write(kHook, HookRecord(INDEX_DrvEndDoc, pso).U32(fl));
    const BOOL b = Original<PFN_DrvEndDoc>(g_pluginHooks, INDEX_DrvEndDoc)(pso, fl);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

// One template serves each hook whose only argument is the surface: start page and send page.
// Passing the index as a template argument gives each hook its own function and its own table
// slot.
template <ULONG Index>
BOOL TracedSurfaceHook(SURFOBJ* pso) {
    Write(kHook, HookRecord(Index, pso));
    const BOOL b = Original<BOOL (*)(SURFOBJ*)>(g_pluginHooks, Index)(pso);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

template <ULONG Index>
BOOL TracedBandHook(SURFOBJ* pso, POINTL* pptl) {
    // The point is recorded before the call, so the record holds what the host passed in, not
    // anything the plug-in writes back into it. A null point is written as (0, 0).
    Write(kHook, HookRecord(Index, pso).I32(pptl ? pptl->x : 0).I32(pptl ? pptl->y : 0));
    const BOOL b = Original<BOOL (*)(SURFOBJ*, POINTL*)>(g_pluginHooks, Index)(pso, pptl);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

// The host hands transfers over without mask, clip, colour translation or adjustment.
BOOL TracedBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                  POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    // The target surface is recorded by size and type only. The source is recorded with its full
    // pixels, so the record is complete without the host's surfaces.
    Rec record = HookRecord(INDEX_DrvBitBlt, psoTrg);
    SourceSurface(record, psoSrc);
    Rect(record, prclTrg ? *prclTrg : RECTL{});
    // The flag tells a missing source point apart from a real (0, 0).
    record.U8(pptlSrc ? 1 : 0).I32(pptlSrc ? pptlSrc->x : 0).I32(pptlSrc ? pptlSrc->y : 0).U32(rop4);
    Write(kHook, record);
    const BOOL b = Original<PFN_DrvBitBlt>(g_pluginHooks, INDEX_DrvBitBlt)(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg,
                                                                          pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

// The shared layout of both stretch hooks: the destination surface, the source with its pixels,
// the destination rectangle, a flag, the source rectangle (zeros when absent), and the mode. The
// ROP form appends its rop4 after these fields.
Rec StretchRecord(ULONG iFunc, SURFOBJ* psoDest, SURFOBJ* psoSrc, RECTL* prclDest, RECTL* prclSrc, ULONG iMode) {
    Rec record = HookRecord(iFunc, psoDest);
    SourceSurface(record, psoSrc);
    Rect(record, prclDest ? *prclDest : RECTL{});
    record.U8(prclSrc ? 1 : 0);
    Rect(record, prclSrc ? *prclSrc : RECTL{});
    return record.U32(iMode);
}

BOOL TracedStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode) {
    Write(kHook, StretchRecord(INDEX_DrvStretchBlt, psoDest, psoSrc, prclDest, prclSrc, iMode));
    const BOOL b = Original<PFN_DrvStretchBlt>(g_pluginHooks, INDEX_DrvStretchBlt)(
        psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

BOOL TracedStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                         COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                         ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
    // The rop4 comes after the shared fields, so both stretch records parse alike up to that
    // point.
    Write(kHook, StretchRecord(INDEX_DrvStretchBltROP, psoDest, psoSrc, prclDest, prclSrc, iMode).U32(rop4));
    const BOOL b = Original<PFN_DrvStretchBltROP>(g_pluginHooks, INDEX_DrvStretchBltROP)(
        psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo, rop4);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

// A string with everything the plug-in can read of it: the string object, the font object, the
// font's metrics and transform as the engine answers them, the brush, origin and mix. The host
// passes no clip object and no extra or opaque rectangles.
BOOL TracedTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                   BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    Rec record = HookRecord(INDEX_DrvTextOut, pso);
    // Copies of the string and font objects let a missing one be written as zero-filled fields
    // behind a 0 flag. The layout stays fixed either way.
    const STROBJ str = pstro ? *pstro : STROBJ{};
    record.U8(pstro ? 1 : 0).U32(str.cGlyphs).U32(str.flAccel).U32(str.ulCharInc);
    // The text is written as cGlyphs units taken from pwszOrg. If pwszOrg is null, the count is 0.
    Rect(record, str.rclBkGround).WStr(str.pwszOrg, str.cGlyphs);
    const FONTOBJ fo = pfo ? *pfo : FONTOBJ{};
    record.U8(pfo ? 1 : 0).U32(fo.iUniq).U32(fo.iFace).U32(fo.cxMax).U32(fo.flFontType);
    record.U64(fo.iTTUniq).U64(fo.iFile).I32(fo.sizLogResPpi.cx).I32(fo.sizLogResPpi.cy).U32(fo.ulStyleSize);
    // The metrics block is written with the engine's own cjThis as its length, so everything the
    // engine answered is recorded, including data past the fixed fields.
    const IFIMETRICS* pifi = pfo ? FONTOBJ_pifi(pfo) : nullptr;
    record.Bytes(pifi, pifi ? pifi->cjThis : 0);
    XFORMOBJ* pxo = pfo ? FONTOBJ_pxoGetXform(pfo) : nullptr;
    XFORML xform{};
    // Without a transform object, the complexity is written with all bits set and the six matrix
    // values stay zero.
    const ULONG ulComplexity = pxo ? XFORMOBJ_iGetXform(pxo, &xform) : 0xFFFFFFFF;
    record.U8(pxo ? 1 : 0).U32(ulComplexity);
    // Each matrix value is stored as its bit pattern, in the order eM11, eM12, eM21, eM22, eDx,
    // eDy.
    for (FLOATL f : {xform.eM11, xform.eM12, xform.eM21, xform.eM22, xform.eDx, xform.eDy}) record.F32(f);
    record.U8(pboFore ? 1 : 0).U32(pboFore ? pboFore->iSolidColor : 0).U32(pboFore ? pboFore->flColorType : 0);
    record.U8(pptlOrg ? 1 : 0).I32(pptlOrg ? pptlOrg->x : 0).I32(pptlOrg ? pptlOrg->y : 0).U32(mix);
    Write(kHook, record);
    const BOOL b = Original<PFN_DrvTextOut>(g_pluginHooks, INDEX_DrvTextOut)(pso, pstro, pfo, pco, prclExtra, prclOpaque,
                                                                            pboFore, pboOpaque, pptlOrg, mix);
    WriteResult(static_cast<uint64_t>(b));
    return b;
}

template <typename Fn>
PFN AsPfn(Fn pfn) {
    // This is the reverse of Original: the cast goes through a plain function pointer, so a
    // function of any signature can sit in a DRVFN's PFN slot.
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(pfn));
}

// The recording function for a hook the host calls, or nullptr for one it never calls.
PFN TracedHook(ULONG iFunc) {
    // Only these ten hooks are wrapped. For any other index, EnableDriver leaves the plug-in's own
    // function in the table.
    switch (iFunc) {
        case INDEX_DrvStartDoc: return AsPfn(&TracedStartDoc);
        case INDEX_DrvEndDoc: return AsPfn(&TracedEndDoc);
        case INDEX_DrvStartPage: return AsPfn(&TracedSurfaceHook<INDEX_DrvStartPage>);
        case INDEX_DrvSendPage: return AsPfn(&TracedSurfaceHook<INDEX_DrvSendPage>);
        case INDEX_DrvStartBanding: return AsPfn(&TracedBandHook<INDEX_DrvStartBanding>);
        case INDEX_DrvNextBand: return AsPfn(&TracedBandHook<INDEX_DrvNextBand>);
        case INDEX_DrvBitBlt: return AsPfn(&TracedBitBlt);
        case INDEX_DrvStretchBlt: return AsPfn(&TracedStretchBlt);
        case INDEX_DrvStretchBltROP: return AsPfn(&TracedStretchBltROP);
        case INDEX_DrvTextOut: return AsPfn(&TracedTextOut);
        default: return nullptr;
    }
}

// ---- the host's DDI functions that the plug-in calls: each answer is recorded ---------------------
template <ULONG Index, typename Fn>
struct TracedHostFunction;

template <ULONG Index, typename Result, typename... Args>
struct TracedHostFunction<Index, Result (*)(Args...)> {
    // Call has the exact signature of the original, so the plug-in calls it just as it would call
    // the host's function. The original runs first. Only the function index and the answer are
    // recorded, not the arguments. The answer is kept in a local, so the function must return a
    // value.
    static Result Call(Args... args) {
        const Result answer = Original<Result (*)(Args...)>(g_hostFunctions, Index)(args...);
        Write(kHostCall, Rec().U32(Index).U64(AnswerBits(answer)));
        return answer;
    }
};

PFN TracedHostFunctionFor(ULONG iFunc) {
    switch (iFunc) {
// For each name the list macro passes in, a case maps that name's index to the Call of its PFN_Drv
// type. Unlisted indices give nullptr and stay unwrapped.
#define NK_TRACED_HOST(name) \
    case INDEX_Drv##name: return AsPfn(&TracedHostFunction<INDEX_Drv##name, PFN_Drv##name>::Call);
        NK_TRACE_DDI_FUNCTIONS(NK_TRACED_HOST)
#undef NK_TRACED_HOST
        default: return nullptr;
    }
}

// ---- the driver services object handed to the plug-in -----------------------------------------------
class CTracedServices : public IPrintOemDriverUni {
public:
    // Takes over one reference to the inner services object, the one QueryInterface handed out.
    // The destructor releases it.
    explicit CTracedServices(IPrintOemDriverUni* pInner) : m_pInner(pInner) {}
    virtual ~CTracedServices() { m_pInner->Release(); }
    CTracedServices(const CTracedServices&) = delete;
    CTracedServices& operator=(const CTracedServices&) = delete;

    // Answers only IUnknown and the services interface, both with this object, so QueryInterface
    // on it never hands out the inner object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPrintOemDriverUni) {
            *ppv = static_cast<IPrintOemDriverUni*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the creator, and the object deletes itself when the count reaches
    // zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG cRef = --m_cRef;
        if (cRef == 0) delete this;
        return cRef;
    }

    HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                  PDWORD pcbNeeded, PDWORD pdwOptionsReturned) override {
        // The inner call gets local out parameters, so both sizes are known and recorded even when
        // the plug-in passes null pointers for them.
        DWORD cbNeeded = 0, dwOptions = 0;
        const HRESULT hr = m_pInner->DrvGetDriverSetting(pdriverobj, Feature, pOutput, cbSize, &cbNeeded, &dwOptions);
        if (pcbNeeded) *pcbNeeded = cbNeeded;
        if (pdwOptionsReturned) *pdwOptionsReturned = dwOptions;
        // Setting bytes are recorded only on S_OK with an output buffer, and never more than
        // cbSize. For example, cbNeeded 12 with cbSize 8 records 8 bytes.
        const DWORD cbAnswer = hr == S_OK && pOutput ? std::min(cbNeeded, cbSize) : 0;
        Write(kGetSetting, Rec()
                               .Str(Feature ? Feature : "")
                               .U32(static_cast<uint32_t>(hr))
                               .Bytes(pOutput, cbAnswer)
                               .U32(cbNeeded)
                               .U32(dwOptions));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) override {
        // Only the requested size, the result and the count written are recorded, not the bytes
        // themselves.
        DWORD cbWritten = 0;
        const HRESULT hr = m_pInner->DrvWriteSpoolBuf(pdevobj, pBuffer, cbSize, &cbWritten);
        if (pdwResult) *pdwResult = cbWritten;
        Write(kSpoolWrite, Rec().U32(cbSize).U32(static_cast<uint32_t>(hr)).U32(cbWritten));
        return hr;
    }
    // The host answers the rest with E_NOTIMPL whatever they carry; the replay does the same.
    HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ pdevobj, INT x, DWORD dwFlags, INT* piResult) override {
        return m_pInner->DrvXMoveTo(pdevobj, x, dwFlags, piResult);
    }
    HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ pdevobj, INT y, DWORD dwFlags, INT* piResult) override {
        return m_pInner->DrvYMoveTo(pdevobj, y, dwFlags, piResult);
    }
    HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ pdevobj, DWORD dwIndex, PVOID pBuffer, DWORD cbSize,
                                                     PDWORD pcbNeeded) override {
        return m_pInner->DrvGetStandardVariable(pdevobj, dwIndex, pBuffer, cbSize, pcbNeeded);
    }
    HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ pdevobj, DWORD dwType, PVOID pInputData, PVOID pBuffer,
                                            DWORD cbSize, PDWORD pcbNeeded) override {
        return m_pInner->DrvGetGPDData(pdevobj, dwType, pInputData, pBuffer, cbSize, pcbNeeded);
    }
    HRESULT STDMETHODCALLTYPE DrvUniTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                            RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque,
                                            POINTL* pptlBrushOrg, MIX mix) override {
        return m_pInner->DrvUniTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlBrushOrg,
                                       mix);
    }
    HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD dwWait) override {
        return m_pInner->DrvWriteAbortBuf(pdevobj, pBuffer, cbSize, dwWait);
    }

private:
    std::atomic<ULONG> m_cRef{1};
    // Owned through the one reference taken over in the constructor.
    IPrintOemDriverUni* m_pInner;
};

// ---- the plug-in object as the host sees it ----------------------------------------------------------
Rec& PublicDevMode(Rec& record, const DEVMODEW* pdm) {
    // Ties the format to this structure's size: a build where DEVMODEW differs does not compile.
    // Only the public sizeof(DEVMODEW) bytes are copied, none of the private bytes that may follow
    // them.
    static_assert(sizeof(DEVMODEW) == 220, "the trace carries DEVMODEW's 220 bytes");
    record.U8(pdm ? 1 : 0);
    if (pdm) record.Fixed(pdm, sizeof(DEVMODEW));
    return record;
}

// Wrap returns this object in place of the plug-in object. Every call passes to the inner object.
// The calls that shape the job are recorded before the call, with their answer after it.
// EnableDriver and EnablePDEV swap in tables of recording functions, so hook calls and
// host-function calls are traced too.
class CTracedPlugin : public IPrintOemUni {
public:
    explicit CTracedPlugin(IPrintOemUni* pInner) : m_pInner(pInner) {}
    virtual ~CTracedPlugin() = default;
    CTracedPlugin(const CTracedPlugin&) = delete;
    CTracedPlugin& operator=(const CTracedPlugin&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPrintOemUni) {
            *ppv = static_cast<IPrintOemUni*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1, the reference that Wrap's caller receives.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    // The host's last Release is the end of the plug-in object's life: recorded, then passed on.
    ULONG STDMETHODCALLTYPE Release() override {
        // The inner object is released only on this object's last Release. The count the inner
        // Release returns is recorded as its result.
        const ULONG cRef = --m_cRef;
        if (cRef == 0) {
            Write(kRelease, Rec());
            const ULONG cInner = m_pInner->Release();
            WriteResult(cInner);
            delete this;
        }
        return cRef;
    }

    HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) override {
        // Only whether an object was handed in is recorded, not the object itself.
        Write(kPublish, Rec().U8(pIUnknown ? 1 : 0));
        void* pv = nullptr;
        CTracedServices* pServices = nullptr;
        // If the object handed in offers the services interface, the plug-in gets a recording
        // wrapper instead. The wrapper takes over the reference QueryInterface added. Otherwise
        // the plug-in gets the original object, unrecorded.
        if (pIUnknown && SUCCEEDED(pIUnknown->QueryInterface(IID_IPrintOemDriverUni, &pv)) && pv)
            pServices = new CTracedServices(static_cast<IPrintOemDriverUni*>(pv));
        const HRESULT hr = m_pInner->PublishDriverInterface(pServices ? static_cast<IUnknown*>(pServices) : pIUnknown);
        // If the plug-in did not keep a reference, this Release deletes the wrapper, which then
        // releases the inner services.
        if (pServices) pServices->Release();  // the plug-in holds its own reference when it kept it
        WriteResult(static_cast<uint32_t>(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override {
        return m_pInner->GetInfo(dwMode, pBuffer, cbSize, pcbNeeded);
    }
    HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pParam) override {
        Rec record;
        // The public DEVMODEW is recorded before the call, so the record holds it as passed in,
        // not as the plug-in leaves it.
        record.U32(dwMode).U8(pParam ? 1 : 0);
        PublicDevMode(record, pParam ? pParam->pPublicDMOut : nullptr).U32(pParam ? pParam->cbBufSize : 0);
        Write(kDevMode, record);
        const HRESULT hr = m_pInner->DevMode(dwMode, pParam);
        WriteResult(static_cast<uint32_t>(hr));
        return hr;
    }
    // The plug-in's hooks that the host calls go through recording functions of this trace.
    HRESULT STDMETHODCALLTYPE EnableDriver(DWORD dwVersion, DWORD cbSize, PDRVENABLEDATA pded) override {
        // After the inner call, the plug-in's table is copied into m_hooks and the wrapped entries
        // are redirected. The host is then pointed at m_hooks' data, so that vector must not be
        // changed while the host uses the table.
        Write(kEnableDriver, Rec().U32(dwVersion).U32(cbSize));
        const HRESULT hr = m_pInner->EnableDriver(dwVersion, cbSize, pded);
        if (pded && pded->pdrvfn) {
            m_hooks.assign(pded->pdrvfn, pded->pdrvfn + pded->c);
            for (DRVFN& fn : m_hooks) {
                // Entries out of range, or without a recording hook, keep the plug-in's own
                // function.
                if (fn.iFunc >= kDdiIndexLimit || !TracedHook(fn.iFunc)) continue;
                g_pluginHooks[fn.iFunc] = fn.pfn;
                fn.pfn = TracedHook(fn.iFunc);
            }
            pded->pdrvfn = m_hooks.data();
        }
        // The second answer is the number of entries in the table, 0 when pded is null.
        WriteResult(static_cast<uint32_t>(hr), pded ? pded->c : 0);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE DisableDriver() override {
        Write(kDisableDriver, Rec());
        const HRESULT hr = m_pInner->DisableDriver();
        WriteResult(static_cast<uint32_t>(hr));
        return hr;
    }
    // The host's DDI functions handed to the plug-in go through recording functions too.
    HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                                         ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                                         DRVENABLEDATA* pded, PDEVOEM* pDevOem) override {
        // The record carries GDIINFO only up to and including cyHTPat. These asserts stop a build
        // whose layouts do not match those sizes.
        static_assert(offsetof(GDIINFO, cyHTPat) + sizeof(ULONG) == kGdiInfoBytes, "GDIINFO's carried fields");
        static_assert(sizeof(LOGFONTW) == kLogFontBytes, "LOGFONTW is 92 bytes");
        Rec record;
        record.WStr(pPrinterName, NkWcsLen(pPrinterName)).U32(cPatterns).U32(cjGdiInfo).U32(cjDevInfo);
        // Copies of GDIINFO and DEVINFO let a null pointer be recorded as zero-filled fields.
        GDIINFO gdiInfo = pGdiInfo ? *pGdiInfo : GDIINFO{};
        record.Fixed(&gdiInfo, kGdiInfoBytes);
        DEVINFO devInfo = pDevInfo ? *pDevInfo : DEVINFO{};
        // DEVINFO is written field by field rather than whole. Its palette handle is not written;
        // the palette's entries are written instead.
        record.U32(devInfo.flGraphicsCaps).Fixed(&devInfo.lfDefaultFont, kLogFontBytes);
        record.Fixed(&devInfo.lfAnsiVarFont, kLogFontBytes).Fixed(&devInfo.lfAnsiFixFont, kLogFontBytes);
        record.U32(devInfo.cFonts).U32(devInfo.iDitherFormat).U16(devInfo.cxDither).U16(devInfo.cyDither);
        record.U32(devInfo.flGraphicsCaps2);
        // The default palette by its entries, as the engine answers them.
        ULONG iMode = 0;
        // The first EngQueryPalette call, with no buffer, answers the number of entries. The
        // second fills them. For example, a two-entry palette gives cColors 2, then two entries.
        // The iMode from the call is recorded too.
        const ULONG cColors = devInfo.hpalDefault ? EngQueryPalette(devInfo.hpalDefault, &iMode, 0, nullptr) : 0;
        std::vector<ULONG> colors(cColors);
        if (cColors) EngQueryPalette(devInfo.hpalDefault, &iMode, cColors, colors.data());
        record.U8(devInfo.hpalDefault ? 1 : 0).U32(iMode).U32(cColors);
        for (ULONG color : colors) record.U32(color);
        PublicDevMode(record, pdevobj ? pdevobj->pPublicDM : nullptr);
        record.U32(pded ? pded->iDriverVersion : 0).U32(pded ? pded->c : 0);
        if (pded && pded->pdrvfn) {
            m_hostFns.assign(pded->pdrvfn, pded->pdrvfn + pded->c);
            for (DRVFN& fn : m_hostFns) {
                // Every function index the host offers is written, wrapped or not, so the record
                // lists the whole table.
                record.U32(fn.iFunc);
                if (fn.iFunc >= kDdiIndexLimit || !TracedHostFunctionFor(fn.iFunc)) continue;
                g_hostFunctions[fn.iFunc] = fn.pfn;
                fn.pfn = TracedHostFunctionFor(fn.iFunc);
            }
        }
        // Written before the inner call, so the record holds what the plug-in is given.
        Write(kEnablePdev, record);
        DRVENABLEDATA dedTraced = pded ? *pded : DRVENABLEDATA{};
        // The host's own DRVENABLEDATA is left unchanged. The plug-in gets a copy whose table
        // points into m_hostFns, which lives as long as this object.
        if (pded && pded->pdrvfn) dedTraced.pdrvfn = m_hostFns.data();
        const HRESULT hr = m_pInner->EnablePDEV(pdevobj, pPrinterName, cPatterns, phsurfPatterns, cjGdiInfo, pGdiInfo,
                                                cjDevInfo, pDevInfo, pded ? &dedTraced : nullptr, pDevOem);
        // The second answer is 1 when the plug-in produced a PDEVOEM and 0 otherwise, never the
        // pointer.
        WriteResult(static_cast<uint32_t>(hr), pDevOem && *pDevOem ? 1 : 0);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) override {
        Write(kDisablePdev, Rec());
        const HRESULT hr = m_pInner->DisablePDEV(pdevobj);
        WriteResult(static_cast<uint32_t>(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) override {
        return m_pInner->ResetPDEV(pdevobjOld, pdevobjNew);
    }
    HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR pMethodName) override {
        return m_pInner->GetImplementedMethod(pMethodName);
    }
    HRESULT STDMETHODCALLTYPE DriverDMS(PVOID pDevObj, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override {
        return m_pInner->DriverDMS(pDevObj, pBuffer, cbSize, pcbNeeded);
    }
    HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount, PDWORD pdwParams,
                                              INT* piResult) override {
        Rec record;
        // Parameters are recorded only when the array is present; otherwise the count is written
        // as 0.
        record.U32(dwCallbackID).U32(pdwParams ? dwCount : 0);
        for (DWORD i = 0; pdwParams && i < dwCount; ++i) record.U32(pdwParams[i]);
        Write(kCommand, record);
        const HRESULT hr = m_pInner->CommandCallback(pdevobj, dwCallbackID, dwCount, pdwParams, piResult);
        // The second answer is the plug-in's result through piResult, or 0 when there is no
        // piResult.
        WriteResult(static_cast<uint32_t>(hr), piResult ? static_cast<uint32_t>(*piResult) : 0);
        return hr;
    }
    // A band: its header, colour table, parameters and pixels.
    HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pbih,
                                              PBYTE pColorTable, DWORD dwCallbackID, PIPPARAMS pIPParams,
                                              PBYTE* ppbResult) override {
        static_assert(sizeof(BITMAPINFOHEADER) == kBitmapInfoHeaderBytes, "BITMAPINFOHEADER is 40 bytes");
        Rec record;
        const BITMAPINFOHEADER bih = pbih ? *pbih : BITMAPINFOHEADER{};
        record.U8(pbih ? 1 : 0).Fixed(&bih, sizeof bih);
        // The colour table holds biClrUsed entries, or else 2 to the power biBitCount for up to 8
        // bits. So 1 bit gives 2 entries (8 bytes) and 8 bits gives 256 (1024 bytes); deeper
        // formats give none.
        const DWORD cColors = bih.biClrUsed ? bih.biClrUsed : (bih.biBitCount <= 8 ? 1u << bih.biBitCount : 0);
        record.Bytes(pColorTable, pColorTable ? cColors * sizeof(RGBQUAD) : 0).U32(dwCallbackID);
        const IPPARAMS ipp = pIPParams ? *pIPParams : IPPARAMS{};
        record.U8(pIPParams ? 1 : 0).U32(ipp.dwSize).I32(ipp.ptOffset.x).I32(ipp.ptOffset.y);
        record.U32(static_cast<uint32_t>(ipp.bBanding)).U32(static_cast<uint32_t>(ipp.bBlankBand));
        record.U8(ipp.pHalftoneOption ? 1 : 0).Str(ipp.pHalftoneOption ? ipp.pHalftoneOption : "");
        // The flag records whether a result pointer was passed. The band's pixels are biSizeImage
        // bytes from pSrcBitmap, taken before the plug-in processes them. The result the plug-in
        // returns through ppbResult is not recorded.
        record.U8(ppbResult ? 1 : 0).Bytes(pSrcBitmap, pSrcBitmap ? bih.biSizeImage : 0);
        Write(kBand, record);
        const HRESULT hr =
            m_pInner->ImageProcessing(pdevobj, pSrcBitmap, pbih, pColorTable, dwCallbackID, pIPParams, ppbResult);
        WriteResult(static_cast<uint32_t>(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) override {
        return m_pInner->FilterGraphics(pdevobj, pBuf, dwLen);
    }
    HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf, DWORD dwInLen, DWORD dwOutLen,
                                          INT* piResult) override {
        return m_pInner->Compression(pdevobj, pInBuf, pOutBuf, dwInLen, dwOutLen, piResult);
    }
    HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ pdevobj, PBYTE pHTPattern, DWORD dwHTPatternX,
                                              DWORD dwHTPatternY, DWORD dwHTNumPatterns, DWORD dwCallbackID,
                                              PBYTE pResource, DWORD dwResourceSize) override {
        return m_pInner->HalftonePattern(pdevobj, pHTPattern, dwHTPatternX, dwHTPatternY, dwHTNumPatterns,
                                         dwCallbackID, pResource, dwResourceSize);
    }
    HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ pdevobj, POEMMEMORYUSAGE pMemoryUsage) override {
        return m_pInner->MemoryUsage(pdevobj, pMemoryUsage);
    }
    HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, PVOID pOutputBuf, DWORD dwSize,
                                         DWORD* pcbcNeeded) override {
        return m_pInner->TTYGetInfo(pdevobj, dwInfoIndex, pOutputBuf, dwSize, pcbcNeeded);
    }
    HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) override {
        return m_pInner->DownloadFontHeader(pdevobj, pUFObj, pdwResult);
    }
    HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, HGLYPH hGlyph, PDWORD pdwWidth,
                                                DWORD* pdwResult) override {
        return m_pInner->DownloadCharGlyph(pdevobj, pUFObj, hGlyph, pdwWidth, pdwResult);
    }
    HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) override {
        return m_pInner->TTDownloadMethod(pdevobj, pUFObj, pdwResult);
    }
    HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD dwType, DWORD dwCount,
                                            PVOID pGlyph) override {
        return m_pInner->OutputCharStr(pdevobj, pUFObj, dwType, dwCount, pGlyph);
    }
    HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, PFINVOCATION pFInv) override {
        return m_pInner->SendFontCmd(pdevobj, pUFObj, pFInv);
    }
    HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                              RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                              BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) override {
        return m_pInner->TextOutAsBitmap(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    }

private:
    std::atomic<ULONG> m_cRef{1};
    IPrintOemUni* m_pInner;
    std::vector<DRVFN> m_hooks;   // the plug-in's table, with recording hooks
    std::vector<DRVFN> m_hostFns; // the host's table, with recording functions
};

}  // namespace

// Clears the global only if it still points here. Destroying a trace that was never opened, or was
// already finished, leaves another published trace in place.
JobTrace::~JobTrace() {
    std::lock_guard lock(g_traceMutex);
    if (g_pTrace == this) g_pTrace = nullptr;
}

// The order matters: the file is opened, the header is written and counted into the CRC, and only
// then is the trace published. No hook record can come before the header.
bool JobTrace::Open(const std::string& path, std::string* pError) {
    m_out.open(path, std::ios::binary | std::ios::trunc);
    if (!m_out) {
        *pError = "cannot write the trace " + path;
        return false;
    }
    m_path = path;
    // The CRC starts at zero and runs over every byte written after this, the header included.
    m_dwCrc = 0;
    Rec header;
    header.U32(kMagic).U32(kVersion);
    WriteBytes(header.Data());
    std::lock_guard lock(g_traceMutex);
    g_pTrace = this;
    return true;
}

void JobTrace::WriteBytes(const std::vector<uint8_t>& bytes) {
    // The running value goes back into Crc32 with each chunk, before the chunk is written to the
    // file.
    m_dwCrc = Crc32(m_dwCrc, bytes.data(), bytes.size());
    m_out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each record is framed as its tag, the byte length of its body, then the body. For example, a
// result record of two U64 values is the tag, 16, and 16 bytes. Write errors are not checked here;
// the stream's state is checked once, in Finish.
void JobTrace::Append(uint32_t tag, const Record& record) {
    Rec frame;
    frame.U32(tag).U32(static_cast<uint32_t>(record.Data().size()));
    WriteBytes(frame.Data());
    WriteBytes(record.Data());
}

// RunTracedJob calls this right after Open and before the plug-in object exists, so these records
// come first in the trace.
void JobTrace::RecordMachine(nk::sim::Machine& machine, const JobSpec& job) {
    // The local time is written field by field in SYSTEMTIME order, with the day of week between
    // month and day.
    const SYSTEMTIME st = machine.clock.Local();
    Write(kMachine, Rec()
                        .U32(machine.ansiCodePage)
                        .U32(machine.oemCodePage)
                        .U16(st.wYear)
                        .U16(st.wMonth)
                        .U16(st.wDayOfWeek)
                        .U16(st.wDay)
                        .U16(st.wHour)
                        .U16(st.wMinute)
                        .U16(st.wSecond)
                        .U16(st.wMilliseconds));
    Write(kPrinter, Rec().WStr(job.printerName));
    {
        // The spooler's lock is held while the printer's data is read, and each value is written
        // with its key, name, type and raw bytes.
        std::lock_guard lock(machine.spooler.Mutex());
        if (const nk::sim::Printer* pPrinter = machine.spooler.FindPrinter(job.printerName))
            for (const auto& [key, values] : pPrinter->data)
                for (const auto& [name, value] : values)
                    Write(kPrinterData,
                          Rec().WStr(key).WStr(name).U32(value.dwType).Bytes(value.data.data(), value.data.size()));
    }
    // The package folder (the journal goes there only when it exists) and the files the plug-in
    // may read: the configuration file, the printer's command file and the job's own files.
    if (std::filesystem::is_directory(machine.HostPath(machine.WindowsDir() + u"\\NRP-K70")))
        Write(kFolder, Rec().U32(kRootWindows).WStr(std::u16string(u"NRP-K70")));
    // A missing or non-regular file is skipped without any record. Otherwise the whole file is
    // recorded with a root number and a path relative to that root, not a host path.
    auto recordFile = [&](uint32_t root, const std::u16string& folder, const std::u16string& rel) {
        const std::filesystem::path path = machine.HostPath(folder + u"\\" + rel);
        if (!std::filesystem::is_regular_file(path)) return;
        const std::vector<BYTE> bytes = nk::sim::ReadHostFile(path);
        Write(kFile, Rec().U32(root).WStr(rel).Bytes(bytes.data(), bytes.size()));
    };
    // The configuration and command files are recorded only when the job names them. The job's own
    // files are looked up by name under the Windows folder.
    if (!job.configFile.empty()) recordFile(kRootWindows, machine.WindowsDir(), u"NRP-K70\\NRPK70_Config.VTX");
    if (!job.commandFile.empty()) recordFile(kRootPrintProcessor, machine.PrintProcessorDir(), u"NRPK70.INI");
    for (const auto& entry : job.files) recordFile(kRootWindows, machine.WindowsDir(), NkFromUtf8(entry.first));
    // The face this machine draws each font name of the job with: where the plug-in draws text
    // itself, another machine draws with the same faces only when it maps the names alike.
    std::set<std::string> fonts;
    // The set drops duplicate font names and orders them, so each name is recorded once.
    for (const PageSpec& page : job.pages)
        for (const TextItem& item : page.text) fonts.insert(item.font);
    for (const std::string& font : fonts) {
        // A renderer is built at height 16 only to resolve the name. A name that gives no valid
        // renderer is not recorded.
        const nk::text::CTextRenderer renderer({NkFromUtf8(font), 16});
        if (renderer.IsValid())
            Write(kFont, Rec().WStr(NkFromUtf8(font)).WStr(NkFromUtf8(renderer.FamilyName())));
    }
}

// A null plug-in gives null without allocating. Otherwise the wrapper takes over the caller's
// reference and releases it on its own last Release.
IPrintOemUni* JobTrace::Wrap(IPrintOemUni* pPlugin) { return pPlugin ? new CTracedPlugin(pPlugin) : nullptr; }

bool JobTrace::Finish(std::string* pError) {
    {
        std::lock_guard lock(g_traceMutex);
        // The trace is unpublished first, so no hook can write after the end record.
        if (g_pTrace == this) g_pTrace = nullptr;
    }
    // m_dwCrc is read before Append runs, so the end record carries the CRC of every byte before
    // it, not of its own frame.
    Append(kEnd, Rec().U32(m_dwCrc));
    m_out.close();
    // Closing reports any earlier write failure as well, since the stream's fail state stays set
    // once a write fails.
    if (!m_out) {
        *pError = "cannot write the trace " + m_path;
        return false;
    }
    return true;
}

bool RunTracedJob(const PluginModule& module, nk::sim::Machine& machine, const JobSpec& job,
                  const std::string& tracePath, JobOutcome* pOutcome, std::string* pError) {
    JobTrace trace;
    // An Open failure leaves its message in pError and the job does not run.
    if (!trace.Open(tracePath, pError)) return false;
    trace.RecordMachine(machine, job);
    IPrintOemUni* pPlugin = trace.Wrap(module.CreatePlugin());
    // If the object cannot be created, the trace's destructor unpublishes it, and the file is left
    // without an end record.
    if (!pPlugin) {
        *pError = "the plug-in object cannot be created";
        return false;
    }
    const bool bRan = RunJob(pPlugin, job, pOutcome, pError);
    // The trace is finished even when the job failed. The answer is true only if both succeeded,
    // and a Finish failure replaces the job's error message.
    return trace.Finish(pError) && bRan;
}

}  // namespace nk::host
