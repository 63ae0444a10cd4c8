// driver.h - the NRP-K70 as PAPPL printer drivers: 80 mm and 58 mm rolls at 203 dpi, 1-bit
// black and 8-bit grey raster, the receipt settings (receipt_settings.h) as vendor attributes,
// and the raster callbacks that collect each page into a ReceiptJob and, at the job's end,
// send the plug-in's bytes to the device in one piece (a job that fails sends nothing).
#pragma once

#include <pappl/pappl.h>

#include "receipt_job.h"

namespace nk::app {

// The driver of the 80 mm roll (it takes 58 mm pages too), and the one of a printer loaded with
// the 58 mm roll, whose clients must lay out its narrower printable width.
constexpr const char* kDriverName = "nrpk70";
constexpr const char* kDriver58mmName = "nrpk70-58mm";

// The drivers for papplMainloop / papplSystemSetPrinterDrivers.
pappl_pr_driver_t* Drivers(int* pCount);

// The driver callback; data is the application's PrintEngine.
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs, void* data);

// The format of a document whose client did not say: by its first bytes, else (an empty
// document, a raster stream without pages, anything unknown) "application/octet-stream",
// the driver's own format, which prints as a job without pages when it is empty.
const char* DocumentFormatOf(const unsigned char* header, size_t size, void* data);

// Picks the driver for a device found by its IEEE-1284 id ("MDL:NRP-K70").
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data);

}  // namespace nk::app
