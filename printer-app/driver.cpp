// driver.cpp - the NRP-K70 driver on PAPPL (see driver.h).
#include "driver.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "receipt_settings.h"

namespace nk::app {
namespace {

pappl_pr_driver_t g_drivers[] = {
    {const_cast<char*>(kDriverName), "VORTELA NRP-K70", "MFG:VORTELA;MDL:NRP-K70;CMD:ESC/POS;", nullptr},
};

constexpr int kDpi = 203;
// Side margins of the 80 mm roll in hundredths of millimetres: 72 mm printable in the middle
// (a 58 mm page keeps its 48 mm in the middle the same way: PrintableSpanOf).
constexpr int kMargin80mm = 400;

const char* const kMedia[] = {"om_80mm-roll_80x297mm", "om_58mm-roll_58x297mm", "roll_max_80x8000mm",
                              "roll_min_58x10mm"};

// A dither matrix for pages that arrive as grey and print bi-level: the 16 x 16 Bayer matrix.
void FillBayer(pappl_dither_t dither) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int v = 0, xc = x ^ y, yc = y;
            for (int bit = 0; bit < 4; ++bit) {
                v = (v << 2) | (((yc >> (3 - bit)) & 1) << 1) | ((xc >> (3 - bit)) & 1);
            }
            dither[y][x] = static_cast<unsigned char>(v);
        }
}

void Fail(pappl_job_t* job, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
}

struct JobData {
    PrintEngine* engine = nullptr;
    std::unique_ptr<ReceiptJob> receipt;
    bool failed = false;
};

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    std::map<std::string, std::string> values;
    for (int i = 0; i < options->num_vendor; ++i) values[options->vendor[i].name] = options->vendor[i].value;
    std::map<int, int> bytes;
    int blankRunRows = 0;
    std::string error;
    if (!JobSettings(values, &bytes, &blankRunRows, &error)) {
        Fail(job, error);
        return false;
    }
    auto data = std::make_unique<JobData>();
    pappl_pr_driver_data_t driverData;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &driverData);
    data->engine = static_cast<PrintEngine*>(driverData.extension);
    data->receipt = std::make_unique<ReceiptJob>(papplPrinterGetName(papplJobGetPrinter(job)), bytes, blankRunRows);
    papplJobSetData(job, data.release());
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    auto* data = static_cast<JobData*>(papplJobGetData(job));
    if (!data) return false;
    PageFormat format;
    format.width = static_cast<int>(std::min(options->header.cupsWidth, 1u << 30));
    format.height = static_cast<int>(std::min(options->header.cupsHeight, 1u << 30));
    format.bitsPerPixel = static_cast<int>(options->header.cupsBitsPerPixel);
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page of %d x %d dots, %d bits per pixel.", format.width, format.height,
                format.bitsPerPixel);
    std::string error;
    if (!data->receipt->StartPage(format, &error)) {
        data->failed = true;
        Fail(job, error);
        return false;
    }
    return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
    auto* data = static_cast<JobData*>(papplJobGetData(job));
    if (!data || data->failed) return false;
    data->receipt->WriteRow(static_cast<int>(y), line);
    return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    auto* data = static_cast<JobData*>(papplJobGetData(job));
    if (!data || data->failed) return false;
    data->receipt->EndPage();
    return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    std::unique_ptr<JobData> data(static_cast<JobData*>(papplJobGetData(job)));
    papplJobSetData(job, nullptr);
    if (!data || data->failed) return false;
    if (papplJobIsCanceled(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The job was canceled; nothing is sent to the printer.");
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!data->receipt->Print(*data->engine, &bytes, &error)) {
        Fail(job, "The plug-in cannot print the job: " + error);
        return false;
    }
    if (papplDeviceWrite(device, bytes.data(), bytes.size()) < 0) {
        Fail(job, "The printer did not take the job's " + std::to_string(bytes.size()) + " bytes.");
        return false;
    }
    papplDeviceFlush(device);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%d pages, %lu bytes sent to the printer.", data->receipt->PageCount(),
                static_cast<unsigned long>(bytes.size()));
    return true;
}

void SetRoll(pappl_media_col_t* media, const char* name, int width, int margin) {
    *media = {};
    std::strncpy(media->size_name, name, sizeof media->size_name - 1);
    media->size_width = width;
    media->size_length = 29700;
    media->left_margin = media->right_margin = margin;
    std::strncpy(media->source, "main-roll", sizeof media->source - 1);
    std::strncpy(media->type, "continuous", sizeof media->type - 1);
}

}  // namespace

pappl_pr_driver_t* Drivers(int* pCount) {
    *pCount = static_cast<int>(sizeof g_drivers / sizeof g_drivers[0]);
    return g_drivers;
}

const char* AutoAddCallback(const char*, const char*, const char* deviceId, void*) {
    return deviceId && std::strstr(deviceId, "MDL:NRP-K70") ? kDriverName : nullptr;
}

bool DriverCallback(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* d,
                    ipp_t** driverAttrs, void* data) {
    if (!driverName || std::strcmp(driverName, kDriverName)) return false;
    d->extension = data;
    d->rstartjob_cb = StartJob;
    d->rstartpage_cb = StartPage;
    d->rwriteline_cb = WriteLine;
    d->rendpage_cb = EndPage;
    d->rendjob_cb = EndJob;
    FillBayer(d->gdither);
    FillBayer(d->pdither);
    std::strncpy(d->make_and_model, "VORTELA NRP-K70", sizeof d->make_and_model - 1);
    d->ppm = 30;
    d->kind = PAPPL_KIND_RECEIPT;
    d->orient_default = IPP_ORIENT_PORTRAIT;
    d->color_supported = PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
    d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    d->content_default = PAPPL_CONTENT_AUTO;
    d->quality_default = IPP_QUALITY_NORMAL;
    d->scaling_default = PAPPL_SCALING_AUTO;
    d->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d->duplex = PAPPL_DUPLEX_NONE;
    d->sides_supported = PAPPL_SIDES_ONE_SIDED;
    d->sides_default = PAPPL_SIDES_ONE_SIDED;
    d->num_resolution = 1;
    d->x_resolution[0] = d->y_resolution[0] = kDpi;
    d->x_default = d->y_default = kDpi;
    d->left_right = kMargin80mm;
    d->bottom_top = 0;
    d->num_media = static_cast<int>(sizeof kMedia / sizeof kMedia[0]);
    for (int i = 0; i < d->num_media; ++i) d->media[i] = kMedia[i];
    SetRoll(&d->media_default, kMedia[0], 8000, kMargin80mm);
    d->media_ready[0] = d->media_default;
    d->num_source = 1;
    d->source[0] = "main-roll";
    d->num_type = 1;
    d->type[0] = "continuous";
    d->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;

    *driverAttrs = ippNew();
    d->num_vendor = 0;
    for (const ReceiptSetting& setting : ReceiptSettings()) {
        d->vendor[d->num_vendor++] = setting.ippName.c_str();
        ippAddInteger(*driverAttrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (setting.ippName + "-default").c_str(),
                      setting.defaultValue);
        ippAddRange(*driverAttrs, IPP_TAG_PRINTER, (setting.ippName + "-supported").c_str(), 0, kSettingMax);
    }
    return true;
}

}  // namespace nk::app
