// jobcommands.h - the printer commands around the pages, and how they reach the spooler.
//
// Unidrv calls OemUniPlugin::CommandCallback at document start (1), page start (2), page end (3)
// and document end (4); any other id does nothing. Two ways out, never mixed:
//   Send...  SendStartDocCmd, SendEndDocCmd, SendFeedCommand, SendBuzzerCommand,
//            SendCouponImageData, SendPrintDataToPrinter: one spooler write (the page buffer:
//            pieces of at most 4096 bytes) at once, then the same bytes to the journal.
//   Add...   AddStartPageCmd, AddEndPageCmd, AddFeedCommand, AddBuzzerCommand: appended to the
//            print command buffer, which holds one page and is sent at page end.
//
// Block layouts (hex; t, n, k, f, p0, p1 from the settings as noted at each constant):
//   document start  initialize, [drawer pin 2], [drawer pin 5], [beeper],
//                   [StartDoc bytes, 1B 4A 00], [stored image 15]
//   page start      [StartPage bytes, 1B 4A 00], [1B 4A 00, stored image 16]
//   page end        [EndPage bytes, 1B 4A 00], [1B 4A 00, stored image 17],
//                   FEED_TEAR_POSITION, PAGE_IDENTIFIER
//   document end    [EndDoc bytes, 1B 4A 00], [stored image 18], [drawer pin 2],
//                   [drawer pin 5], [beeper], 0A x byte 0, 0C x byte 43 (each at most 100);
//                   then FEED_TEAR_POSITION in a write of its own
//
// Failure: a block that cannot be allocated is not sent (logged); a short or failed spooler
// write is logged and not retried, and the journal still receives the whole block. Nothing
// stops the job.
#pragma once

#include "nkplatform.h"

// ---- command bytes --------------------------------------------------------------------------
// ESC @ (reset the printer), then ESC = 1 (select the printer as the peripheral).
constexpr BYTE CMD_INITIALIZE[] = {0x1B, 0x40, 0x1B, 0x3D, 0x01};
// ESC p m t FF: drawer kick-out pulse on connector pin m, on-time t, off-time FF.
constexpr BYTE CMD_DRAWER_PULSE[] = {0x1B, 0x70};
constexpr BYTE DRAWER_PIN2 = 0x00;
constexpr BYTE DRAWER_PIN5 = 0x01;
constexpr BYTE DRAWER_OFF_TIME = 0xFF;
// ESC B 0 t: beeper, time t.
constexpr BYTE CMD_BEEPER[] = {0x1B, 0x42, 0x00};
// ESC J 0: follows every non-empty user command (and leads the per-page stored images).
constexpr BYTE CMD_USER_COMMAND_TAIL[] = {0x1B, 0x4A, 0x00};
// GS ( L 06 00 30 45 30 k 01 01: print stored graphics data (function 69) with key codes 30 and
// k = STORED_GRAPHICS_KEY_BASE + image number (image 1 gives 30), scale 1 by 1.
constexpr BYTE CMD_STORED_GRAPHICS[] = {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 0x30};
constexpr BYTE STORED_GRAPHICS_KEY_BASE = 0x2F;
constexpr BYTE CMD_STORED_GRAPHICS_SCALE[] = {0x01, 0x01};
// FS p n 0: print stored bit image number n in mode 0.
constexpr BYTE CMD_STORED_BIT_IMAGE[] = {0x1C, 0x70};
constexpr BYTE STORED_BIT_IMAGE_MODE = 0x00;
// Line feed and form feed at document end.
constexpr BYTE CMD_LINE_FEED = 0x0A;
constexpr BYTE CMD_FORM_FEED = 0x0C;
// Feed to the tear position: NUL, ESC 3 0 (line spacing 0), NUL, ESC J f (feed f dots),
// ESC 2 (default line spacing), FF. f = TEAR_FEED_DOTS when settings byte 37 is on, else 0.
constexpr BYTE FEED_TEAR_POSITION[] = {0x00, 0x1B, 0x33, 0x00, 0x00, 0x1B, 0x4A, 0x00, 0x1B, 0x32, 0x0C};
constexpr DWORD FEED_TEAR_POSITION_DOTS_INDEX = 7;
constexpr BYTE TEAR_FEED_DOTS = 0x82;
// Page identifier: 00 08 p0 p1, the page counter low byte first.
constexpr BYTE PAGE_IDENTIFIER[] = {0x00, 0x08};
constexpr DWORD PAGE_IDENTIFIER_SIZE = 4;
// Buzzer at document start (first page) or document end.
constexpr BYTE CMD_BUZZER[] = {0x1B, 0x23, 0x6D, 0x00, 0x60, 0x00};

// Document-end feeds of each kind are cut to this many: the block has room for no more.
constexpr BYTE MAX_DOCEND_FEEDS = 100;
// The page buffer goes to the spooler in pieces of at most this many bytes.
constexpr DWORD SPOOL_PIECE_SIZE = 4096;
