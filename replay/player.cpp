// Playing a job trace through the plug-in. See player.h; the records are described in
// docs/trace-format.md.
#include "player.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "services.h"

namespace nk::replay {

using namespace nk::trace;

namespace {

// The host stubs and the services object have no context of their own, so they reach the running
// player through this pointer. Play sets it only for the length of Run, and the destructor also
// clears it.
Player* g_pPlayer = nullptr;  // the player whose job runs (one at a time)
// Differ keeps the first 20 differences, then adds one "... and more" line and drops the rest.
constexpr size_t kMaxDifferencesListed = 20;

// Each UTF-16 code unit becomes one wchar_t, with no conversion between encodings.
std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// 255 gives "0xFF" and 0 gives "0x0".
std::string Hex(uint64_t v) {
    char sz[24];
    std::snprintf(sz, sizeof sz, "0x%llX", static_cast<unsigned long long>(v));
    return sz;
}

// Each function in the NK_TRACE_DDI_FUNCTIONS list becomes a case, so INDEX_DrvBitBlt gives
// "DrvBitBlt".
const char* DdiName(ULONG iFunc) {
    switch (iFunc) {
#define NK_DDI_NAME(name) \
    case INDEX_Drv##name: return "Drv" #name;
        NK_TRACE_DDI_FUNCTIONS(NK_DDI_NAME)
#undef NK_DDI_NAME
        default: return "an unknown DDI function";
    }
}

// Four signed 32-bit values in the order left, top, right, bottom; every rectangle in the payloads
// is read this way.
RECTL ReadRect(PayloadReader& r) {
    RECTL rc;
    rc.left = r.I32();
    rc.top = r.I32();
    rc.right = r.I32();
    rc.bottom = r.I32();
    return rc;
}

// ---- the host's DDI functions: each answers what the trace recorded -----------------------------------
template <typename R>
R AnswerAs(ULONG iFunc) {
    // The answer is taken before the pointer test, so a call that returns a pointer still uses up
    // its trace record and keeps later answers in step. A pointer result comes back null. Any
    // other type gets the recorded 64-bit value cut to its size.
    const uint64_t ullAnswer = g_pPlayer ? g_pPlayer->HostFunctionAnswer(iFunc) : 0;
    if constexpr (std::is_pointer_v<R>) return nullptr;  // no pointer can be carried over
    else return static_cast<R>(ullAnswer);
}

// A function of the DDI function type Fn that answers the trace's answer. The DDI functions
// are APIENTRY; on x86 a function type of the default convention is matched too, so that the
// table is built whichever the declarations say.
template <typename Fn>
struct Signature;
// For a DDI function pointer type, Answer<Index> has the same parameters and calling convention.
// It ignores its arguments and returns the trace's answer for Index.
template <typename R, typename... A>
struct Signature<R(APIENTRY*)(A...)> {
    template <ULONG Index>
    static R APIENTRY Answer(A...) { return AnswerAs<R>(Index); }
};
#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit x86 the default convention is a different type from APIENTRY, so it needs its own
// match. On 64-bit the two would be one type, and this second match would clash with the first.
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    template <ULONG Index>
    static R Answer(A...) { return AnswerAs<R>(Index); }
};
#endif

template <typename Fn>
PFN AsPfn(Fn pfn) {
    // Every stub is stored as the generic PFN in a DRVFN entry. The plug-in casts it back to the
    // function's own type before calling.
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(pfn));
}

// One stub per listed DDI function, each a separate instantiation tied to its index. Any other
// index gives nullptr, which EnablePdev treats as damage.
PFN HostFunction(ULONG iFunc) {
    switch (iFunc) {
#define NK_HOST_FUNCTION(name) \
    case INDEX_Drv##name: return AsPfn(&Signature<PFN_Drv##name>::Answer<INDEX_Drv##name>);
        NK_TRACE_DDI_FUNCTIONS(NK_HOST_FUNCTION)
#undef NK_HOST_FUNCTION
        default: return nullptr;
    }
}

// ---- the driver services object --------------------------------------------------------------------------
class CReplayServices : public IPrintOemDriverUni {
public:
    CReplayServices() = default;
    virtual ~CReplayServices() = default;
    CReplayServices(const CReplayServices&) = delete;
    CReplayServices& operator=(const CReplayServices&) = delete;

    // Answers only for IUnknown and IPrintOemDriverUni, handing out this same object with one more
    // reference.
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
    // Interlocked, so references may be taken and dropped from any thread.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    // Deletes itself when the last reference goes. The Player holds the reference made at
    // construction and drops it in its destructor.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG cRef = InterlockedDecrement(&m_cRef);
        if (cRef == 0) delete this;
        return static_cast<ULONG>(cRef);
    }
    // The running player answers from the trace's setting records; with no job running the call
    // fails.
    HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR Feature, PVOID pOutput, DWORD cbSize, PDWORD pcbNeeded,
                                                  PDWORD pdwOptionsReturned) override {
        return g_pPlayer ? g_pPlayer->GetDriverSetting(Feature, pOutput, cbSize, pcbNeeded, pdwOptionsReturned)
                         : E_FAIL;
    }
    // The running player checks the write against the trace's spool record and keeps the bytes;
    // with no job running the call fails.
    HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) override {
        return g_pPlayer ? g_pPlayer->WriteSpool(pBuffer, cbSize, pdwResult) : E_FAIL;
    }
    // Only settings and spool writes have answer records in the trace, so the other services
    // report E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ, DWORD, PVOID, DWORD, PDWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                            POINTL*, MIX) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }

private:
    // Starts at 1, the reference of whoever creates the object.
    LONG m_cRef = 1;
};

// ---- the machine's side -----------------------------------------------------------------------------------
// A relative path below a root folder: no drive, no leading separator, no "..".
bool IsPlainRelativePath(const std::u16string& rel) {
    // Rejects an empty path, a path that starts at a root separator, and any ':', which covers
    // drive letters and stream names.
    if (rel.empty() || rel[0] == u'\\' || rel[0] == u'/' || rel.find(u':') != std::u16string::npos) return false;
    size_t start = 0;
    // The <= makes the part after the last separator checked too. "a\\b" passes, while "a\\"
    // (empty last part), "a\\\\b" (empty middle part) and "a\\..\\b" fail.
    while (start <= rel.size()) {
        size_t end = rel.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = rel.size();
        const std::u16string part = rel.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        start = end + 1;
    }
    // Characters below 0x20, NUL included, are refused anywhere in the path.
    for (char16_t ch : rel)
        if (ch < 0x20) return false;
    return true;
}

bool RootFolder(uint32_t root, std::wstring* pFolder) {
    wchar_t szPath[MAX_PATH] = {};
    if (root == kRootWindows) {
        // GetWindowsDirectoryW returns the needed length when the buffer is too small, so a result
        // of MAX_PATH or more means the path did not fit.
        const UINT cch = GetWindowsDirectoryW(szPath, MAX_PATH);
        if (cch == 0 || cch >= MAX_PATH) return false;
    } else {
        DWORD cbNeeded = 0;
        // Asks for the print processor folder of the local machine, default environment, at level
        // 1, into the same buffer. The needed size is required by the call but not used.
        if (!GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(szPath), sizeof szPath,
                                         &cbNeeded))
            return false;
    }
    *pFolder = szPath;
    return true;
}

// Removes a folder with everything in it.
void RemoveTree(const std::wstring& path) {
    // Depth first: every file and subfolder goes before the folder itself. Failures are ignored.
    // RemoveDirectoryW at the end only succeeds if everything inside went.
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
    }
    RemoveDirectoryW(path.c_str());
}

// A transfer's source picture, with its own copy of the pixels.
struct Source {
    // so.pvBits and so.pvScan0 point into pixels, so this object must stay at one address while
    // the plug-in uses so. Hook keeps it in a unique_ptr until the call returns.
    SURFOBJ so{};
    std::vector<uint8_t> pixels;
};

// Gives 0 for any format not listed, which ReadSource rejects.
ULONG BitsPerPixel(ULONG iFormat) {
    switch (iFormat) {
        case BMF_1BPP: return 1;
        case BMF_4BPP: return 4;
        case BMF_8BPP: return 8;
        case BMF_16BPP: return 16;
        case BMF_24BPP: return 24;
        case BMF_32BPP: return 32;
        default: return 0;
    }
}

// Reads a source picture; false when its pixels do not cover the rows and columns it claims.
bool ReadSource(PayloadReader& r, std::unique_ptr<Source>* ppSource) {
    // A zero first byte means the call had no source. The reader's state is returned, and
    // *ppSource is left null.
    if (!r.U8()) return r.Ok();
    auto pSource = std::make_unique<Source>();
    SURFOBJ& so = pSource->so;
    so.sizlBitmap.cx = r.I32();
    so.sizlBitmap.cy = r.I32();
    so.lDelta = r.I32();
    so.iBitmapFormat = r.U32();
    so.iType = static_cast<USHORT>(r.U32());
    pSource->pixels = r.Bytes();
    // A negative stride means the rows are stored bottom-up, and the row size is its magnitude.
    // The sums are done in 64 bits, so width times bits and rows times stride cannot overflow.
    const uint64_t cbRow = static_cast<uint64_t>(so.lDelta < 0 ? -static_cast<int64_t>(so.lDelta) : so.lDelta);
    const uint64_t cbUsed = (static_cast<uint64_t>(std::max<LONG>(so.sizlBitmap.cx, 0)) * BitsPerPixel(so.iBitmapFormat) + 7) / 8;
    // A source 10 pixels wide at 24 bits uses 30 bytes per row, so an lDelta of 32 passes. With cy
    // of 5, the pixels must then be exactly 160 bytes.
    if (!r.Ok() || so.sizlBitmap.cx <= 0 || so.sizlBitmap.cy <= 0 || BitsPerPixel(so.iBitmapFormat) == 0 ||
        cbRow < cbUsed || cbRow * static_cast<uint64_t>(so.sizlBitmap.cy) != pSource->pixels.size())
        return false;
    so.cjBits = static_cast<ULONG>(pSource->pixels.size());
    so.pvBits = pSource->pixels.data();
    // With a negative stride, the first scan line is the last row in memory. pvScan0 points at it,
    // so stepping by lDelta walks back through the buffer and stays inside it.
    so.pvScan0 = so.lDelta < 0 ? pSource->pixels.data() + cbRow * static_cast<uint64_t>(so.sizlBitmap.cy - 1)
                               : pSource->pixels.data();
    *ppSource = std::move(pSource);
    return true;
}

// A wide string of a font's metrics: inside the record, starting on a character, terminated.
bool IsInsideMetrics(const std::vector<uint8_t>& ifi, PTRDIFF dp) {
    // Offset 0 means the string is absent. Otherwise it must be even and inside the record, with a
    // zero UTF-16 unit before the end, so reading the string stops inside the buffer. For a
    // 100-byte record at offset 96, the units at 96 and 98 are checked.
    if (dp == 0) return true;
    if (dp < 0 || (dp & 1) || static_cast<size_t>(dp) >= ifi.size()) return false;
    for (size_t i = static_cast<size_t>(dp); i + 1 < ifi.size(); i += 2)
        if (ifi[i] == 0 && ifi[i + 1] == 0) return true;
    return false;
}

}  // namespace

// ---- the player --------------------------------------------------------------------------------------------
Player::Player(const std::vector<Record>& records, bool bReset) : m_records(records), m_bReset(bReset) {}

// Drops the services reference and deletes any palette EnablePdev made. The global is cleared only
// if it still points here.
Player::~Player() {
    if (m_pServices) m_pServices->Release();
    if (m_hpal) DeleteReplayPalette(m_hpal);
    if (g_pPlayer == this) g_pPlayer = nullptr;
}

bool Player::Check(std::string* pError) {
    // Check mode: every record is parsed and checked, but no plug-in is called and nothing on the
    // machine changes.
    m_bLive = false;
    return Run(pError);
}

bool Player::Play(IPrintOemUni* pPlugin, std::string* pError) {
    // A fresh services object is made for the run. PublishDriverInterface receives it only where
    // the trace says the host passed one. After Run, the global is cleared, so callbacks that come
    // later get E_FAIL.
    m_bLive = true;
    m_pPlugin = pPlugin;
    m_pServices = new CReplayServices();
    g_pPlayer = this;
    const bool bOk = Run(pError);
    g_pPlayer = nullptr;
    return bOk;
}

void Player::Differ(const std::string& text) {
    if (m_differences.size() < kMaxDifferencesListed) m_differences.push_back(text);
    else if (m_differences.size() == kMaxDifferencesListed) m_differences.push_back("... and more");
}

bool Player::Run(std::string* pError) {
    // Becomes true at the first call record; after that, set-up records are damage.
    bool bCalls = false;
    // The calls come in the host's order: the driver enabled before the device, the device
    // enabled before anything is drawn on it, nothing after the last Release.
    bool bDriver = false, bDevice = false, bReleased = false;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const Record& record = m_records[i];
        const std::string where = "record '" + TagName(record.tag) + "' at byte " + std::to_string(record.offset);
        switch (record.tag) {
            case kMachine:
            case kPrinter:
            case kPrinterData:
            case kFolder:
            case kFile:
            case kFont:
                // Set-up records are applied as they are met, and only before the first call.
                if (bCalls) {
                    *pError = "damaged " + where + ": a set-up record after the first call";
                    return false;
                }
                if (!SetUp(record, pError)) return false;
                continue;
            case kHostCall:
            case kGetSetting:
            case kSpoolWrite:
            // Answer records are valid only in the run right after a call, where the inner loop
            // takes them; met here, they follow no call.
            case kResult:
                *pError = "damaged " + where + ": an answer without a call before it";
                return false;
            default: break;
        }
        bCalls = true;
        // The answers the host gave during this call, then its result.
        m_answers.clear();
        size_t j = i + 1;
        for (; j < m_records.size(); ++j) {
            const uint32_t tag = m_records[j].tag;
            // The answers run up to the first record of another tag, which must be the call's
            // result.
            if (tag != kHostCall && tag != kGetSetting && tag != kSpoolWrite) break;
            Answer answer;
            if (!ReadAnswer(m_records[j], &answer)) {
                *pError = "damaged record '" + TagName(tag) + "' at byte " + std::to_string(m_records[j].offset);
                return false;
            }
            m_answers.push_back(std::move(answer));
        }
        if (j == m_records.size() || m_records[j].tag != kResult) {
            *pError = "damaged " + where + ": the call has no result record";
            return false;
        }
        // The result payload is exactly two 64-bit values: the call's result and a second output.
        // That output is the hook count, the command's INT, or whether a device came back.
        PayloadReader result(m_records[j]);
        const uint64_t ullExpected = result.U64();
        const uint64_t ullExpectedOut = result.U64();
        if (!result.Ok() || !result.AtEnd()) {
            *pError = "damaged " + result.Where();
            return false;
        }
        // Hooks, commands, bands and DisablePDEV all act on the device, so they need one enabled.
        const bool bNeedsDevice = record.tag == kHook || record.tag == kCommand || record.tag == kBand ||
                                  record.tag == kDisablePdev;
        // A trace whose first call is EnablePdev fails here, because no EnableDriver came before
        // it. Any call after a Release fails too.
        if (bReleased || (record.tag == kEnablePdev && !bDriver) || (bNeedsDevice && !bDevice)) {
            *pError = "damaged " + where + ": a call out of the host's order";
            return false;
        }
        bDriver = bDriver || record.tag == kEnableDriver;
        // The device counts as enabled only when the trace's EnablePdev got one back (second value
        // nonzero). DisablePdev clears it, so later device calls need a new EnablePdev.
        bDevice = (bDevice || (record.tag == kEnablePdev && ullExpectedOut)) && record.tag != kDisablePdev;
        bReleased = record.tag == kRelease;
        uint64_t ullResult = 0, ullOut = 0;
        if (!Call(record, &ullResult, &ullOut, pError)) return false;
        // If the trace's plug-in got a device and this one did not, the run stops. Every later
        // device call would otherwise pass a DEVOBJ with no device.
        if (m_bLive && record.tag == kEnablePdev && ullExpectedOut && !m_device.devobj.pdevOEM) {
            *pError = where + ": the plug-in did not enable the device the trace's plug-in enabled";
            return false;
        }
        if (m_bLive) {
            // Call stores its values widened from 32 bits, so they compare directly with the
            // trace's 64-bit values.
            if (ullResult != ullExpected || ullOut != ullExpectedOut)
                Differ(where + ": the plug-in answered " + Hex(ullResult) + " (" + Hex(ullOut) + "), the trace has " +
                       Hex(ullExpected) + " (" + Hex(ullExpectedOut) + ")");
            // Whatever is left in m_answers is a call back the trace's plug-in made and this one
            // did not; each is listed.
            for (const Answer& left : m_answers)
                Differ(where + ": the plug-in did not make the call back of record '" + TagName(left.tag) +
                       "' at byte " + std::to_string(left.offset));
        }
        // Skips past the answers to the result record; the loop's ++i then moves to the next call.
        i = j;
    }
    return true;
}

bool Player::ReadAnswer(const Record& record, Answer* pAnswer) {
    PayloadReader r(record);
    pAnswer->tag = record.tag;
    pAnswer->offset = record.offset;
    // Three payload shapes. Run passes only these three tags, so the last branch is the spool
    // write.
    if (record.tag == kHostCall) {
        pAnswer->iFunc = r.U32();
        pAnswer->ullResult = r.U64();
    } else if (record.tag == kGetSetting) {
        pAnswer->feature = r.Str();
        pAnswer->hr = r.U32();
        pAnswer->output = r.Bytes();
        pAnswer->cbNeeded = r.U32();
        pAnswer->dwOptions = r.U32();
    } else {
        pAnswer->cbAsked = r.U32();
        pAnswer->hr = r.U32();
        pAnswer->cbWritten = r.U32();
        // A write never reports more bytes than were asked; WriteSpool relies on this when it cuts
        // the count.
        if (pAnswer->cbWritten > pAnswer->cbAsked) return false;
    }
    // Every shape must use up its payload exactly.
    return r.Ok() && r.AtEnd();
}

// ---- set-up ---------------------------------------------------------------------------------------------------
bool Player::SetUp(const Record& record, std::string* pError) {
    PayloadReader r(record);
    const std::string damaged = "damaged " + r.Where();
    if (record.tag == kMachine) {
        const UINT uAnsi = r.U32();
        const UINT uOem = r.U32();
        SYSTEMTIME st;
        st.wYear = r.U16();
        st.wMonth = r.U16();
        st.wDayOfWeek = r.U16();
        st.wDay = r.U16();
        st.wHour = r.U16();
        st.wMinute = r.U16();
        st.wSecond = r.U16();
        st.wMilliseconds = r.U16();
        // The comma sets the message and then returns false, an idiom used throughout the set-up
        // and call readers.
        if (!r.Ok() || !r.AtEnd()) return *pError = damaged, false;
        // In check mode the machine record is only checked.
        if (!m_bLive) return true;
        // The code pages are the machine's: under wine they follow the locale (LC_ALL, LANG).
        if (GetACP() != uAnsi || GetOEMCP() != uOem) {
            *pError = "the trace needs the ANSI code page " + std::to_string(uAnsi) + " and the OEM code page " +
                      std::to_string(uOem) + "; this machine has " + std::to_string(GetACP()) + " and " +
                      std::to_string(GetOEMCP());
            return false;
        }
        // The clock is set only after the code pages match.
        SetClock(st);
        // With reset, a fixed folder below the Windows folder is removed with all its contents
        // before the later folder and file records lay the machine out. If the Windows folder
        // cannot be found, this step is skipped.
        if (m_bReset) {
            std::wstring windows;
            if (RootFolder(kRootWindows, &windows)) RemoveTree(windows + L"\\NRP-K70");
        }
        return true;
    }
    if (record.tag == kPrinter) {
        const std::u16string name = r.WStr();
        // The printer name must be non-empty and free of NUL characters.
        if (!r.Ok() || !r.AtEnd() || name.empty() || name.find(u'\0') != std::u16string::npos)
            return *pError = damaged, false;
        if (m_bLive) SetPrinter(Wide(name));
        return true;
    }
    if (record.tag == kPrinterData) {
        const std::u16string key = r.WStr();
        const std::u16string value = r.WStr();
        const DWORD dwType = r.U32();
        std::vector<uint8_t> data = r.Bytes();
        if (!r.Ok() || !r.AtEnd()) return *pError = damaged, false;
        if (m_bLive) SetPrinterData(Wide(key), Wide(value), dwType, std::move(data));
        return true;
    }
    if (record.tag == kFont) {
        const std::u16string font = r.WStr();
        const std::u16string face = r.WStr();
        if (!r.Ok() || !r.AtEnd() || font.empty() || face.empty() || font.find(u'\0') != std::u16string::npos ||
            face.find(u'\0') != std::u16string::npos)
            return *pError = damaged, false;
        // Font records are kept only in check mode; a live run checks them and goes on.
        if (!m_bLive) m_fontFaces.emplace_back(Wide(font), Wide(face));
        return true;
    }
    // The remaining set-up tags are folders and files: a root and a relative path, with content
    // for a file.
    const uint32_t root = r.U32();
    const std::u16string rel = r.WStr();
    std::vector<uint8_t> content;
    if (record.tag == kFile) content = r.Bytes();
    // The root must be one of the known roots and the path plain, so every folder and file lands
    // below the Windows folder or the print processor folder.
    if (!r.Ok() || !r.AtEnd() || root > kRootPrintProcessor || !IsPlainRelativePath(rel))
        return *pError = damaged + ": not a file below the Windows or the print processor folder", false;
    if (!m_bLive) return true;
    std::wstring folder;
    if (!RootFolder(root, &folder)) return *pError = "cannot find the folder for " + r.Where(), false;
    const std::wstring path = folder + L"\\" + Wide(rel);
    const bool bOk = record.tag == kFile ? WriteWholeFile(path, content) : CreateFolders(path);
    if (!bOk) *pError = "cannot lay out " + std::string(record.tag == kFile ? "the file" : "the folder") +
                        " of " + r.Where() + " (error " + std::to_string(GetLastError()) + ")";
    return bOk;
}

// ---- calls ------------------------------------------------------------------------------------------------------
PFN Player::PluginHook(ULONG iFunc) const {
    // Searches the table the plug-in filled in during EnableDriver. Before that, or for an index
    // it left out, the result is nullptr.
    for (ULONG i = 0; m_dedPlugin.pdrvfn && i < m_dedPlugin.c; ++i)
        if (m_dedPlugin.pdrvfn[i].iFunc == iFunc) return m_dedPlugin.pdrvfn[i].pfn;
    return nullptr;
}

bool Player::Call(const Record& record, uint64_t* pResult, uint64_t* pOut, std::string* pError) {
    PayloadReader r(record);
    const std::string damaged = "damaged " + r.Where();
    auto readEnd = [&]() {
        if (r.Ok() && r.AtEnd()) return true;
        *pError = damaged;
        return false;
    };
    switch (record.tag) {
        case kPublish: {
            // The flag records whether the host passed its services object. In a live run the
            // replay services object is passed in its place.
            const bool bUnknown = r.U8() != 0;
            if (!readEnd()) return false;
            if (m_bLive) *pResult = static_cast<uint32_t>(m_pPlugin->PublishDriverInterface(bUnknown ? m_pServices : nullptr));
            return true;
        }
        case kEnableDriver: {
            const DWORD dwVersion = r.U32();
            const DWORD cbSize = r.U32();
            if (!readEnd()) return false;
            if (!m_bLive) return true;
            // Cleared before each EnableDriver, so entries from an earlier call do not survive. A
            // recorded size larger than the structure is cut to it.
            m_dedPlugin = DRVENABLEDATA{};
            *pResult = static_cast<uint32_t>(
                m_pPlugin->EnableDriver(dwVersion, std::min<DWORD>(cbSize, sizeof m_dedPlugin), &m_dedPlugin));
            *pOut = m_dedPlugin.c;
            return true;
        }
        case kDevMode: {
            const DWORD dwMode = r.U32();
            const bool bParam = r.U8() != 0;
            const bool bPublic = r.U8() != 0;
            const std::vector<uint8_t> dm = bPublic ? r.Fixed(sizeof(DEVMODEW)) : std::vector<uint8_t>();
            const DWORD cbBuf = r.U32();
            if (!readEnd()) return false;
            // A private devmode over 0x10000 bytes (64 KiB) is treated as damage.
            if (cbBuf > 0x10000) return *pError = damaged + ": a private devmode of " + std::to_string(cbBuf) + " bytes", false;
            if (!m_bLive) return true;
            static_assert(sizeof(DEVMODEW) == 220, "the trace carries DEVMODEW's 220 bytes");
            if (bPublic) std::memcpy(&m_publicDM, dm.data(), sizeof m_publicDM);
            // The private devmode buffer is zero-filled and kept. EnablePdev later hands it to the
            // plug-in as the DEVOBJ's private devmode, so a DevMode call must come first for the
            // plug-in to see it.
            m_privateDM.assign(cbBuf, 0);
            OEMDMPARAM param{};
            param.cbSize = sizeof param;
            param.pPublicDMOut = bPublic ? &m_publicDM : nullptr;
            param.pOEMDMOut = m_privateDM.empty() ? nullptr : m_privateDM.data();
            param.cbBufSize = cbBuf;
            *pResult = static_cast<uint32_t>(m_pPlugin->DevMode(dwMode, bParam ? &param : nullptr));
            return true;
        }
        case kEnablePdev: return EnablePdev(r, pResult, pOut, pError);
        case kHook: return Hook(r, pResult, pError);
        case kCommand: {
            const DWORD dwId = r.U32();
            const DWORD dwCount = r.U32();
            // Each parameter takes 4 bytes, so a count above a quarter of the payload cannot be
            // real; this is checked before the vector is allocated. A 16-byte payload allows at
            // most 4.
            if (dwCount > record.cb / 4) return *pError = damaged, false;
            std::vector<DWORD> params(dwCount);
            for (DWORD& param : params) param = r.U32();
            if (!readEnd()) return false;
            if (!m_bLive) return true;
            INT iResult = 0;
            *pResult = static_cast<uint32_t>(m_pPlugin->CommandCallback(&m_device.devobj, dwId, dwCount,
                                                                        params.empty() ? nullptr : params.data(), &iResult));
            *pOut = static_cast<uint32_t>(iResult);
            return true;
        }
        case kBand: return Band(r, pResult, pError);
        case kDisablePdev:
            if (!readEnd()) return false;
            if (m_bLive) *pResult = static_cast<uint32_t>(m_pPlugin->DisablePDEV(&m_device.devobj));
            return true;
        case kDisableDriver:
            if (!readEnd()) return false;
            if (m_bLive) *pResult = static_cast<uint32_t>(m_pPlugin->DisableDriver());
            return true;
        case kRelease:
            if (!readEnd()) return false;
            if (m_bLive) {
                *pResult = m_pPlugin->Release();
                m_pPlugin = nullptr;
            }
            return true;
        default:
            *pError = damaged + ": not a call";
            return false;
    }
}

bool Player::EnablePdev(PayloadReader& r, uint64_t* pResult, uint64_t* pOut, std::string* pError) {
    const std::string damaged = "damaged " + r.Where();
    // Every field is read in check mode too, so a damaged record is found without a plug-in.
    const std::u16string printerName = r.WStr();
    const ULONG cPatterns = r.U32();
    r.U32();  // the host's GDIINFO and DEVINFO sizes: this build passes its own
    r.U32();
    const std::vector<uint8_t> gdiBytes = r.Fixed(kGdiInfoBytes);
    DEVINFO devInfo{};
    devInfo.flGraphicsCaps = r.U32();
    const std::vector<uint8_t> fonts = r.Fixed(3 * kLogFontBytes);
    devInfo.cFonts = r.U32();
    devInfo.iDitherFormat = r.U32();
    devInfo.cxDither = r.U16();
    devInfo.cyDither = r.U16();
    devInfo.flGraphicsCaps2 = r.U32();
    const bool bPalette = r.U8() != 0;
    const ULONG iMode = r.U32();
    const ULONG cColors = r.U32();
    // More than 65536 colours is treated as damage, before any allocation.
    if (cColors > 0x10000) return *pError = damaged + ": a palette of " + std::to_string(cColors) + " colours", false;
    std::vector<ULONG> colors(cColors);
    for (ULONG& color : colors) color = r.U32();
    const bool bPublic = r.U8() != 0;
    const std::vector<uint8_t> dm = bPublic ? r.Fixed(sizeof(DEVMODEW)) : std::vector<uint8_t>();
    const ULONG iDriverVersion = r.U32();
    const ULONG cFunctions = r.U32();
    // The table size is bounded, and each index must have a host stub, or the record is damaged.
    if (cFunctions > kDdiIndexLimit) return *pError = damaged + ": " + std::to_string(cFunctions) + " DDI functions", false;
    std::vector<DRVFN> table;
    for (ULONG i = 0; i < cFunctions; ++i) {
        const ULONG iFunc = r.U32();
        if (iFunc >= kDdiIndexLimit || !HostFunction(iFunc))
            return *pError = damaged + ": DDI function index " + std::to_string(iFunc), false;
        table.push_back(DRVFN{iFunc, HostFunction(iFunc)});
    }
    // A nonzero pattern count is treated as damage.
    if (!r.Ok() || !r.AtEnd() || cPatterns != 0) return *pError = damaged, false;
    if (!m_bLive) return true;

    // The trace carries GDIINFO from its start through cyHTPat; the fields after that stay zero.
    static_assert(offsetof(GDIINFO, cyHTPat) + sizeof(ULONG) == kGdiInfoBytes, "GDIINFO's carried fields");
    GDIINFO gdiInfo{};
    std::memcpy(&gdiInfo, gdiBytes.data(), kGdiInfoBytes);
    // The three LOGFONT records lie back to back: the default font, then the ANSI variable font,
    // then the ANSI fixed font.
    std::memcpy(&devInfo.lfDefaultFont, fonts.data(), kLogFontBytes);
    std::memcpy(&devInfo.lfAnsiVarFont, fonts.data() + kLogFontBytes, kLogFontBytes);
    std::memcpy(&devInfo.lfAnsiFixFont, fonts.data() + 2 * kLogFontBytes, kLogFontBytes);
    // The palette handle is kept in m_hpal so the destructor can delete it.
    if (bPalette) m_hpal = devInfo.hpalDefault = CreateReplayPalette(iMode, cColors, colors.data());
    if (bPublic) std::memcpy(&m_publicDM, dm.data(), sizeof m_publicDM);
    // Kept in a member, so the table dedHost points at outlives this call, for a plug-in that
    // keeps the pointer.
    m_hostTable = std::move(table);
    DRVENABLEDATA dedHost{iDriverVersion, static_cast<ULONG>(m_hostTable.size()), m_hostTable.data()};

    // The DEVOBJ points at the player's own devmodes, so what DevMode set up is what EnablePDEV
    // and later calls see.
    m_device.devobj.dwSize = sizeof(DEVOBJ);
    m_device.devobj.pPublicDM = &m_publicDM;
    m_device.devobj.pOEMDM = m_privateDM.empty() ? nullptr : m_privateDM.data();
    std::wstring name = Wide(printerName);
    m_device.devobj.hPrinter = OpenReplayPrinter(name);
    // Each hook receives m_surface, whose dhpdev is m_device, the device the plug-in's calls act
    // on.
    m_surface.dhpdev = reinterpret_cast<DHPDEV>(&m_device);
    PDEVOEM pdevOEM = nullptr;
    *pResult = static_cast<uint32_t>(m_pPlugin->EnablePDEV(&m_device.devobj, name.data(), 0, nullptr, sizeof gdiInfo,
                                                           &gdiInfo, sizeof devInfo, &devInfo, &dedHost, &pdevOEM));
    m_device.devobj.pdevOEM = pdevOEM;
    *pOut = pdevOEM ? 1 : 0;
    return true;
}

bool Player::Hook(PayloadReader& r, uint64_t* pResult, std::string* pError) {
    const std::string damaged = "damaged " + r.Where();
    const ULONG iFunc = r.U32();
    const LONG cx = r.I32();
    const LONG cy = r.I32();
    const USHORT iType = static_cast<USHORT>(r.U32());
    // The hook comes from the table the plug-in filled in during EnableDriver.
    PFN pfn = m_bLive ? PluginHook(iFunc) : nullptr;
    if (m_bLive && !pfn) {
        // substr(8) drops the 8 characters of "damaged ", since a missing hook is a difference,
        // not damage. The call is skipped, and its result stays 0.
        Differ(damaged.substr(8) + ": the plug-in has no hook for " + DdiName(iFunc));
        return true;
    }
    // The surface's size and type are set from each hook record before the call.
    m_surface.sizlBitmap = SIZEL{cx, cy};
    m_surface.iType = iType;
    // Checks that the payload was used up exactly, then calls the hook only in a live run. The
    // result is widened to 64 bits.
    auto finish = [&](auto call) {
        if (!r.Ok() || !r.AtEnd()) {
            *pError = damaged;
            return false;
        }
        if (m_bLive) *pResult = static_cast<uint64_t>(call());
        return true;
    };
    using Fn = void (*)();
    // The value-initialised typed pointer only supplies the type to cast PFN to; its value is
    // never used.
    auto hook = [pfn](auto typed) { return reinterpret_cast<decltype(typed)>(reinterpret_cast<Fn>(pfn)); };
    switch (iFunc) {
        case INDEX_DrvStartDoc: {
            std::wstring doc = Wide(r.WStr());
            const DWORD dwJobId = r.U32();
            return finish([&] { return hook(PFN_DrvStartDoc{})(&m_surface, doc.data(), dwJobId); });
        }
        case INDEX_DrvEndDoc: {
            const FLONG fl = r.U32();
            return finish([&] { return hook(PFN_DrvEndDoc{})(&m_surface, fl); });
        }
        case INDEX_DrvStartPage: return finish([&] { return hook(PFN_DrvStartPage{})(&m_surface); });
        case INDEX_DrvSendPage: return finish([&] { return hook(PFN_DrvSendPage{})(&m_surface); });
        // Both take the surface and a point, so the NextBand pointer type serves both.
        case INDEX_DrvStartBanding:
        case INDEX_DrvNextBand: {
            POINTL pt;
            pt.x = r.I32();
            pt.y = r.I32();
            return finish([&] { return hook(PFN_DrvNextBand{})(&m_surface, &pt); });
        }
        case INDEX_DrvBitBlt: {
            std::unique_ptr<Source> pSource;
            // pSource stays in scope until finish returns, so the SURFOBJ and its pixels outlive
            // the call.
            if (!ReadSource(r, &pSource)) return *pError = damaged + ": a source picture its pixels do not fill", false;
            RECTL rcTrg = ReadRect(r);
            const bool bSrcPoint = r.U8() != 0;
            POINTL ptSrc;
            ptSrc.x = r.I32();
            ptSrc.y = r.I32();
            const ROP4 rop4 = r.U32();
            return finish([&] {
                // Only what the record carries is passed; the other arguments are null.
                return hook(PFN_DrvBitBlt{})(&m_surface, pSource ? &pSource->so : nullptr, nullptr, nullptr, nullptr,
                                             &rcTrg, bSrcPoint ? &ptSrc : nullptr, nullptr, nullptr, nullptr, rop4);
            });
        }
        case INDEX_DrvStretchBlt:
        case INDEX_DrvStretchBltROP: {
            std::unique_ptr<Source> pSource;
            if (!ReadSource(r, &pSource)) return *pError = damaged + ": a source picture its pixels do not fill", false;
            RECTL rcDest = ReadRect(r);
            const bool bSrcRect = r.U8() != 0;
            RECTL rcSrc = ReadRect(r);
            const ULONG iMode = r.U32();
            SURFOBJ* psoSrc = pSource ? &pSource->so : nullptr;
            RECTL* prcSrc = bSrcRect ? &rcSrc : nullptr;
            if (iFunc == INDEX_DrvStretchBlt)
                return finish([&] {
                    return hook(PFN_DrvStretchBlt{})(&m_surface, psoSrc, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     &rcDest, prcSrc, nullptr, iMode);
                });
            // Only StretchBltROP records carry the ROP, read after the StretchBlt branch has
            // returned.
            const DWORD rop4 = r.U32();
            return finish([&] {
                return hook(PFN_DrvStretchBltROP{})(&m_surface, psoSrc, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    &rcDest, prcSrc, nullptr, iMode, nullptr, rop4);
            });
        }
        case INDEX_DrvTextOut: {
            const bool bStr = r.U8() != 0;
            STROBJ str{};
            str.cGlyphs = r.U32();
            str.flAccel = r.U32();
            str.ulCharInc = r.U32();
            str.rclBkGround = ReadRect(r);
            std::wstring text = Wide(r.WStr());
            // The text must hold exactly the glyph count. A terminator is then added so pwszOrg is
            // NUL-terminated, and text and str live until finish returns.
            if (text.size() != str.cGlyphs) return *pError = damaged + ": the string's length is not its glyph count", false;
            text.push_back(L'\0');
            str.pwszOrg = text.data();
            const bool bFont = r.U8() != 0;
            ReplayFont font{};
            font.dwMagic = ReplayFont::kMagic;
            font.fo.iUniq = r.U32();
            font.fo.iFace = r.U32();
            font.fo.cxMax = r.U32();
            font.fo.flFontType = r.U32();
            font.fo.iTTUniq = static_cast<ULONG_PTR>(r.U64());
            font.fo.iFile = static_cast<ULONG_PTR>(r.U64());
            font.fo.sizLogResPpi.cx = r.I32();
            font.fo.sizLogResPpi.cy = r.I32();
            font.fo.ulStyleSize = r.U32();
            std::vector<uint8_t> ifi = r.Bytes();
            if (!ifi.empty()) {
                // The metrics are self-relative: the plug-in follows their string offsets.
                IFIMETRICS header{};
                // Copies at most the structure's size, so a short record is never read past its
                // end.
                std::memcpy(&header, ifi.data(), std::min(ifi.size(), sizeof header));
                // The record must reach at least the Align field, and cjThis may not claim more
                // bytes than the record has. Every string offset must pass IsInsideMetrics.
                if (ifi.size() < offsetof(IFIMETRICS, Align) || header.cjThis > ifi.size() ||
                    !IsInsideMetrics(ifi, header.dpwszFamilyName) || !IsInsideMetrics(ifi, header.dpwszStyleName) ||
                    !IsInsideMetrics(ifi, header.dpwszFaceName) || !IsInsideMetrics(ifi, header.dpwszUniqueName))
                    return *pError = damaged + ": font metrics whose strings lie outside them", false;
                // Zero-padded to the full structure, so reading any IFIMETRICS field stays inside
                // the buffer. The resize happens before pifi is taken, so the pointer does not
                // move.
                ifi.resize(std::max(ifi.size(), sizeof(IFIMETRICS)), 0);
                font.pifi = reinterpret_cast<IFIMETRICS*>(ifi.data());
            }
            font.bHasXform = r.U8() != 0;
            font.ulComplexity = r.U32();
            font.xform.eM11 = r.F32();
            font.xform.eM12 = r.F32();
            font.xform.eM21 = r.F32();
            font.xform.eM22 = r.F32();
            font.xform.eDx = r.F32();
            font.xform.eDy = r.F32();
            const bool bBrush = r.U8() != 0;
            BRUSHOBJ brush{};
            brush.iSolidColor = r.U32();
            brush.flColorType = r.U32();
            const bool bOrg = r.U8() != 0;
            POINTL ptOrg;
            ptOrg.x = r.I32();
            ptOrg.y = r.I32();
            const MIX mix = r.U32();
            return finish([&] {
                return hook(PFN_DrvTextOut{})(&m_surface, bStr ? &str : nullptr, bFont ? &font.fo : nullptr, nullptr,
                                              nullptr, nullptr, bBrush ? &brush : nullptr, nullptr,
                                              bOrg ? &ptOrg : nullptr, mix);
            });
        }
        default:
            *pError = damaged + ": the host does not call " + DdiName(iFunc);
            return false;
    }
}

bool Player::Band(PayloadReader& r, uint64_t* pResult, std::string* pError) {
    const std::string damaged = "damaged " + r.Where();
    const bool bHeader = r.U8() != 0;
    BITMAPINFOHEADER bih{};
    const std::vector<uint8_t> header = r.Fixed(kBitmapInfoHeaderBytes);
    // The header is copied only when the fixed read returned its full size; otherwise bih stays
    // zeroed.
    if (header.size() == sizeof bih) std::memcpy(&bih, header.data(), sizeof bih);
    std::vector<uint8_t> colorTable = r.Bytes();
    const DWORD dwCallbackId = r.U32();
    const bool bParams = r.U8() != 0;
    IPPARAMS ipp{};
    ipp.dwSize = r.U32();
    ipp.ptOffset.x = r.I32();
    ipp.ptOffset.y = r.I32();
    ipp.bBanding = static_cast<BOOL>(r.U32());
    ipp.bBlankBand = static_cast<BOOL>(r.U32());
    const bool bHalftone = r.U8() != 0;
    std::string halftone = r.Str();
    const bool bResult = r.U8() != 0;
    std::vector<uint8_t> pixels = r.Bytes();
    if (!r.Ok() || !r.AtEnd()) return *pError = damaged, false;
    // The band's pixels and colour table must hold what its header describes: the plug-in
    // reads that much.
    if (bHeader) {
        // Rows are padded to 4 bytes. A width of 100 at 1 bit needs (100 + 31) / 32 * 4 = 16
        // bytes, and a height of -50 means 50 top-down rows, so at least 800 bytes.
        const uint64_t cbRow = (static_cast<uint64_t>(std::max<LONG>(bih.biWidth, 0)) * bih.biBitCount + 31) / 32 * 4;
        const uint64_t cRows = static_cast<uint64_t>(bih.biHeight < 0 ? -static_cast<int64_t>(bih.biHeight) : bih.biHeight);
        // biClrUsed, or 2 to the bit count for 8 bits or fewer. At 8 bits that is 256 entries, so
        // a colour table, when present, must hold 1024 bytes. Above 8 bits with biClrUsed 0, no
        // size is required.
        const DWORD cColors = bih.biClrUsed ? bih.biClrUsed : (bih.biBitCount <= 8 ? 1u << bih.biBitCount : 0);
        // biSizeImage must equal the pixel bytes exactly, not just cover the rows.
        if (bih.biWidth <= 0 || cRows == 0 || cbRow * cRows > pixels.size() || bih.biSizeImage != pixels.size() ||
            (!colorTable.empty() && colorTable.size() < static_cast<uint64_t>(cColors) * sizeof(RGBQUAD)))
            return *pError = damaged + ": a band whose pixels do not fill its header", false;
    }
    if (!m_bLive) return true;
    // NUL-terminated so the plug-in can read the halftone option as a C string.
    halftone.push_back('\0');
    ipp.pHalftoneOption = bHalftone ? halftone.data() : nullptr;
    // The result pointer is asked for when the trace says so, but what the plug-in returns in it
    // is not kept.
    PBYTE pbResult = nullptr;
    *pResult = static_cast<uint32_t>(m_pPlugin->ImageProcessing(
        &m_device.devobj, pixels.empty() ? nullptr : pixels.data(), bHeader ? &bih : nullptr,
        colorTable.empty() ? nullptr : colorTable.data(), dwCallbackId, bParams ? &ipp : nullptr,
        bResult ? &pbResult : nullptr));
    return true;
}

// ---- the host's answers -------------------------------------------------------------------------------------
uint64_t Player::HostFunctionAnswer(ULONG iFunc) {
    // The front answer must be a host call to this same function. Otherwise a difference is
    // recorded, TRUE is returned, and the answer stays queued, so later calls are compared against
    // it.
    if (m_answers.empty() || m_answers.front().tag != kHostCall || m_answers.front().iFunc != iFunc) {
        Differ(std::string("the plug-in called the host's ") + DdiName(iFunc) +
               (m_answers.empty() ? ", which the trace does not have there"
                                  : ", the trace has record '" + TagName(m_answers.front().tag) + "' at byte " +
                                        std::to_string(m_answers.front().offset)));
        return TRUE;
    }
    const uint64_t ullAnswer = m_answers.front().ullResult;
    m_answers.pop_front();
    return ullAnswer;
}

HRESULT Player::GetDriverSetting(PCSTR pszFeature, PVOID pOutput, DWORD cbSize, PDWORD pcbNeeded, PDWORD pdwOptions) {
    const std::string feature = pszFeature ? pszFeature : "";
    if (m_answers.empty() || m_answers.front().tag != kGetSetting || m_answers.front().feature != feature) {
        Differ("the plug-in asked for the driver setting \"" + feature + "\", which the trace does not have there");
        return E_FAIL;
    }
    // Copied before pop_front, which destroys the front element.
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    if (pcbNeeded) *pcbNeeded = answer.cbNeeded;
    if (pdwOptions) *pdwOptions = answer.dwOptions;
    // The recorded output is copied only when the plug-in's buffer holds all of it. A smaller
    // buffer still uses up the answer.
    if (!answer.output.empty()) {
        if (!pOutput || cbSize < answer.output.size()) {
            Differ("the plug-in asked for the driver setting \"" + feature + "\" with a smaller buffer");
            return E_OUTOFMEMORY;
        }
        std::memcpy(pOutput, answer.output.data(), answer.output.size());
    }
    return static_cast<HRESULT>(answer.hr);
}

HRESULT Player::WriteSpool(const void* pv, DWORD cb, DWORD* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (m_answers.empty() || m_answers.front().tag != kSpoolWrite) {
        Differ("the plug-in wrote " + std::to_string(cb) + " bytes to the spooler where the trace has no write");
        return E_FAIL;
    }
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    // A different size is recorded as a difference, but the write still goes ahead.
    if (answer.cbAsked != cb)
        Differ("the plug-in wrote " + std::to_string(cb) + " bytes to the spooler where the trace has " +
               std::to_string(answer.cbAsked) + " (record at byte " + std::to_string(answer.offset) + ")");
    // If the plug-in writes 100 bytes where the trace asked 120 and wrote 120, 100 are kept. Had
    // the trace written only 50, 50 would be kept and reported.
    const DWORD cbWritten = std::min<DWORD>(cb, answer.cbWritten);
    if (pv && cbWritten) {
        const auto* pby = static_cast<const BYTE*>(pv);
        // The written bytes are appended to m_spooled in call order.
        m_spooled.insert(m_spooled.end(), pby, pby + cbWritten);
    }
    if (pcbWritten) *pcbWritten = cbWritten;
    return static_cast<HRESULT>(answer.hr);
}

}  // namespace nk::replay
