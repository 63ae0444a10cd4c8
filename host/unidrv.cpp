// The host: plug-in loading, machine preparation and the job sequence.
#include "host/unidrv.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "settings.h"
#include "host/pagesurface.h"
#include "nk/ddi_host.h"
#include "nk/dynload.h"

namespace nk::host {

// {6D6ABF26-9F38-11D1-882A-00C04FB961EC}, the plug-in's class id.
static const CLSID kPluginClassId = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// ---- the module ------------------------------------------------------------------------------------
PluginModule::~PluginModule() { UnloadModule(m_pModule); }

// Load needs both exports. When either is missing, the module stays in m_pModule, and the
// destructor unloads it, so a failed Load leaves nothing to close by hand.
bool PluginModule::Load(const std::string& path, std::string* pError) {
    m_pModule = LoadModule(path, pError);
    if (!m_pModule) return false;
    // The casts take their types from the members through decltype, so a change to a member's
    // signature carries over to the lookup without editing it.
    m_pfnGetClassObject = reinterpret_cast<decltype(m_pfnGetClassObject)>(FindExport(m_pModule, "DllGetClassObject"));
    m_pfnCanUnloadNow = reinterpret_cast<decltype(m_pfnCanUnloadNow)>(FindExport(m_pModule, "DllCanUnloadNow"));
    if (!m_pfnGetClassObject || !m_pfnCanUnloadNow) {
        *pError = path + ": DllGetClassObject or DllCanUnloadNow is not exported";
        return false;
    }
    return true;
}

// This gives E_FAIL when neither Load nor UseLinked has set the entry point, so CreatePlugin then
// answers nullptr instead of calling through a null pointer.
HRESULT PluginModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
    return m_pfnGetClassObject ? m_pfnGetClassObject(rclsid, riid, ppv) : E_FAIL;
}

// With no entry point set, this answers S_OK, the same answer as a module that allows unloading.
HRESULT PluginModule::CanUnloadNow() const { return m_pfnCanUnloadNow ? m_pfnCanUnloadNow() : S_OK; }

// UseLinked puts the two entry points in place of the exports that Load would find. It leaves
// m_pModule untouched, so the destructor unloads only what Load loaded.
void PluginModule::UseLinked(HRESULT(STDMETHODCALLTYPE* pfnGetClassObject)(REFCLSID, REFIID, void**),
                             HRESULT(STDMETHODCALLTYPE* pfnCanUnloadNow)()) {
    m_pfnGetClassObject = pfnGetClassObject;
    m_pfnCanUnloadNow = pfnCanUnloadNow;
}

// CreatePlugin asks the module's class object for a factory, then creates one plug-in object with
// no outer object. It releases the factory whether or not creation worked. The caller owns the one
// reference returned, and gets nullptr on any failure.
IPrintOemUni* PluginModule::CreatePlugin() const {
    void* pv = nullptr;
    // The !pv test covers a class object call that reports success but hands back nothing.
    if (FAILED(GetClassObject(kPluginClassId, IID_IClassFactory, &pv)) || !pv) return nullptr;
    auto* pFactory = static_cast<IClassFactory*>(pv);
    void* pPlugin = nullptr;
    HRESULT hr = pFactory->CreateInstance(nullptr, IID_IPrintOemUni, &pPlugin);
    pFactory->Release();
    return SUCCEEDED(hr) ? static_cast<IPrintOemUni*>(pPlugin) : nullptr;
}

// ProgramFolder comes first, and the folder of argv[0] is used only when it is empty. When both
// are empty (pszArgv0 null), the parent of "" is "", so the result is the relative
// "plugin/NKUNI70.so", resolved against the working directory.
std::string DefaultPluginPath(const char* pszArgv0) {
    std::filesystem::path folder = ProgramFolder();
    if (folder.empty()) folder = std::filesystem::path(pszArgv0 ? pszArgv0 : "").parent_path();
    // nrpk70-print lives in <build>/host, the module in <build>/plugin.
    return (folder.parent_path() / "plugin" / "NKUNI70.so").string();
}

// ---- the machine ------------------------------------------------------------------------------------
namespace {

// WriteIniFile writes a one-section INI with CRLF line ends and the narrow bytes as they are.
// std::map gives the keys in ascending order, not the caller's order: section "S" with {b:2, a:1}
// gives "[S]\r\na=1\r\nb=2\r\n".
void WriteIniFile(nk::sim::Machine& machine, const std::u16string& winPath, const char* pszSection,
                  const std::map<std::string, std::string>& keys) {
    std::string text = std::string("[") + pszSection + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    nk::sim::WriteHostFile(machine.HostPath(winPath), std::vector<BYTE>(text.begin(), text.end()));
}

// Names compared as the machine compares them: without regard to case.
struct CaseInsensitiveLess {
    // Names that differ only in case compare equal here, so a map keyed this way keeps the first
    // spelling it meets and treats later ones as the same key.
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return NkWcsICmp(a.c_str(), b.c_str()) < 0;
    }
};

// The job's files below the Windows folder. Each folder is found on the machine once, and a name
// in it matches what the folder already holds in another case, as on Windows, through one listing
// of the folder: finding each new file's path on its own lists its folder every time, which made
// thousands of files cost quadratic time.
void WriteJobFiles(nk::sim::Machine& machine, const std::map<std::string, std::vector<uint8_t>>& files) {
    // Folder holds the host path of one Windows folder, and the host file name each name already
    // in it has. The names are looked up without regard to case.
    struct Folder {
        std::filesystem::path host;
        std::map<std::u16string, std::filesystem::path, CaseInsensitiveLess> names;  // -> host file name
    };
    std::map<std::u16string, Folder, CaseInsensitiveLess> folders;
    for (const auto& [rel, bytes] : files) {
        // Each relative path is UTF-8 below WindowsDir, and forward slashes become backslashes, so
        // "fonts/a.bin" and "fonts\a.bin" name the same file.
        std::u16string path = machine.WindowsDir() + u"\\" + NkFromUtf8(rel);
        std::replace(path.begin(), path.end(), u'/', u'\\');
        // The backslash added after WindowsDir guarantees that rfind finds one, so cut is never
        // npos and substr(cut + 1) is well defined.
        const size_t cut = path.rfind(u'\\');
        const std::u16string name = path.substr(cut + 1);
        // A path ending in a separator, "." or ".." has no file name to match against the listing,
        // so the whole path goes to HostPath unchanged.
        if (name.empty() || name == u"." || name == u"..") {  // not a file name: the machine resolves it
            nk::sim::WriteHostFile(machine.HostPath(path), bytes);
            continue;
        }
        // Folders are keyed without regard to case, so "Fonts\x" and "FONTS\y" share one entry and
        // one listing. The first spelling met is the one passed to HostPath.
        auto [it, bNew] = folders.try_emplace(path.substr(0, cut));
        Folder& folder = it->second;
        if (bNew) {
            folder.host = machine.HostPath(it->first);
            // The folder is created before it is listed, so the iterator has something to open.
            // The error_code form turns a failed listing into an empty one instead of an
            // exception.
            std::filesystem::create_directories(folder.host);
            std::error_code ec;
            // Each listed host name is stored under its UTF-16 form as the key and as itself as
            // the value, so a later match reuses the exact bytes of the name on disk.
            for (const auto& entry : std::filesystem::directory_iterator(folder.host, ec))
                folder.names.emplace(NkFromUtf8(entry.path().filename().string()), entry.path().filename());
        }
        // An existing case variant keeps its host spelling: writing "A.TXT" where "a.txt" exists
        // overwrites a.txt. A new name is added too, so a later "a.TXT" in the same job lands on
        // the same file.
        auto known = folder.names.try_emplace(name, std::filesystem::path(NkToUtf8(name))).first;
        nk::sim::WriteHostFile(folder.host / known->second, bytes);
    }
}

}  // namespace

// The steps run in this order because each may build on the last. The clock is set only when the
// job gives one. The printer's data goes in before settings reads MISC back, and job files are
// written last.
void PrepareMachine(nk::sim::Machine& machine, const JobSpec& job) {
    if (job.clock) machine.clock.SetLocal(*job.clock);
    machine.ansiCodePage = job.ansiCodePage;
    machine.oemCodePage = job.oemCodePage;
    nk::sim::Printer& printer = machine.spooler.AddPrinter(job.printerName);
    // The spooler publishes every printer's name under "DsSpooler".
    printer.SetData(u"DsSpooler", u"printerName", REG_SZ, nk::sim::Utf16Bytes(job.printerName));
    const std::u16string kProperties = u"PrinterDriverData\\Properties";
    // Every printerData entry is stored as REG_BINARY under Properties, byte for byte. The MISC
    // step below may then read one of these entries back.
    for (const auto& [name, bytes] : job.printerData) printer.SetData(kProperties, name, REG_BINARY, bytes);
    if (!job.settings.empty()) {
        // "settings" changes single bytes of MISC: of the stored value when the job gives one,
        // else of the defaults.
        const nk::sim::PrinterValue* pMisc = printer.FindData(kProperties, u"MISC");
        // The base is the MISC value the job stored just above, if any, else MISC_SIZE bytes of
        // MISC_DEFAULT. Because printerData is written first, a stored MISC is edited instead of
        // replaced.
        std::vector<BYTE> misc = pMisc ? pMisc->data : std::vector<BYTE>(MISC_DEFAULT, MISC_DEFAULT + MISC_SIZE);
        for (const auto& [index, value] : job.settings) {
            // An index past the end grows the value with zero bytes. With size 10 and index 12,
            // the size becomes 13, bytes 10 and 11 are 0, and byte 12 is the value. The value
            // keeps only its low byte.
            if (misc.size() <= static_cast<size_t>(index)) misc.resize(static_cast<size_t>(index) + 1, 0);
            misc[static_cast<size_t>(index)] = static_cast<BYTE>(value);
        }
        printer.SetData(kProperties, u"MISC", REG_BINARY, misc);
    }
    if (!job.textKeys.empty()) {
        // The count is stored as a single byte, so a count above 255 keeps only its low byte,
        // while every key is still written.
        printer.SetData(u"TextKeyFunction", u"NumTextKey", REG_BINARY, {static_cast<BYTE>(job.textKeys.size())});
        for (size_t i = 0; i < job.textKeys.size(); ++i) {
            std::u16string value;
            // A key's parts are joined with tabs: {"A","B"} gives "A\tB", and an empty list gives
            // an empty string.
            for (size_t k = 0; k < job.textKeys[i].size(); ++k) value += (k ? u"\t" : u"") + job.textKeys[i][k];
            char szName[32];
            // The names are zero-padded to two digits: TextKey00, TextKey01 and so on. From 100 on
            // they take three digits, as in TextKey100.
            std::snprintf(szName, sizeof szName, "TextKey%02zu", i);
            printer.SetData(u"TextKeyFunction", NkFromUtf8(szName), REG_SZ, nk::sim::Utf16Bytes(value));
        }
    }
    std::u16string package = machine.WindowsDir() + u"\\NRP-K70";
    // The package folder is made when a journal folder is asked for or a config file is given.
    // WriteIniFile writes the file only, so this folder must exist first.
    if (job.journalFolder || !job.configFile.empty()) std::filesystem::create_directories(machine.HostPath(package));
    if (!job.configFile.empty())
        WriteIniFile(machine, package + u"\\NRPK70_Config.VTX", "NRPK70", job.configFile);
    if (!job.commandFile.empty())
        WriteIniFile(machine, machine.PrintProcessorDir() + u"\\NRPK70.INI", "FontControlA", job.commandFile);
    // Job files go last, so a job file at the same path as one of the INI files above replaces it.
    // The case-insensitive match also finds it in another case.
    WriteJobFiles(machine, job.files);
}

// ---- the job ------------------------------------------------------------------------------------------
namespace {

// One device of the host. DEVOBJ comes first: the surface's device handle points to it, and
// the plug-in's hooks hand it back to the host's own functions.
struct HostDevice {
    DEVOBJ devobj{};
    PageSurface* pSurface = nullptr;
    const TextItem* pCurrentText = nullptr;  // the string being drawn through the TextOut hook
    // This points at the outcome's hostCalls list. When it is null, Record drops every call.
    std::vector<std::string>* pCalls = nullptr;
};

// The cast is valid only for surfaces whose dhpdev was set to a HostDevice, as PrintDocument does.
// A null surface gives a null device, which every caller checks.
HostDevice* DeviceOf(SURFOBJ* pso) { return pso ? reinterpret_cast<HostDevice*>(pso->dhpdev) : nullptr; }
HostDevice* DeviceOf(DHPDEV dhpdev) { return reinterpret_cast<HostDevice*>(dhpdev); }

// A call is dropped without notice when either the device or its list is missing.
void Record(HostDevice* pDevice, const char* pszCall) {
    if (pDevice && pDevice->pCalls) pDevice->pCalls->push_back(pszCall);
}

// Copies a transfer's source picture (8-bit grey, as the host builds it) into the page.
BOOL DrawTransfer(SURFOBJ* psoDest, SURFOBJ* psoSrc, RECTL* prclDest, const char* pszCall) {
    // The call is recorded before any check, so hostCalls also shows transfers that are turned
    // down.
    HostDevice* pDevice = DeviceOf(psoDest);
    Record(pDevice, pszCall);
    // Outside a page, pSurface is null, so a transfer the plug-in passes on between pages returns
    // FALSE. The source format is taken on trust as 8-bit grey.
    if (!pDevice || !pDevice->pSurface || !psoSrc || !prclDest || !psoSrc->pvScan0) return FALSE;
    pDevice->pSurface->DrawPicture(static_cast<const uint8_t*>(psoSrc->pvScan0), psoSrc->sizlBitmap.cx,
                                   psoSrc->sizlBitmap.cy, psoSrc->lDelta, *prclDest);
    return TRUE;
}

// Only the target surface, the source and the target rectangle are used. The source point, mask,
// clip and ROP are ignored, and the whole source bitmap goes to the rectangle.
BOOL HostBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* prclTrg, POINTL*, POINTL*,
                BRUSHOBJ*, POINTL*, ROP4) {
    return DrawTransfer(psoTrg, psoSrc, prclTrg, "DrvBitBlt");
}
BOOL HostStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                    RECTL* prclDest, RECTL*, POINTL*, ULONG) {
    return DrawTransfer(psoDest, psoSrc, prclDest, "DrvStretchBlt");
}
BOOL HostStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                       RECTL* prclDest, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD) {
    return DrawTransfer(psoDest, psoSrc, prclDest, "DrvStretchBltROP");
}

// The style comes from pCurrentText, which DrawStrings sets around its own call, not from the
// FONTOBJ passed in. A TextOut outside DrawStrings therefore returns FALSE.
BOOL HostTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
    HostDevice* pDevice = DeviceOf(pso);
    Record(pDevice, "DrvTextOut");
    if (!pDevice || !pDevice->pSurface || !pstro || !pstro->pwszOrg || !pDevice->pCurrentText) return FALSE;
    const TextItem& item = *pDevice->pCurrentText;
    TextStyle style{item.font, item.height, item.weight, item.italic, item.underline, item.strikeOut};
    // The text is taken as cGlyphs code units from pwszOrg. Its position is the top-left of
    // rclBkGround; ptOrg is not used.
    std::u16string text(pstro->pwszOrg, pstro->cGlyphs);
    pDevice->pSurface->DrawText(text, style, pstro->rclBkGround.left, pstro->rclBkGround.top);
    return TRUE;
}

// The remaining functions only record that the plug-in passed the call on.
template <const char* Name, typename Result, typename... Args>
Result HostRecordOnly(Args... args) {
    (void)sizeof...(args);
    // The type of the first argument decides the device. SURFOBJ* and DHPDEV are recorded, while a
    // BRUSHOBJ* first argument, as in RealizeBrush, records nothing.
    if constexpr (sizeof...(Args) > 0) {
        auto first = std::get<0>(std::tuple<Args...>(args...));
        if constexpr (std::is_same_v<decltype(first), SURFOBJ*>) Record(DeviceOf(first), Name);
        else if constexpr (std::is_same_v<decltype(first), DHPDEV>) Record(DeviceOf(first), Name);
    }
    // BOOL results answer TRUE. Every other result is value-initialised, so ULONG and LONG give 0
    // and the pointer results give nullptr.
    if constexpr (std::is_same_v<Result, BOOL>) return TRUE;
    else return Result{};
}

// Each name is a named constexpr array so that its address can be a template argument of
// HostRecordOnly, which a string literal cannot be. The macro turns AlphaBlend into kAlphaBlend =
// "DrvAlphaBlend".
#define NK_HOST_NAME(fn) constexpr char k##fn[] = "Drv" #fn;
NK_HOST_NAME(AlphaBlend) NK_HOST_NAME(CopyBits) NK_HOST_NAME(DitherColor) NK_HOST_NAME(EndDoc)
NK_HOST_NAME(Escape) NK_HOST_NAME(FillPath) NK_HOST_NAME(FontManagement) NK_HOST_NAME(GetGlyphMode)
NK_HOST_NAME(GradientFill) NK_HOST_NAME(LineTo) NK_HOST_NAME(NextBand) NK_HOST_NAME(Paint) NK_HOST_NAME(PlgBlt)
NK_HOST_NAME(QueryAdvanceWidths) NK_HOST_NAME(QueryFont) NK_HOST_NAME(QueryFontData) NK_HOST_NAME(QueryFontTree)
NK_HOST_NAME(RealizeBrush) NK_HOST_NAME(SendPage) NK_HOST_NAME(StartBanding) NK_HOST_NAME(StartDoc)
NK_HOST_NAME(StartPage) NK_HOST_NAME(StrokeAndFillPath) NK_HOST_NAME(StrokePath) NK_HOST_NAME(TransparentBlt)
#undef NK_HOST_NAME

// Through void (*)(), the generic function pointer type, as every DDI table entry is stored.
template <typename Fn>
PFN AsPfn(Fn pfn) {
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(pfn));
}

// This is the host's DDI table given to EnablePDEV. The plug-in calls these entries when it passes
// a call on to the host, and the entry count comes from sizeof at the call site.
DRVFN g_hostFunctions[] = {
    {INDEX_DrvAlphaBlend, AsPfn(&HostRecordOnly<kAlphaBlend, BOOL, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*,
                                                 RECTL*, BLENDOBJ*>)},
    {INDEX_DrvBitBlt, AsPfn(&HostBitBlt)},
    {INDEX_DrvCopyBits, AsPfn(&HostRecordOnly<kCopyBits, BOOL, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*>)},
    {INDEX_DrvDitherColor, AsPfn(&HostRecordOnly<kDitherColor, ULONG, DHPDEV, ULONG, ULONG, ULONG*>)},
    {INDEX_DrvFillPath,
     AsPfn(&HostRecordOnly<kFillPath, BOOL, SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG>)},
    {INDEX_DrvFontManagement,
     AsPfn(&HostRecordOnly<kFontManagement, ULONG, SURFOBJ*, FONTOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID>)},
    {INDEX_DrvGetGlyphMode, AsPfn(&HostRecordOnly<kGetGlyphMode, ULONG, DHPDEV, FONTOBJ*>)},
    {INDEX_DrvGradientFill, AsPfn(&HostRecordOnly<kGradientFill, BOOL, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*,
                                                   ULONG, PVOID, ULONG, RECTL*, POINTL*, ULONG>)},
    {INDEX_DrvLineTo, AsPfn(&HostRecordOnly<kLineTo, BOOL, SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG,
                                             RECTL*, MIX>)},
    {INDEX_DrvPaint, AsPfn(&HostRecordOnly<kPaint, BOOL, SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX>)},
    {INDEX_DrvPlgBlt, AsPfn(&HostRecordOnly<kPlgBlt, BOOL, SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                             COLORADJUSTMENT*, POINTL*, POINTFIX*, RECTL*, POINTL*, ULONG>)},
    {INDEX_DrvQueryAdvanceWidths,
     AsPfn(&HostRecordOnly<kQueryAdvanceWidths, BOOL, DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG>)},
    {INDEX_DrvQueryFont, AsPfn(&HostRecordOnly<kQueryFont, PIFIMETRICS, DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*>)},
    {INDEX_DrvQueryFontData,
     AsPfn(&HostRecordOnly<kQueryFontData, LONG, DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG>)},
    {INDEX_DrvQueryFontTree,
     AsPfn(&HostRecordOnly<kQueryFontTree, PVOID, DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*>)},
    {INDEX_DrvRealizeBrush, AsPfn(&HostRecordOnly<kRealizeBrush, BOOL, BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*,
                                                   XLATEOBJ*, ULONG>)},
    {INDEX_DrvStretchBlt, AsPfn(&HostStretchBlt)},
    {INDEX_DrvStretchBltROP, AsPfn(&HostStretchBltROP)},
    {INDEX_DrvStrokeAndFillPath, AsPfn(&HostRecordOnly<kStrokeAndFillPath, BOOL, SURFOBJ*, PATHOBJ*, CLIPOBJ*,
                                                        XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                                                        FLONG>)},
    {INDEX_DrvStrokePath, AsPfn(&HostRecordOnly<kStrokePath, BOOL, SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*,
                                                 BRUSHOBJ*, POINTL*, LINEATTRS*, MIX>)},
    {INDEX_DrvTextOut, AsPfn(&HostTextOut)},
    {INDEX_DrvTransparentBlt, AsPfn(&HostRecordOnly<kTransparentBlt, BOOL, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                                     RECTL*, RECTL*, ULONG, ULONG>)},
    {INDEX_DrvStartDoc, AsPfn(&HostRecordOnly<kStartDoc, BOOL, SURFOBJ*, LPWSTR, DWORD>)},
    {INDEX_DrvEndDoc, AsPfn(&HostRecordOnly<kEndDoc, BOOL, SURFOBJ*, FLONG>)},
    {INDEX_DrvStartPage, AsPfn(&HostRecordOnly<kStartPage, BOOL, SURFOBJ*>)},
    {INDEX_DrvSendPage, AsPfn(&HostRecordOnly<kSendPage, BOOL, SURFOBJ*>)},
    {INDEX_DrvStartBanding, AsPfn(&HostRecordOnly<kStartBanding, BOOL, SURFOBJ*, POINTL*>)},
    {INDEX_DrvNextBand, AsPfn(&HostRecordOnly<kNextBand, BOOL, SURFOBJ*, POINTL*>)},
    {INDEX_DrvEscape, AsPfn(&HostRecordOnly<kEscape, ULONG, SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID>)},
};

// The plug-in's hook for a DDI function index, from the table EnableDriver handed back.
template <typename Fn>
Fn PluginHook(const DRVENABLEDATA& ded, ULONG iFunc) {
    // The search is linear, and the first entry with the index wins. A missing hook gives nullptr,
    // and every caller tests for it before calling.
    for (ULONG i = 0; i < ded.c; ++i)
        if (ded.pdrvfn[i].iFunc == iFunc) return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(ded.pdrvfn[i].pfn));
    return nullptr;
}

// A font object as the graphics engine would hand it over for one string.
class HostFont {
public:
    // The IFIMETRICS and the family name share one buffer, with the name right after the
    // structure. For the family "ABC", the buffer is sizeof(IFIMETRICS) plus four WCHARs,
    // terminator included.
    explicit HostFont(const TextItem& item) {
        std::u16string family = NkFromUtf8(item.font);
        m_ifi.resize(sizeof(IFIMETRICS) + (family.size() + 1) * sizeof(WCHAR));
        auto* pifi = reinterpret_cast<IFIMETRICS*>(m_ifi.data());
        // cjThis counts the whole buffer, so it includes the family name, and dpwszFamilyName is
        // that name's offset from the buffer's start.
        pifi->cjThis = static_cast<ULONG>(m_ifi.size());
        pifi->dpwszFamilyName = static_cast<PTRDIFF>(sizeof(IFIMETRICS));
        std::memcpy(m_ifi.data() + sizeof(IFIMETRICS), family.c_str(), (family.size() + 1) * sizeof(WCHAR));
        pifi->usWinWeight = static_cast<USHORT>(item.weight);
        // A weight of 700 or more also sets FM_SEL_BOLD, on top of the weight stored in
        // usWinWeight.
        pifi->fsSelection = static_cast<USHORT>((item.italic ? FM_SEL_ITALIC : 0) |
                                                (item.underline ? FM_SEL_UNDERSCORE : 0) |
                                                (item.strikeOut ? FM_SEL_STRIKEOUT : 0) |
                                                (item.weight >= 700 ? FM_SEL_BOLD : 0));
        pifi->jWinCharSet = static_cast<BYTE>(item.charSet);
        pifi->jWinPitchAndFamily = item.device ? 0x31 : 0x22;  // fixed modern / variable swiss
        pifi->fwdUnitsPerEm = kUnitsPerEm;
        // pifi points into m_ifi, so the FONTOBJ is usable only while this HostFont lives
        // unchanged. A copy would keep pointing at the original's buffer.
        m_font.pifi = pifi;
        // Notional-to-device: the em square maps to the character height in pixels.
        m_font.xform = XFORML{static_cast<FLOATL>(item.height) / kUnitsPerEm, 0.0f, 0.0f,
                              static_cast<FLOATL>(item.height) / kUnitsPerEm, 0.0f, 0.0f};
        m_font.fo.flFontType = (item.device ? FO_TYPE_DEVICE : FO_TYPE_TRUETYPE) | (item.italic ? FO_SIM_ITALIC : 0);
        // 203 matches kDpi, the resolution the device reports in GDIINFO.
        m_font.fo.sizLogResPpi = SIZE{203, 203};
    }
    FONTOBJ* Get() { return &m_font.fo; }

private:
    static constexpr FWORD kUnitsPerEm = 2048;
    std::vector<BYTE> m_ifi;
    nk::ddi::FontObject m_font;
};

constexpr ULONG kDpi = 203;  // 8 dots per millimetre

}  // namespace

// A failed creation is reported here. Otherwise the overload below takes over the one reference
// and releases it when the job ends.
bool RunJob(const PluginModule& module, const JobSpec& job, JobOutcome* pOutcome, std::string* pError) {
    IPrintOemUni* pPlugin = module.CreatePlugin();
    if (!pPlugin) {
        *pError = "the plug-in object cannot be created";
        return false;
    }
    return RunJob(pPlugin, job, pOutcome, pError);
}

namespace {

// The plug-in's hooks the host calls, from the table EnableDriver handed back.
struct PluginHooks {
    // The hooks are found once per document. Any index the plug-in's table lacks stays null and is
    // skipped at each call site.
    explicit PluginHooks(const DRVENABLEDATA& ded)
        : pfnStartDoc(PluginHook<PFN_DrvStartDoc>(ded, INDEX_DrvStartDoc)),
          pfnEndDoc(PluginHook<PFN_DrvEndDoc>(ded, INDEX_DrvEndDoc)),
          pfnStartPage(PluginHook<PFN_DrvStartPage>(ded, INDEX_DrvStartPage)),
          pfnSendPage(PluginHook<PFN_DrvSendPage>(ded, INDEX_DrvSendPage)),
          pfnStartBanding(PluginHook<PFN_DrvStartBanding>(ded, INDEX_DrvStartBanding)),
          pfnNextBand(PluginHook<PFN_DrvNextBand>(ded, INDEX_DrvNextBand)),
          pfnBitBlt(PluginHook<PFN_DrvBitBlt>(ded, INDEX_DrvBitBlt)),
          pfnStretchBlt(PluginHook<PFN_DrvStretchBlt>(ded, INDEX_DrvStretchBlt)),
          pfnStretchBltROP(PluginHook<PFN_DrvStretchBltROP>(ded, INDEX_DrvStretchBltROP)),
          pfnTextOut(PluginHook<PFN_DrvTextOut>(ded, INDEX_DrvTextOut)) {}
    PFN_DrvStartDoc pfnStartDoc;
    PFN_DrvEndDoc pfnEndDoc;
    PFN_DrvStartPage pfnStartPage;
    PFN_DrvSendPage pfnSendPage;
    PFN_DrvStartBanding pfnStartBanding;
    PFN_DrvNextBand pfnNextBand;
    PFN_DrvBitBlt pfnBitBlt;
    PFN_DrvStretchBlt pfnStretchBlt;
    PFN_DrvStretchBltROP pfnStretchBltROP;
    PFN_DrvTextOut pfnTextOut;
};

// The page size in pixels goes into both the resolution and szlPhysSize. The logical resolution is
// kDpi on both axes.
GDIINFO MakeGdiInfo(const PageSpec& page) {
    GDIINFO gdiInfo{};
    gdiInfo.ulVersion = 0x5000;
    gdiInfo.ulTechnology = 2;  // DT_RASPRINTER
    gdiInfo.ulHorzRes = static_cast<ULONG>(page.width);
    gdiInfo.ulVertRes = static_cast<ULONG>(page.height);
    gdiInfo.cBitsPixel = static_cast<ULONG>(page.bitsPerPixel);
    gdiInfo.cPlanes = 1;
    gdiInfo.ulLogPixelsX = gdiInfo.ulLogPixelsY = kDpi;
    gdiInfo.szlPhysSize = SIZEL{page.width, page.height};
    return gdiInfo;
}

// Orientation is a case-sensitive substring test: any string holding "LANDSCAPE" gives landscape,
// and everything else, empty included, gives portrait. dmDriverExtra matches the 24-byte private
// buffer in RunJob.
DEVMODEW MakeDevMode(const JobSpec& job) {
    DEVMODEW devmode{};
    NkWcsCopy(devmode.dmDeviceName, CCHDEVICENAME, job.printerName.c_str());
    devmode.dmSize = sizeof devmode;
    devmode.dmDriverExtra = 24;  // the plug-in's private section
    devmode.dmFields = DM_ORIENTATION | DM_COPIES | DM_DEFAULTSOURCE;
    devmode.dmOrientation =
        job.orientation.find("LANDSCAPE") != std::string::npos ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // copies is narrowed to short with no range check.
    devmode.dmCopies = static_cast<short>(job.copies);
    return devmode;
}

// Pictures go through the transfer hook the job names, as an application's blits would.
// The source bitmap is the whole picture, as an application hands it over: the kept pixels when
// they are the whole picture, else, for this transfer only, the kept pixels on white (the rest
// never lands on the page).
void DrawPictures(const PluginHooks& hooks, SURFOBJ& surface, const PageSpec& page) {
    // Every image must have a picture. The kept pixels are stored packed, keptWidth by keptHeight,
    // and are placed back at keptLeft, keptTop.
    for (const ImageItem& image : page.images) {
        const Picture& picture = *image.picture;
        std::vector<uint8_t> whole;
        if (picture.keptWidth != picture.width || picture.keptHeight != picture.height) {
            // Take width 4, height 3 and 2x1 kept at (1,1). whole is 12 bytes of 255, and row 1's
            // bytes 1 and 2 come from gray.
            whole.assign(static_cast<size_t>(picture.width) * picture.height, 255);
            for (int y = 0; y < picture.keptHeight; ++y)
                std::copy_n(picture.gray.data() + static_cast<size_t>(y) * picture.keptWidth, picture.keptWidth,
                            whole.data() + static_cast<size_t>(picture.keptTop + y) * picture.width + picture.keptLeft);
        }
        SURFOBJ source{};
        source.sizlBitmap = SIZEL{picture.width, picture.height};
        // When the kept pixels are the whole picture, gray is used directly. The const_cast is
        // there only because the SURFOBJ fields are not const.
        source.pvScan0 = const_cast<uint8_t*>(whole.empty() ? picture.gray.data() : whole.data());
        source.pvBits = source.pvScan0;
        // The rows are packed with no padding, so lDelta is the width in bytes and cjBits is width
        // times height.
        source.lDelta = picture.width;
        source.cjBits = static_cast<ULONG>(static_cast<size_t>(picture.width) * picture.height);
        source.iBitmapFormat = BMF_8BPP;
        source.iType = STYPE_BITMAP;
        RECTL rcDest{image.x, image.y, image.x + image.width, image.y + image.height};
        RECTL rcSrc{0, 0, image.picture->width, image.picture->height};
        POINTL ptSrc{0, 0};
        constexpr ROP4 kSrcCopy = 0xCCCC;
        constexpr ULONG kColorOnColor = 3;
        // The name must match exactly and in case. An unknown name, or a hook the plug-in lacks,
        // leaves the image off the page without notice.
        if (image.call == "BitBlt" && hooks.pfnBitBlt)
            hooks.pfnBitBlt(&surface, &source, nullptr, nullptr, nullptr, &rcDest, &ptSrc, nullptr, nullptr, nullptr,
                            kSrcCopy);
        else if (image.call == "StretchBlt" && hooks.pfnStretchBlt)
            hooks.pfnStretchBlt(&surface, &source, nullptr, nullptr, nullptr, nullptr, nullptr, &rcDest, &rcSrc,
                                nullptr, kColorOnColor);
        else if (image.call == "StretchBltROP" && hooks.pfnStretchBltROP)
            hooks.pfnStretchBltROP(&surface, &source, nullptr, nullptr, nullptr, nullptr, nullptr, &rcDest, &rcSrc,
                                   nullptr, kColorOnColor, nullptr, kSrcCopy);
    }
}

// Strings go through the TextOut hook with the font and string objects the engine would build.
void DrawStrings(const PluginHooks& hooks, SURFOBJ& surface, HostDevice& device, const PageSpec& page) {
    // The background rectangle's width comes from the host's own measurement of the string, and
    // its height from the item's height.
    for (const TextItem& item : page.text) {
        HostFont font(item);
        // The copy gives a non-const buffer for pwszOrg, and it stays alive across the hook call.
        std::u16string text = item.text;
        TextStyle style{item.font, item.height, item.weight, item.italic, item.underline, item.strikeOut};
        int width = device.pSurface->MeasureText(text, style);
        STROBJ str{};
        str.cGlyphs = static_cast<ULONG>(text.size());
        str.pwszOrg = text.data();
        str.rclBkGround = RECTL{item.x, item.y, item.x + width, item.y + item.height};
        BRUSHOBJ brush{};
        POINTL ptOrg{item.x, item.y};
        constexpr MIX kCopyPen = 0x0D0D;
        // pCurrentText is set only around this call and cleared after it, so HostTextOut can find
        // the style when the plug-in passes the string on.
        device.pCurrentText = &item;
        if (hooks.pfnTextOut)
            hooks.pfnTextOut(&surface, &str, font.Get(), nullptr, nullptr, nullptr, &brush, nullptr, &ptOrg, kCopyPen);
        device.pCurrentText = nullptr;
    }
}

// The rendered page goes to ImageProcessing band after band, top first, each followed by the
// NextBand hook; a band with nothing drawn is flagged blank.
void DeliverBands(IPrintOemUni* pPlugin, const PluginHooks& hooks, SURFOBJ& surface, HostDevice& device,
                  const PageSpec& page, JobOutcome* pOutcome) {
    // The last band takes what is left: a height of 1000 with bands of 256 gives rows 256, 256,
    // 256 and 232 at y = 0, 256, 512 and 768.
    for (int y = 0; y < page.height; y += page.bandHeight) {
        int rows = std::min(page.bandHeight, page.height - y);
        bool bBlank = false;
        std::vector<BYTE> band = device.pSurface->ExtractBand(y, rows, page.bitsPerPixel, &bBlank);
        BITMAPINFOHEADER bih{};
        bih.biSize = sizeof bih;
        bih.biWidth = page.width;
        bih.biHeight = rows;
        bih.biPlanes = 1;
        bih.biBitCount = static_cast<WORD>(page.bitsPerPixel);
        bih.biCompression = BI_RGB;
        bih.biSizeImage = static_cast<DWORD>(band.size());
        bih.biXPelsPerMeter = bih.biYPelsPerMeter = 7992;  // 203 dpi
        // Any depth other than 8 is described as 1-bit, in both the colour count and dwFormat.
        bih.biClrUsed = page.bitsPerPixel == 8 ? 256 : 2;
        IPPARAMS ipp{};
        ipp.dwSize = sizeof ipp;
        ipp.ptOffset = POINT{0, y};
        ipp.bBanding = TRUE;
        ipp.bBlankBand = bBlank ? TRUE : FALSE;
        PBYTE pResult = nullptr;
        DWORD dwFormat = page.bitsPerPixel == 8 ? BMF_8BPP : BMF_1BPP;
        // Only S_OK counts as success, so S_FALSE is recorded as false. pResult is not read.
        HRESULT hr = pPlugin->ImageProcessing(&device.devobj, band.data(), &bih, nullptr, dwFormat, &ipp, &pResult);
        // One entry is kept per band, in order, across all pages of the job.
        pOutcome->bandResults.push_back(hr == S_OK);
        POINTL ptNext{0, y + rows};
        // ptNext is the top of the next band. After the last band it equals the page height.
        if (hooks.pfnNextBand) hooks.pfnNextBand(&surface, &ptNext);
    }
}

// The document, from the StartDoc hook to the EndDoc hook, on an enabled device.
void PrintDocument(IPrintOemUni* pPlugin, const PluginHooks& hooks, HostDevice& device, const JobSpec& job,
                   JobOutcome* pOutcome) {
    // One SURFOBJ serves the whole document, and its size is set again for each page.
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(&device);
    surface.iType = STYPE_DEVICE;
    // The copy gives the non-const buffer StartDoc takes.
    std::u16string documentName = job.documentName;
    INT iResult = 0;
    if (hooks.pfnStartDoc) hooks.pfnStartDoc(&surface, documentName.data(), job.jobId);
    // CommandCallback runs with 1 after StartDoc, 2 after StartPage, 3 before SendPage and 4
    // before EndDoc. iResult is never read.
    pPlugin->CommandCallback(&device.devobj, 1, 0, nullptr, &iResult);
    for (const PageSpec& page : job.pages) {
        // Each page gets a fresh surface. pSurface is cleared before the surface goes out of
        // scope, so host hooks reached between pages find none.
        PageSurface pageSurface(page.width, page.height);
        device.pSurface = &pageSurface;
        surface.sizlBitmap = SIZEL{page.width, page.height};
        if (hooks.pfnStartPage) hooks.pfnStartPage(&surface);
        pPlugin->CommandCallback(&device.devobj, 2, 0, nullptr, &iResult);
        POINTL ptBand{0, 0};
        if (hooks.pfnStartBanding) hooks.pfnStartBanding(&surface, &ptBand);
        // The drawing order is pictures, then rectangles, then strings. Bands are delivered only
        // after all three are on the page.
        DrawPictures(hooks, surface, page);
        // Rectangles are painted by the driver itself: no bit-block call reaches the plug-in.
        for (const RectItem& rect : page.rects) pageSurface.FillRect(rect.x, rect.y, rect.width, rect.height, 0);
        DrawStrings(hooks, surface, device, page);
        DeliverBands(pPlugin, hooks, surface, device, page, pOutcome);
        pPlugin->CommandCallback(&device.devobj, 3, 0, nullptr, &iResult);
        if (hooks.pfnSendPage) hooks.pfnSendPage(&surface);
        device.pSurface = nullptr;
    }
    pPlugin->CommandCallback(&device.devobj, 4, 0, nullptr, &iResult);
    if (hooks.pfnEndDoc) hooks.pfnEndDoc(&surface, 0);
}

}  // namespace

bool RunJob(IPrintOemUni* pPlugin, const JobSpec& job, JobOutcome* pOutcome, std::string* pError) {
    // The services object made here is released by the overload below, so the caller does not own
    // it.
    return RunJob(pPlugin, new CDriverServices(), job, pOutcome, pError);
}

bool RunJob(IPrintOemUni* pPlugin, CDriverServices* pServices, const JobSpec& job, JobOutcome* pOutcome,
            std::string* pError) {
    // RunJob takes over the caller's references to pPlugin and pServices and releases both before
    // returning, on success and on failure alike. The features are set before the plug-in sees the
    // services.
    pServices->SetFeatureOption("Orientation", job.orientation);
    pServices->SetFeatureOption("InputBin", job.inputBin);
    if (pOutcome->streamTo) pServices->StreamTo(pOutcome->streamTo);
    pPlugin->PublishDriverInterface(pServices);

    DRVENABLEDATA dedPlugin{};
    // The result is not checked. If the plug-in fills nothing, dedPlugin stays zeroed and every
    // hook in PluginHooks is null.
    pPlugin->EnableDriver(PRINTER_OEMINTF_VERSION, sizeof dedPlugin, &dedPlugin);

    // The device is enabled for the first page; a document without pages on the receipt paper,
    // 576 dots (72 mm) wide, 1 bit per pixel, as the printer's default form.
    static const PageSpec kReceiptPaper{576, 576, 1, 256, {}, {}, {}};
    // The first page decides the device's size and depth. Later pages change only the surface
    // size, not GDIINFO.
    const PageSpec& devicePage = job.pages.empty() ? kReceiptPaper : job.pages.front();
    GDIINFO gdiInfo = MakeGdiInfo(devicePage);
    DEVINFO devInfo{};
    // The device palette: grey ramp, entry i = (i, i, i), so an 8-bit band's index is its grey.
    std::vector<ULONG> grays(256);
    // Each entry repeats i in three bytes: i = 0x80 gives 0x808080.
    for (ULONG i = 0; i < 256; ++i) grays[i] = i | (i << 8) | (i << 16);
    devInfo.hpalDefault = EngCreatePalette(PAL_INDEXED, 256, grays.data(), 0, 0, 0);
    // A copy is kept so that the palette this function created is the one deleted, even if
    // EnablePDEV changes devInfo.
    HPALETTE hpalHost = devInfo.hpalDefault;
    devInfo.iDitherFormat = devicePage.bitsPerPixel == 8 ? BMF_8BPP : BMF_1BPP;

    DEVMODEW devmode = MakeDevMode(job);
    BYTE privateDevMode[24] = {};
    OEMDMPARAM dmParam{};
    dmParam.cbSize = sizeof dmParam;
    dmParam.pPublicDMOut = &devmode;
    dmParam.pOEMDMOut = privateDevMode;
    dmParam.cbBufSize = sizeof privateDevMode;
    // DevMode fills both structures before EnablePDEV reads them through devobj.
    pPlugin->DevMode(OEMDM_DEFAULT, &dmParam);

    // The device lives in this frame, and PrintDocument puts its address into dhpdev, so it must
    // outlive every hook call.
    HostDevice device;
    device.pCalls = &pOutcome->hostCalls;
    device.devobj.dwSize = sizeof(DEVOBJ);
    device.devobj.pPublicDM = &devmode;
    device.devobj.pOEMDM = privateDevMode;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    std::u16string printerName = job.printerName;
    // The result is not checked. ClosePrinter runs later only if a handle was set.
    OpenPrinterW(printerName.data(), &device.devobj.hPrinter, &defaults);

    DRVENABLEDATA dedHost{0x00030000, static_cast<ULONG>(sizeof g_hostFunctions / sizeof g_hostFunctions[0]),
                          g_hostFunctions};
    PDEVOEM pdevOEM = nullptr;
    HRESULT hr = pPlugin->EnablePDEV(&device.devobj, printerName.data(), 0, nullptr, sizeof gdiInfo, &gdiInfo,
                                     sizeof devInfo, &devInfo, &dedHost, &pdevOEM);
    // Success needs both a good HRESULT and a non-null PDEV, because pdevOEM goes into devobj for
    // every later call.
    bool bOk = SUCCEEDED(hr) && pdevOEM;
    if (bOk) {
        device.devobj.pdevOEM = pdevOEM;
        // The temporary PluginHooks lives until PrintDocument returns.
        PrintDocument(pPlugin, PluginHooks(dedPlugin), device, job, pOutcome);
        pPlugin->DisablePDEV(&device.devobj);
    } else {
        *pError = "EnablePDEV failed";
    }
    // DisableDriver and the final Release run whether or not EnablePDEV worked.
    pPlugin->DisableDriver();
    pPlugin->Release();
    if (device.devobj.hPrinter) ClosePrinter(device.devobj.hPrinter);
    EngDeletePalette(hpalHost);
    // The counts are read before Release, while the services object is still held.
    pOutcome->writes = pServices->Writes();
    pOutcome->bytes = pServices->WrittenBytes();
    pServices->Release();
    return bOk;
}

}  // namespace nk::host
