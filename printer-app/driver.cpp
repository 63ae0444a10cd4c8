// driver.cpp - the NRP-K70 driver on PAPPL (see driver.h).
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "receipt_settings.h"

namespace nk::app {
namespace {

pappl_pr_driver_t g_drivers[] = {
    {const_cast<char*>(kDriverName), "VORTELA NRP-K70", "MFG:VORTELA;MDL:NRP-K70;CMD:ESC/POS;", nullptr},
    {const_cast<char*>(kDriver58mmName), "VORTELA NRP-K70, 58 mm roll", "MFG:VORTELA;MDL:NRP-K70;CMD:ESC/POS;",
     nullptr},
};

constexpr int kDpi = 203;

// What a driver tells clients of the paper. PAPPL 1.3 gives a driver one pair of side margins
// for all its media, and the rolls differ: 4 mm beside the 80 mm roll's 72 printable, 5 mm
// beside the 58 mm roll's 48. So a printer loaded with the 58 mm roll has a driver of its own,
// and clients lay out (and PAPPL fits pictures into) exactly its 384 printable dots; the page is
// cut to them in the middle either way (PrintableSpanOf).
struct RollDriver {
    const char* name;
    int margin;               // each side, hundredths of millimetres
    int defaultWidth;         // of the default medium, hundredths of millimetres
    const char* media[4];     // the default medium first
};
const RollDriver kRollDrivers[] = {
    {kDriverName, 400, 8000,
     {"om_80mm-roll_80x297mm", "om_58mm-roll_58x297mm", "roll_max_80x8000mm", "roll_min_58x10mm"}},
    {kDriver58mmName, 500, 5800, {"om_58mm-roll_58x297mm", "roll_max_58x8000mm", "roll_min_58x10mm", nullptr}},
};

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

// An attribute's value as the settings read it: an integer as its digits, text as it is.
std::string ValueOf(ipp_attribute_t* attr) {
    char text[256] = "";
    if (ippGetValueTag(attr) == IPP_TAG_INTEGER) return std::to_string(ippGetInteger(attr, 0));
    ippAttributeString(attr, text, sizeof text);
    return text;
}

// The job's receipt settings: its own value of each, else the printer's default ("NAME-default"
// as its web page and Set-Printer-Attributes keep it).
std::map<std::string, std::string> SettingValues(pappl_job_t* job) {
    std::map<std::string, std::string> values;
    ipp_t* printerAttrs = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
    for (const ReceiptSetting& setting : ReceiptSettings()) {
        ipp_attribute_t* attr = papplJobGetAttribute(job, setting.ippName.c_str());
        if (!attr && printerAttrs)
            attr = ippFindAttribute(printerAttrs, (setting.ippName + "-default").c_str(), IPP_TAG_ZERO);
        if (attr) values[setting.ippName] = ValueOf(attr);
    }
    ippDelete(printerAttrs);
    return values;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    const std::map<std::string, std::string> values = SettingValues(job);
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
    std::string error;
    if (!data->receipt->EndPage(&error)) {
        data->failed = true;
        Fail(job, error);
        return false;
    }
    return true;
}

// Prints the job through the plug-in and sends its bytes to the device in one piece.
bool Send(pappl_job_t* job, PrintEngine& engine, ReceiptJob& receipt, pappl_device_t* device) {
    if (papplJobIsCanceled(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The job was canceled; nothing is sent to the printer.");
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!receipt.Print(engine, &bytes, &error)) {
        Fail(job, "The plug-in cannot print the job: " + error);
        return false;
    }
    if (papplDeviceWrite(device, bytes.data(), bytes.size()) < 0) {
        Fail(job, "The printer did not take the job's " + std::to_string(bytes.size()) + " bytes.");
        return false;
    }
    papplDeviceFlush(device);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%d pages, %lu bytes sent to the printer.", receipt.PageCount(),
                static_cast<unsigned long>(bytes.size()));
    return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    std::unique_ptr<JobData> data(static_cast<JobData*>(papplJobGetData(job)));
    papplJobSetData(job, nullptr);
    if (!data || data->failed) return false;
    return Send(job, *data->engine, *data->receipt, device);
}

// A document of the driver's own format (application/octet-stream): an empty one, or a raster
// stream without pages, is a job without pages, as a till sends to open the drawer; anything
// else is not a document the printer takes.
bool PrintFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    std::error_code ec;
    const char* path = papplJobGetFilename(job);
    const auto size = std::filesystem::file_size(path ? path : "", ec);
    char head[8] = "";
    if (!ec && size > 0 && size <= sizeof head) {
        FILE* file = std::fopen(path, "rb");
        if (file) {
            if (std::fread(head, 1, static_cast<size_t>(size), file) != size) head[0] = 0;
            std::fclose(file);
        }
    }
    if (ec || (size != 0 && !(size == 4 && !std::memcmp(head, "RaS2", 4)))) {
        Fail(job, "The document is in no format the printer takes (PWG raster, Apple raster, PNG, JPEG, PDF, "
                  "or an empty document to open the drawer).");
        return false;
    }
    if (!StartJob(job, options, device)) return false;
    std::unique_ptr<JobData> data(static_cast<JobData*>(papplJobGetData(job)));
    papplJobSetData(job, nullptr);
    return Send(job, *data->engine, *data->receipt, device);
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

const char* DocumentFormatOf(const unsigned char* header, size_t size, void*) {
    struct Signature {
        const char* bytes;
        size_t length;
        const char* format;
    };
    static const Signature kSignatures[] = {
        {"RaS2", 4, "image/pwg-raster"},  {"UNIRAST", 7, "image/urf"},     {"\x89PNG", 4, "image/png"},
        {"\xFF\xD8\xFF", 3, "image/jpeg"}, {"%PDF", 4, "application/pdf"},
    };
    for (const Signature& s : kSignatures)
        if (size > s.length && !std::memcmp(header, s.bytes, s.length)) return s.format;
    return "application/octet-stream";
}

pappl_pr_driver_t* Drivers(int* pCount) {
    *pCount = static_cast<int>(sizeof g_drivers / sizeof g_drivers[0]);
    return g_drivers;
}

const char* AutoAddCallback(const char*, const char*, const char* deviceId, void*) {
    return deviceId && std::strstr(deviceId, "MDL:NRP-K70") ? kDriverName : nullptr;
}

bool DriverCallback(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* d,
                    ipp_t** driverAttrs, void* data) {
    const RollDriver* roll = nullptr;
    for (const RollDriver& candidate : kRollDrivers)
        if (driverName && !std::strcmp(driverName, candidate.name)) roll = &candidate;
    if (!roll) return false;
    d->extension = data;
    d->rstartjob_cb = StartJob;
    d->rstartpage_cb = StartPage;
    d->rwriteline_cb = WriteLine;
    d->rendpage_cb = EndPage;
    d->rendjob_cb = EndJob;
    d->printfile_cb = PrintFile;
    d->format = "application/octet-stream";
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
    d->left_right = roll->margin;
    d->bottom_top = 0;
    d->num_media = 0;
    for (const char* medium : roll->media)
        if (medium) d->media[d->num_media++] = medium;
    SetRoll(&d->media_default, roll->media[0], roll->defaultWidth, roll->margin);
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
