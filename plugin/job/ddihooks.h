// ddihooks.h - the 29 DDI drawing functions the plug-in hooks.
//
// EnableDriver hands Unidrv HookTable(): 29 entries (function index, OEM hook) in a fixed order.
// Each hook finds its device through the surface's device handle (pso->dhpdev is the DEVOBJ)
// or the device handle itself, passes the call on to Unidrv's own function saved in the
// device state (OEMEnablePDEV, by function index) with exactly its own arguments, and answers
// that function's result. Besides that:
//   OEMBitBlt, OEMStretchBlt, OEMStretchBltROP, OEMNextBand, OEMStartBanding keep the image
//   rectangle list (see RecordBitBltRect etc. in ddihooks.cpp);
//   OEMTextOut records printer-font strings (text/textout.h);
//   OEMStartDoc stores the job id for the log and the device;
//   OEMRealizeBrush answers TRUE without calling Unidrv.
// A hook whose device state or Unidrv function is missing answers FALSE (0) and draws nothing.
#pragma once

#include "nkplatform.h"

DRVFN* HookTable();
ULONG HookTableSize();
