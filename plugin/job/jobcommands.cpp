// jobcommands.cpp - the command callback, the print command buffer and the job commands of the
// plug-in object. See jobcommands.h for the block layouts.
#include "jobcommands.h"

#include <cstring>

#include "debuglog.h"
#include "memblock.h"
#include "oemuni.h"
#include "pageprep.h"
#include "settings.h"
#include "textkeys.h"

namespace {

constexpr DWORD USER_COMMAND_ROOM = USER_COMMAND_SIZE + sizeof CMD_USER_COMMAND_TAIL;
constexpr DWORD DRAWER_PULSE_SIZE = sizeof CMD_DRAWER_PULSE + 2;
constexpr DWORD BEEPER_SIZE = sizeof CMD_BEEPER + 1;
constexpr DWORD STORED_IMAGE_ROOM = sizeof CMD_STORED_GRAPHICS + 1 + sizeof CMD_STORED_GRAPHICS_SCALE;
constexpr DWORD FEED_ROOM = sizeof FEED_TEAR_POSITION + PAGE_IDENTIFIER_SIZE;
// Room of each block: every part it may hold.
constexpr DWORD START_DOC_ROOM =
    sizeof CMD_INITIALIZE + 2 * DRAWER_PULSE_SIZE + BEEPER_SIZE + USER_COMMAND_ROOM + STORED_IMAGE_ROOM;
constexpr DWORD END_DOC_ROOM =
    USER_COMMAND_ROOM + STORED_IMAGE_ROOM + 2 * DRAWER_PULSE_SIZE + BEEPER_SIZE + 2 * DWORD{MAX_DOCEND_FEEDS};
constexpr DWORD PAGE_CMD_ROOM = USER_COMMAND_ROOM + sizeof CMD_USER_COMMAND_TAIL + STORED_IMAGE_ROOM;

// The plug-in's print command buffer as the sink of the page's raster and text.
class CPluginPrintDataSink : public CPrintDataSink {
public:
    // Holds only a reference to the plug-in, so a sink must not outlive it; CommandCallback builds
    // one on the stack for a single page end.
    explicit CPluginPrintDataSink(OemUniPlugin& plugin) : m_plugin(plugin) {}
    BOOL AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount) override {
        return m_plugin.AddPrintDataTobeSent(pBuffer, dwCount);
    }
    DWORD PrintDataSize() const override { return m_plugin.PrintBufferSize(); }

private:
    OemUniPlugin& m_plugin;
};

// A command block of fixed room, allocated zero-filled and freed with the object. Appending
// never goes beyond the room.
class CCommandBlock {
public:
    // m_block is declared before m_cbRoom, so it is built before this initializer calls Allocate
    // on it. A failed allocation leaves the room at 0, so every Append copies nothing.
    explicit CCommandBlock(DWORD cbRoom) : m_cbRoom(m_block.Allocate(cbRoom) ? cbRoom : 0) {}

    bool IsAllocated() const { return static_cast<bool>(m_block); }
    PBYTE Data() const { return m_block.Get(); }
    DWORD Size() const { return m_cbSize; }

    void Append(const BYTE* pbyBytes, DWORD cbBytes) {
        // Clips the copy to the room that is left. For example, with room 15 and size 13,
        // appending 4 bytes copies 2. m_cbSize never passes m_cbRoom, so the subtraction never
        // wraps.
        DWORD cbCopy = cbBytes <= m_cbRoom - m_cbSize ? cbBytes : m_cbRoom - m_cbSize;
        // A zero-length copy skips memcpy, which also keeps a block whose allocation failed from
        // being written.
        if (cbCopy) std::memcpy(m_block.Get() + m_cbSize, pbyBytes, cbCopy);
        m_cbSize += cbCopy;
    }
    void Append(BYTE by) { Append(&by, 1); }
    void AppendRepeated(BYTE by, DWORD dwTimes) {
        // Each byte is clipped on its own, so a count larger than the room fills the block and
        // drops the rest. A count of 0 appends nothing.
        for (DWORD i = 0; i < dwTimes; ++i) Append(by);
    }

    // ESC p m t FF.
    void AppendDrawerPulse(BYTE byPin, BYTE byOnTime) {
        // Five bytes in all: 1B 70, the pin, the on-time, then the fixed off-time FF.
        Append(CMD_DRAWER_PULSE, sizeof CMD_DRAWER_PULSE);
        Append(byPin);
        Append(byOnTime);
        Append(DRAWER_OFF_TIME);
    }
    // ESC B 0 t.
    void AppendBeeper(BYTE byTime) {
        Append(CMD_BEEPER, sizeof CMD_BEEPER);
        Append(byTime);
    }
    // The user's command bytes (at most the stored size), then ESC J 0.
    void AppendUserCommand(const BYTE* pbyBytes, DWORD cbBytes) {
        // User bytes beyond USER_COMMAND_SIZE are dropped, but the three-byte tail is always added
        // after them.
        Append(pbyBytes, cbBytes <= USER_COMMAND_SIZE ? cbBytes : USER_COMMAND_SIZE);
        Append(CMD_USER_COMMAND_TAIL, sizeof CMD_USER_COMMAND_TAIL);
    }
    // Stored image byNumber in the graphics form (GS ( L) or the bit-image form (FS p).
    void AppendStoredImage(BYTE byNumber, bool bGraphicsForm) {
        if (bGraphicsForm) {
            Append(CMD_STORED_GRAPHICS, sizeof CMD_STORED_GRAPHICS);
            // The key code is the base plus the image number, so image 1 gives 0x30 and image 3
            // gives 0x32. The graphics form takes 11 bytes.
            Append(static_cast<BYTE>(STORED_GRAPHICS_KEY_BASE + byNumber));
            Append(CMD_STORED_GRAPHICS_SCALE, sizeof CMD_STORED_GRAPHICS_SCALE);
        } else {
            // The bit-image form is 4 bytes: 1C 70, the number, then mode 00.
            Append(CMD_STORED_BIT_IMAGE, sizeof CMD_STORED_BIT_IMAGE);
            Append(byNumber);
            Append(STORED_BIT_IMAGE_MODE);
        }
    }
    // FEED_TEAR_POSITION with its feed, and for page end PAGE_IDENTIFIER with the page counter.
    void AppendFeed(const UIInfo& uiInfo, bool bWithPageIdentifier) {
        // A stack copy of the constant template, so the feed byte can be patched per job.
        BYTE byFeed[sizeof FEED_TEAR_POSITION];
        std::memcpy(byFeed, FEED_TEAR_POSITION, sizeof byFeed);
        // Index 7 is the f of ESC J f. When the tear-feed setting is on, f is 0x82 dots; when it
        // is off, f is 0 and the ESC J feeds nothing.
        byFeed[FEED_TEAR_POSITION_DOTS_INDEX] = uiInfo.byteValue[SETTING_TEAR_FEED] ? TEAR_FEED_DOTS : 0x00;
        Append(byFeed, sizeof byFeed);
        if (bWithPageIdentifier) {
            Append(PAGE_IDENTIFIER, sizeof PAGE_IDENTIFIER);
            // The counter goes low byte first, matching how SetPrintPageNumber stores it after its
            // increment.
            Append(uiInfo.byPage[0]);
            Append(uiInfo.byPage[1]);
        }
    }

private:
    CLocalBlock<BYTE> m_block;
    DWORD m_cbRoom;
    DWORD m_cbSize = 0;
};

// The page-start or page-end block: the user's command with its tail, then ESC J 0 and the
// stored image.
void BuildPageCommand(CCommandBlock& block, const UIInfo& uiInfo, const BYTE* pbyUser, DWORD cbUser,
                      DWORD dwImageSetting) {
    // An empty user command adds nothing, not even its tail.
    if (cbUser > 0) block.AppendUserCommand(pbyUser, cbUser);
    // An image number of 0 means no image. Otherwise another ESC J 0 comes before the image, so a
    // 2-byte user command plus graphics image 3 gives 2 + 3 + 3 + 11 = 19 bytes.
    if (BYTE byImage = uiInfo.byteValue[dwImageSetting]) {
        block.Append(CMD_USER_COMMAND_TAIL, sizeof CMD_USER_COMMAND_TAIL);
        block.AppendStoredImage(byImage, uiInfo.byteValue[SETTING_IMAGE_GRAPHICS_FORM] != 0);
    }
}

// Clamps the setting: 150 becomes 100 and 7 stays 7.
BYTE DocEndFeeds(BYTE bySetting) { return bySetting <= MAX_DOCEND_FEEDS ? bySetting : MAX_DOCEND_FEEDS; }

// The page-start (bPageEnd false) or page-end block, handed to emit when it is not empty. The
// log lines carry the caller's name; FALSE without device state or when the block cannot be
// allocated.
template <typename Emit>
BOOL EmitPageCommand(PDEVOBJ pdevobj, const char* pszCaller, bool bPageEnd, Emit emit) {
    CLogScope scope(pszCaller);
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV) return FALSE;
    const UIInfo& uiInfo = pOemPDEV->m_UIInfo;
    // The block is freed when this returns, so emit must copy or write the bytes before it
    // returns. Both lambdas do.
    CCommandBlock block(PAGE_CMD_ROOM);
    if (!block.IsAllocated()) {
        LogMessage("%s : Failed to allocate the buffer. (pbyCmd)", pszCaller);
        return FALSE;
    }
    if (bPageEnd)
        BuildPageCommand(block, uiInfo, uiInfo.EndPage, uiInfo.dwEndPage, SETTING_PAGEEND_IMAGE);
    else
        BuildPageCommand(block, uiInfo, uiInfo.StartPage, uiInfo.dwStartPage, SETTING_PAGESTART_IMAGE);
    LogMessage("%s : dwSize = %u", pszCaller, static_cast<unsigned>(block.Size()));
    // An empty block, with no user command and no image, counts as success and never reaches emit,
    // so nothing is added to the page buffer.
    return block.Size() == 0 || emit(block);
}

// The feed block of kind dwWhich (FEED_AT_ENDPAGE with the page identifier, FEED_AT_ENDDOC
// without), handed to emit. FALSE for any other kind, without device state or when the block
// cannot be allocated.
template <typename Emit>
BOOL EmitFeedCommand(PDEVOBJ pdevobj, DWORD dwWhich, const char* pszCaller, Emit emit) {
    CLogScope scope(pszCaller);
    LogMessage("%s : dwWhich = %d", pszCaller, static_cast<int>(dwWhich));
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    // The kind is checked before anything is allocated, and an unknown kind is not logged as an
    // error.
    if (!pOemPDEV || (dwWhich != FEED_AT_ENDPAGE && dwWhich != FEED_AT_ENDDOC)) return FALSE;
    CCommandBlock block(FEED_ROOM);
    if (!block.IsAllocated()) {
        LogMessage("%s : malloc failed.", pszCaller);
        return FALSE;
    }
    // The block is always 11 bytes for document end or 15 with the page identifier, so emit is
    // always called.
    block.AppendFeed(pOemPDEV->m_UIInfo, dwWhich == FEED_AT_ENDPAGE);
    return emit(block);
}

}  // namespace

// ---- the command callback ------------------------------------------------------------------------
HRESULT OemUniPlugin::CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD, PDWORD, INT*) {
    // Every path returns S_OK, including missing device state, so a failing step below is only
    // logged and the job goes on.
    LogMessage("CommandCallback : START");
    LogMessage("CommandCallback : dwCallbackID = %d", static_cast<int>(dwCallbackID));
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV) {
        LogMessage("CommandCallback : pOemPDEV is NULL.");
        LogMessage("CommandCallback : END");
        return S_OK;
    }
    switch (dwCallbackID) {
    case VTX_STARTDOC:
        PrintDevModeInformation(pdevobj);
        LogSettingsBytes("CommandCallback", pOemPDEV->m_UIInfo);
        // The journal is opened only when no handle is held, and before SendStartDocCmd, because
        // WriteToSpoolerAndJournal writes to the journal only while a handle is set.
        if (!m_hFileHandle) m_hFileHandle = GetFileHandle(pdevobj);
        SendStartDocCmd(pdevobj);
        // The buzzer goes into the page buffer, not to the spooler. It therefore leaves with the
        // first page, ahead of that page's start block.
        AddBuzzerCommand(pdevobj);
        break;
    case VTX_STARTPAGE: AddStartPageCmd(pdevobj); break;
    case VTX_ENDPAGE: {
        // The counter is raised before the end-page feed is built, so the page identifier carries
        // the new number.
        SetPrintPageNumber(pdevobj);
        CPluginPrintDataSink sink(*this);
        // When the raster does not return S_OK, the end-page block and feed are skipped and
        // nothing is sent. The start-page bytes already buffered are then thrown away.
        if (AddImageDataPerEachPage(sink, pdevobj) == S_OK) {
            AddEndPageCmd(pdevobj);
            AddFeedCommand(pdevobj, FEED_AT_ENDPAGE);
            SendPrintDataToPrinter(pdevobj);
        } else {
            LogMessage("CommandCallback : VTX_ENDPAGE / AddImageDataPerEachPage is not S_OK");
        }
        // The buffer is emptied on both branches, so each page starts from nothing.
        InitPrintCommandsBuffer();
        break;
    }
    // The coupon images, end block and feed must reach the journal before SendMultipleCopies reads
    // it back.
    case VTX_ENDDOC:
        SendCouponImageData(pdevobj);
        SendEndDocCmd(pdevobj);
        SendFeedCommand(pdevobj, FEED_AT_ENDDOC);
        SendMultipleCopies(pdevobj);
        // SendMultipleCopies closes the journal unless it returned early, so the end buzzer
        // usually reaches the spooler only. CloseJournal below covers those early returns.
        SendBuzzerCommand(pdevobj);
        CloseJournal();
        // The viewer starts after the journal has been closed and, with preview on, copied to the
        // preview file.
        if (pOemPDEV->m_UIInfo.byteValue[SETTING_PREVIEW]) StartPreviewViewer(pdevobj);
        SetLogJobId(0);
        break;
    default: break;
    }
    LogMessage("CommandCallback : END");
    return S_OK;
}

// ---- the print command buffer ---------------------------------------------------------------------
BOOL OemUniPlugin::AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount) {
    // A null pointer is refused even when the count is 0.
    if (!pBuffer) {
        LogMessage("AddPrintDataTobeSent : pBuffer is NULL.");
        return FALSE;
    }
    // Refuses totals that would wrap a DWORD. For example, a total of 0xFFFFFF00 plus 0x200 is
    // refused, since only 0xFF more fits.
    if (dwCount > ~DWORD{0} - m_dwTotalBufSize) {
        LogMessage("AddPrintDataTobeSent : dwCount = %u is too large.", static_cast<unsigned>(dwCount));
        return FALSE;
    }
    // Each append allocates a fresh, zero-filled buffer of the new total and copies the old bytes,
    // so a page of many small appends costs repeated copies.
    auto pbyNew = static_cast<PBYTE>(LocalAlloc(LPTR, SIZE_T{m_dwTotalBufSize} + dwCount));
    if (!pbyNew) {
        LogMessage("AddPrintDataTobeSent : LocalAlloc failed (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }
    // The old buffer is freed only after the new one exists, so a failed allocation leaves the
    // buffer and its size unchanged.
    if (m_pPrintBuffer) {
        std::memcpy(pbyNew, m_pPrintBuffer, m_dwTotalBufSize);
        LocalFree(m_pPrintBuffer);
    }
    if (dwCount) std::memcpy(pbyNew + m_dwTotalBufSize, pBuffer, dwCount);
    m_pPrintBuffer = pbyNew;
    m_dwTotalBufSize += dwCount;
    return TRUE;
}

// Frees the buffer and returns it to empty; AddPrintDataTobeSent starts afresh from a null buffer.
void OemUniPlugin::InitPrintCommandsBuffer() {
    if (m_pPrintBuffer) LocalFree(m_pPrintBuffer);
    m_pPrintBuffer = nullptr;
    m_dwTotalBufSize = 0;
}

BOOL OemUniPlugin::SendPrintDataToPrinter(PDEVOBJ pdevobj) {
    LogMessage("SendPrintDataToPrinter : START");
    LogMessage("SendPrintDataToPrinter : m_dwTotalBufSize = %u", static_cast<unsigned>(m_dwTotalBufSize));
    // An empty buffer returns TRUE without writing to the spooler or the journal.
    if (!m_pPrintBuffer || m_dwTotalBufSize == 0) {
        LogMessage("SendPrintDataToPrinter : END");
        return TRUE;
    }
    DWORD dwSent = 0;
    if (m_pDriverUni) {
        while (dwSent < m_dwTotalBufSize) {
            // Each piece is the smaller of what is left and 4096 bytes. A 10000-byte buffer goes
            // out as 4096, 4096 and 1808.
            DWORD cbPiece = m_dwTotalBufSize - dwSent < SPOOL_PIECE_SIZE ? m_dwTotalBufSize - dwSent : SPOOL_PIECE_SIZE;
            DWORD cbWritten = 0;
            HRESULT hr = m_pDriverUni->DrvWriteSpoolBuf(pdevobj, m_pPrintBuffer + dwSent, cbPiece, &cbWritten);
            // A write that reports no progress ends the drain: asking again could loop forever.
            if (hr != S_OK || cbWritten == 0) break;
            // A reported count larger than the piece is clamped, so dwSent can never pass the
            // total.
            dwSent += cbWritten <= cbPiece ? cbWritten : cbPiece;
        }
    } else {
        LogMessage("SendPrintDataToPrinter : m_pDriverUni is NULL.");
    }
    // With no driver interface, dwSent stays 0, so any non-empty buffer reports FALSE.
    BOOL bAllSent = dwSent == m_dwTotalBufSize;
    if (!bAllSent) {
        LogMessage("SendPrintDataToPrinter : DrvWriteSpoolBuf failed.");
        LogMessage("SendPrintDataToPrinter : dwWritten = %u, m_dwTotalBufSize = %u", static_cast<unsigned>(dwSent),
                   static_cast<unsigned>(m_dwTotalBufSize));
    }
    // The journal gets the whole buffer even when the spooler took only part of it or none.
    if (m_hFileHandle) WritePrintDataToFile(m_pPrintBuffer, m_dwTotalBufSize);
    LogMessage("SendPrintDataToPrinter : END");
    return bAllSent;
}

// Makes one spooler write of the whole count, not pieces. The const_cast is there because the
// spooler call takes a non-const pointer.
BOOL OemUniPlugin::WriteToSpoolerAndJournal(PDEVOBJ pdevobj, const BYTE* pBytes, DWORD dwCount, const char* pszCaller) {
    DWORD cbWritten = 0;
    HRESULT hr = E_FAIL;
    if (m_pDriverUni) {
        hr = m_pDriverUni->DrvWriteSpoolBuf(pdevobj, const_cast<BYTE*>(pBytes), dwCount, &cbWritten);
    } else {
        LogMessage("%s : m_pDriverUni is NULL.", pszCaller);
    }
    // hr starts as E_FAIL, so a missing driver interface counts as a failed write. A short write
    // also fails.
    BOOL bWritten = hr == S_OK && cbWritten == dwCount;
    if (!bWritten) {
        LogMessage("%s : DrvWriteSpoolBuf failed.", pszCaller);
        LogMessage("%s : dwSize = %u, dwWritten = %u", pszCaller, static_cast<unsigned>(dwCount),
                   static_cast<unsigned>(cbWritten));
    }
    if (m_hFileHandle) WritePrintDataToFile(pBytes, dwCount);
    return bWritten;
}

// ---- document start and end ----------------------------------------------------------------------
BOOL OemUniPlugin::SendStartDocCmd(PDEVOBJ pdevobj) {
    LogMessage("SendStartDocCmd : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV) {
        LogMessage("SendStartDocCmd : END");
        return FALSE;
    }
    const UIInfo& uiInfo = pOemPDEV->m_UIInfo;
    const BYTE* pbyValue = uiInfo.byteValue;
    CCommandBlock block(START_DOC_ROOM);
    if (!block.IsAllocated()) {
        LogMessage("SendStartDocCmd : Failed to allocate the buffer. (pbyCmd)");
        LogMessage("SendStartDocCmd : END");
        return FALSE;
    }
    // Initialize is always appended, so this block is never empty and is always written.
    block.Append(CMD_INITIALIZE, sizeof CMD_INITIALIZE);
    // Drawer 1 pulses pin 2 (m = 0) and drawer 2 pulses pin 5 (m = 1). Each on-time comes from its
    // own settings byte.
    if (pbyValue[SETTING_DOCSTART_DRAWER1])
        block.AppendDrawerPulse(DRAWER_PIN2, pbyValue[SETTING_DOCSTART_DRAWER1_TIME]);
    if (pbyValue[SETTING_DOCSTART_DRAWER2])
        block.AppendDrawerPulse(DRAWER_PIN5, pbyValue[SETTING_DOCSTART_DRAWER2_TIME]);
    if (pbyValue[SETTING_DOCSTART_BEEPER]) block.AppendBeeper(pbyValue[SETTING_DOCSTART_BEEPER_TIME]);
    if (uiInfo.dwStartDoc > 0) block.AppendUserCommand(uiInfo.StartDoc, uiInfo.dwStartDoc);
    // The settings byte is both the switch and the image number: 0 means no image.
    if (pbyValue[SETTING_DOCSTART_IMAGE])
        block.AppendStoredImage(pbyValue[SETTING_DOCSTART_IMAGE], pbyValue[SETTING_IMAGE_GRAPHICS_FORM] != 0);
    LogMessage("SendStartDocCmd : dwSize = %u", static_cast<unsigned>(block.Size()));
    // The document start block goes straight to the spooler and the journal, ahead of any page
    // buffer.
    BOOL bWritten = WriteToSpoolerAndJournal(pdevobj, block.Data(), block.Size(), "SendStartDocCmd");
    LogMessage("SendStartDocCmd : END");
    return bWritten;
}

BOOL OemUniPlugin::SendEndDocCmd(PDEVOBJ pdevobj) {
    LogMessage("SendEndDocCmd : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV) {
        LogMessage("SendEndDocCmd : END");
        return FALSE;
    }
    const UIInfo& uiInfo = pOemPDEV->m_UIInfo;
    const BYTE* pbyValue = uiInfo.byteValue;
    CCommandBlock block(END_DOC_ROOM);
    if (!block.IsAllocated()) {
        LogMessage("SendEndDocCmd : failed to allocate the buffer.");
        LogMessage("SendEndDocCmd : END");
        return FALSE;
    }
    // The order differs from document start: the user command and image come first, then the
    // drawers and beeper, and the feeds last.
    if (uiInfo.dwEndDoc > 0) block.AppendUserCommand(uiInfo.EndDoc, uiInfo.dwEndDoc);
    if (pbyValue[SETTING_DOCEND_IMAGE])
        block.AppendStoredImage(pbyValue[SETTING_DOCEND_IMAGE], pbyValue[SETTING_IMAGE_GRAPHICS_FORM] != 0);
    if (pbyValue[SETTING_DOCEND_DRAWER1]) block.AppendDrawerPulse(DRAWER_PIN2, pbyValue[SETTING_DOCEND_DRAWER1_TIME]);
    if (pbyValue[SETTING_DOCEND_DRAWER2]) block.AppendDrawerPulse(DRAWER_PIN5, pbyValue[SETTING_DOCEND_DRAWER2_TIME]);
    if (pbyValue[SETTING_DOCEND_BEEPER]) block.AppendBeeper(pbyValue[SETTING_DOCEND_BEEPER_TIME]);
    // Values above 100 are cut to 100: the block has room for no more.
    block.AppendRepeated(CMD_LINE_FEED, DocEndFeeds(pbyValue[SETTING_DOCEND_LINEFEEDS]));
    block.AppendRepeated(CMD_FORM_FEED, DocEndFeeds(pbyValue[SETTING_DOCEND_FORMFEEDS]));
    LogMessage("SendEndDocCmd : dwSize = %u", static_cast<unsigned>(block.Size()));
    // With every end setting off, the block is empty and nothing is written, yet the result is
    // TRUE.
    BOOL bWritten = TRUE;
    if (block.Size() > 0) bWritten = WriteToSpoolerAndJournal(pdevobj, block.Data(), block.Size(), "SendEndDocCmd");
    LogMessage("SendEndDocCmd : END");
    return bWritten;
}

// ---- page start and end --------------------------------------------------------------------------
BOOL OemUniPlugin::AddStartPageCmd(PDEVOBJ pdevobj) {
    // The page-start block is buffered and reaches the spooler at page end with the raster.
    return EmitPageCommand(pdevobj, "AddStartPageCmd", false, [this](const CCommandBlock& block) {
        return AddPrintDataTobeSent(block.Data(), block.Size());
    });
}

BOOL OemUniPlugin::AddEndPageCmd(PDEVOBJ pdevobj) {
    return EmitPageCommand(pdevobj, "AddEndPageCmd", true, [this](const CCommandBlock& block) {
        return AddPrintDataTobeSent(block.Data(), block.Size());
    });
}

// ---- feeds and buzzer -------------------------------------------------------------------------
BOOL OemUniPlugin::AddFeedCommand(PDEVOBJ pdevobj, DWORD dwWhich) {
    // The feed is appended to the page buffer; SendFeedCommand below writes its block to the
    // spooler instead.
    return EmitFeedCommand(pdevobj, dwWhich, "AddFeedCommand", [this](const CCommandBlock& block) {
        return AddPrintDataTobeSent(block.Data(), block.Size());
    });
}

BOOL OemUniPlugin::SendFeedCommand(PDEVOBJ pdevobj, DWORD dwWhich) {
    // pdevobj is captured because the direct write needs it.
    return EmitFeedCommand(pdevobj, dwWhich, "SendFeedCommand", [this, pdevobj](const CCommandBlock& block) {
        return WriteToSpoolerAndJournal(pdevobj, block.Data(), block.Size(), "SendFeedCommand");
    });
}

BOOL OemUniPlugin::AddBuzzerCommand(PDEVOBJ pdevobj) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    // FALSE here also means the buzzer is simply off, which is not an error. Only an enabled
    // buzzer is logged.
    if (!pOemPDEV || !pOemPDEV->m_UIInfo.byteValue[SETTING_DOCSTART_BUZZER]) return FALSE;
    LogMessage("AddBuzzerCommand : START");
    BOOL bAdded = AddPrintDataTobeSent(CMD_BUZZER, sizeof CMD_BUZZER);
    LogMessage("AddBuzzerCommand : END");
    return bAdded;
}

BOOL OemUniPlugin::SendBuzzerCommand(PDEVOBJ pdevobj) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !pOemPDEV->m_UIInfo.byteValue[SETTING_DOCEND_BUZZER]) return FALSE;
    LogMessage("SendBuzzerCommand : START");
    BOOL bWritten = WriteToSpoolerAndJournal(pdevobj, CMD_BUZZER, sizeof CMD_BUZZER, "SendBuzzerCommand");
    LogMessage("SendBuzzerCommand : END");
    return bWritten;
}

// ---- page counter ----------------------------------------------------------------------------------
void OemUniPlugin::SetPrintPageNumber(PDEVOBJ pdevobj) {
    LogMessage("SetPrintPageNumber : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV) {
        LogMessage("SetPrintPageNumber : END");
        return;
    }
    BYTE* pbyPage = pOemPDEV->m_UIInfo.byPage;
    // Builds the counter low byte first. For example, bytes 2C 01 give 300, which becomes 301 and
    // is stored back as 2D 01.
    WORD wPage = static_cast<WORD>(MAKEWORD(pbyPage[0], pbyPage[1]) + 1);  // 65535 wraps to 0
    pbyPage[0] = LOBYTE(wPage);
    pbyPage[1] = HIBYTE(wPage);
    LogMessage("SetPrintPageNumber : byPage = %u", static_cast<unsigned>(wPage));

    HANDLE hPrinter = nullptr;
    // Tries full access first, then retries with PRINTER_READ. Either way the outcome of the write
    // below is only logged.
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(pOemPDEV->szPrinterName, &hPrinter, &defaults)) {
        LogMessage("SetPrinterDataToReg : OpenPrinter failed with = %d", static_cast<int>(GetLastError()));
        defaults.DesiredAccess = PRINTER_READ;
        if (!OpenPrinterW(pOemPDEV->szPrinterName, &hPrinter, &defaults)) {
            LogMessage("SetPrinterDataToReg : OpenPrinter failed with = %d", static_cast<int>(GetLastError()));
            LogMessage("SetPrintPageNumber : END");
            return;
        }
    }
    // The counter in device state is already raised whether or not this registry write succeeds.
    DWORD dwResult = SetPrinterDataExW(hPrinter, WSZ("PrinterDriverData\\Properties"), WSZ("PAGES"), REG_BINARY,
                                       pbyPage, sizeof pOemPDEV->m_UIInfo.byPage);
    if (dwResult != ERROR_SUCCESS)
        LogMessage("SetPrinterDataToReg : SetPrinterDataEx failed. with %d", static_cast<int>(dwResult));
    ClosePrinter(hPrinter);
    LogMessage("SetPrintPageNumber : END");
}

// ---- coupons -------------------------------------------------------------------------------------
void OemUniPlugin::SendCouponImageData(PDEVOBJ pdevobj) {
    LogMessage("SendCouponImageData : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    // No list, or a length of 0, sends nothing and leaves the device state untouched.
    if (!pOemPDEV || !pOemPDEV->szCouponImgName || pOemPDEV->dwCouponImgNameLength == 0) {
        LogMessage("SendCouponImageData : END");
        return;
    }
    // The list is taken over (freed here): the device's list is emptied for the next document.
    PSTR pszList = pOemPDEV->szCouponImgName;
    const DWORD cbBlock = pOemPDEV->dwCouponImgNameLength;
    pOemPDEV->szCouponImgName = nullptr;
    pOemPDEV->dwCouponImgNameLength = 0;
    // Finds the terminator within the block. A 10-byte block holding "a.bmp/b" then a zero gives a
    // list length of 7.
    const void* pEnd = std::memchr(pszList, '\0', cbBlock);
    // cbBlock is at least 1 here, so cbBlock - 1 is a valid index and the last byte is overwritten
    // with the terminator.
    const DWORD cbList = pEnd ? static_cast<DWORD>(static_cast<const char*>(pEnd) - pszList) : cbBlock - 1;
    pszList[cbList] = '\0';  // a list without its zero loses its last byte, never reads past its end
    LogMessage("SendCouponImageData : szCouponImgName = %s", pszList);

    // The names are cut out in place: each "/" ends the name before it.
    PBYTE pbyBlock = nullptr;
    DWORD cbImages = 0;
    // For "a/b//c" the names are a, b, an empty one that is skipped, and c. At the list's end
    // dwEnd equals cbList, where a zero already sits inside the block.
    for (DWORD dwStart = 0; dwStart < cbList;) {
        DWORD dwEnd = dwStart;
        while (dwEnd < cbList && pszList[dwEnd] != '/') ++dwEnd;
        pszList[dwEnd] = '\0';
        const char* pszName = pszList + dwStart;
        dwStart = dwEnd + 1;
        if (*pszName == '\0') continue;
        PBYTE pbyImage = nullptr;
        DWORD cbImage = 0;
        // The image buffer is freed here with LocalFree on every path, whether it loaded or not.
        DWORD cbRead = GetTextKeyImgBufFromFile(pdevobj, pszName, &pbyImage, &cbImage);
        if (!pbyImage || cbRead == 0) {
            LogMessage("SendCouponImageData : %s cannot be loaded.", pszName);
            if (pbyImage) LocalFree(pbyImage);
            continue;
        }
        // A size that would wrap, or a failed allocation, drops only this image. The images
        // already gathered are kept.
        auto pbyGrown =
            cbRead <= ~DWORD{0} - cbImages ? static_cast<PBYTE>(LocalAlloc(LPTR, SIZE_T{cbImages} + cbRead)) : nullptr;
        if (!pbyGrown) {
            LogMessage("SendCouponImageData : LocalAlloc failed (%d)", static_cast<int>(GetLastError()));
        } else {
            if (pbyBlock) std::memcpy(pbyGrown, pbyBlock, cbImages);
            std::memcpy(pbyGrown + cbImages, pbyImage, cbRead);
            if (pbyBlock) LocalFree(pbyBlock);
            pbyBlock = pbyGrown;
            cbImages += cbRead;
        }
        LocalFree(pbyImage);
    }
    // The device pointer was cleared above, so this is the only free of the list.
    LocalFree(pszList);
    LogMessage("SendCouponImageData : dwSize = %u", static_cast<unsigned>(cbImages));
    if (pbyBlock) {
        // All loaded images go out in one write; its result is not checked.
        WriteToSpoolerAndJournal(pdevobj, pbyBlock, cbImages, "SendCouponImageData");
        LocalFree(pbyBlock);
    }
    LogMessage("SendCouponImageData : END");
}

// ---- diagnostic dump ----------------------------------------------------------------------------------
void OemUniPlugin::PrintDevModeInformation(PDEVOBJ pdevobj) {
    LogMessageW(WSZ("PrintDevModeInformation : START"));
    // Each DEVMODE name is copied into a zero-filled buffer one character longer than its field,
    // so a name that fills the field is still terminated for the log.
    const DEVMODEW* pDM = pdevobj ? pdevobj->pPublicDM : nullptr;
    if (pDM) {
        WCHAR szDeviceName[CCHDEVICENAME + 1] = {};
        std::memcpy(szDeviceName, pDM->dmDeviceName, sizeof pDM->dmDeviceName);
        WCHAR szFormName[CCHFORMNAME + 1] = {};
        std::memcpy(szFormName, pDM->dmFormName, sizeof pDM->dmFormName);
        LogMessageW(WSZ("PrintDevModeInformation : dmDeviceName = %s"), szDeviceName);
        LogMessageW(WSZ("PrintDevModeInformation : dmSpecVersion = 0x%04X"), unsigned{pDM->dmSpecVersion});
        LogMessageW(WSZ("PrintDevModeInformation : dmDriverVersion = 0x%04X"), unsigned{pDM->dmDriverVersion});
        LogMessageW(WSZ("PrintDevModeInformation : dmSize = %u"), unsigned{pDM->dmSize});
        LogMessageW(WSZ("PrintDevModeInformation : dmDriverExtra = %u"), unsigned{pDM->dmDriverExtra});
        LogMessageW(WSZ("PrintDevModeInformation : dmFields = 0x%08X"), static_cast<unsigned>(pDM->dmFields));
        LogMessageW(WSZ("PrintDevModeInformation : dmOrientation = %d"), pDM->dmOrientation);
        LogMessageW(WSZ("PrintDevModeInformation : dmPaperSize = %d"), pDM->dmPaperSize);
        LogMessageW(WSZ("PrintDevModeInformation : dmPaperLength = %d"), pDM->dmPaperLength);
        LogMessageW(WSZ("PrintDevModeInformation : dmPaperWidth = %d"), pDM->dmPaperWidth);
        LogMessageW(WSZ("PrintDevModeInformation : dmScale = %d"), pDM->dmScale);
        LogMessageW(WSZ("PrintDevModeInformation : dmCopies = %d"), pDM->dmCopies);
        LogMessageW(WSZ("PrintDevModeInformation : dmDefaultSource = %d"), pDM->dmDefaultSource);
        LogMessageW(WSZ("PrintDevModeInformation : dmPrintQuality = %d"), pDM->dmPrintQuality);
        LogMessageW(WSZ("PrintDevModeInformation : dmYResolution = %d"), pDM->dmYResolution);
        LogMessageW(WSZ("PrintDevModeInformation : dmFormName = %s"), szFormName);
    } else {
        LogMessageW(WSZ("PrintDevModeInformation : pPublicDM is NULL."));
    }

    HANDLE hPrinter = pdevobj ? pdevobj->hPrinter : nullptr;
    DWORD cbNeeded = 0;
    // A size query comes first. If it leaves cbNeeded at 0, nothing is allocated and the failure
    // branch logs the error.
    GetPrinterW(hPrinter, 2, nullptr, 0, &cbNeeded);
    auto pbyInfo = cbNeeded ? static_cast<PBYTE>(LocalAlloc(LPTR, cbNeeded)) : nullptr;
    if (pbyInfo && GetPrinterW(hPrinter, 2, pbyInfo, cbNeeded, &cbNeeded)) {
        const auto* pInfo = reinterpret_cast<const PRINTER_INFO_2W*>(pbyInfo);
        // Null strings are logged as empty ones.
        auto text = [](LPCWSTR psz) { return psz ? psz : WSZ(""); };
        LogMessageW(WSZ("PrintDevModeInformation : pPrinterName = %s"), text(pInfo->pPrinterName));
        LogMessageW(WSZ("PrintDevModeInformation : pPortName = %s"), text(pInfo->pPortName));
        LogMessageW(WSZ("PrintDevModeInformation : pDriverName = %s"), text(pInfo->pDriverName));
        LogMessageW(WSZ("PrintDevModeInformation : pPrintProcessor = %s"), text(pInfo->pPrintProcessor));
        LogMessageW(WSZ("PrintDevModeInformation : pDatatype = %s"), text(pInfo->pDatatype));
        LogMessageW(WSZ("PrintDevModeInformation : Attributes = 0x%08X"), static_cast<unsigned>(pInfo->Attributes));
        LogMessageW(WSZ("PrintDevModeInformation : Status = 0x%08X"), static_cast<unsigned>(pInfo->Status));
        LogMessageW(WSZ("PrintDevModeInformation : cJobs = %u"), static_cast<unsigned>(pInfo->cJobs));
    } else {
        LogMessageW(WSZ("PrintDevModeInformation : GetPrinter failed. (%d)"), static_cast<int>(GetLastError()));
    }
    if (pbyInfo) LocalFree(pbyInfo);
    LogMessageW(WSZ("PrintDevModeInformation : END"));
}
