// player.h - plays a job trace (tracereader.h) through a plug-in object: sets up the machine the
// trace describes, makes every call of the trace in order with what it carried, answers the
// plug-in's calls back into the host (the host's DDI functions and the driver services object)
// with the answers the trace recorded, and collects what the plug-in sends to the spooler.
//
// Check() reads every record without calling anything, so a damaged trace is refused before
// the plug-in sees any of it; Play() then runs the job. Where the plug-in does not do what the
// trace recorded (another result, a call back the trace does not have), the replay goes on and
// lists the difference.
//
//   Player player(records, bReset);
//   if (!player.Check(&error)) ...                       // "damaged record 'BAND' at byte 812: ..."
//   if (!player.Play(pPlugin, &error)) ...                // the machine cannot be set up
//   player.SpooledBytes(); player.Differences();
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "nkplatform.h"
#include "replay/tracereader.h"

namespace nk::replay {

class Player {
public:
    // bReset: remove the package folder of the Windows folder before laying out the trace's.
    Player(const std::vector<nk::trace::Record>& records, bool bReset);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool Check(std::string* pError);
    // Takes over the reference to the plug-in object (the trace's last call releases it).
    bool Play(IPrintOemUni* pPlugin, std::string* pError);

    // The font names of the job and the faces the tracing machine drew them with (from Check).
    const std::vector<std::pair<std::wstring, std::wstring>>& FontFaces() const { return m_fontFaces; }
    const std::vector<BYTE>& SpooledBytes() const { return m_spooled; }
    const std::vector<std::string>& Differences() const { return m_differences; }

    // ---- the host's side, called back by the plug-in
    uint64_t HostFunctionAnswer(ULONG iFunc);
    HRESULT GetDriverSetting(PCSTR pszFeature, PVOID pOutput, DWORD cbSize, PDWORD pcbNeeded, PDWORD pdwOptions);
    HRESULT WriteSpool(const void* pv, DWORD cb, DWORD* pcbWritten);

private:
    struct Answer {
        uint32_t tag = 0;
        size_t offset = 0;
        uint32_t iFunc = 0;       // HCAL
        uint64_t ullResult = 0;   // HCAL
        std::string feature;      // GSET
        uint32_t hr = 0;          // GSET, SPOL
        std::vector<uint8_t> output;  // GSET
        uint32_t cbNeeded = 0, dwOptions = 0;  // GSET
        uint32_t cbAsked = 0, cbWritten = 0;   // SPOL
    };

    bool Run(std::string* pError);
    bool SetUp(const nk::trace::Record& record, std::string* pError);
    bool Call(const nk::trace::Record& record, uint64_t* pResult, uint64_t* pOut, std::string* pError);
    bool Hook(nk::trace::PayloadReader& r, uint64_t* pResult, std::string* pError);
    bool Band(nk::trace::PayloadReader& r, uint64_t* pResult, std::string* pError);
    bool EnablePdev(nk::trace::PayloadReader& r, uint64_t* pResult, uint64_t* pOut, std::string* pError);
    bool ReadAnswer(const nk::trace::Record& record, Answer* pAnswer);
    void Differ(const std::string& text);
    PFN PluginHook(ULONG iFunc) const;

    const std::vector<nk::trace::Record>& m_records;
    bool m_bReset;
    bool m_bLive = false;
    IPrintOemUni* m_pPlugin = nullptr;
    IPrintOemDriverUni* m_pServices = nullptr;
    std::deque<Answer> m_answers;  // for the call being played

    // The device as the host keeps it: DEVOBJ first, the device surface's handle points to it.
    struct Device {
        DEVOBJ devobj;
    } m_device{};
    SURFOBJ m_surface{};
    DEVMODEW m_publicDM{};
    std::vector<BYTE> m_privateDM;
    DRVENABLEDATA m_dedPlugin{};
    std::vector<DRVFN> m_hostTable;
    HPALETTE m_hpal = nullptr;

    std::vector<std::pair<std::wstring, std::wstring>> m_fontFaces;
    std::vector<BYTE> m_spooled;
    std::vector<std::string> m_differences;
    size_t m_cDifferences = 0;
};

}  // namespace nk::replay
