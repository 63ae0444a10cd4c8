// receipt_job.cpp - pages from raster rows to the plug-in (see receipt_job.h).
#include "receipt_job.h"

#include <algorithm>
#include <memory>

namespace nk::app {

// The 80 mm width is tried first, so any raster of 576 dots or more is an 80 mm page: 639 dots
// gives left (639 - 576) / 2 = 31, width 576; 400 dots gives left 8, width 384; 300 dots keeps all
// of it, left 0.
PrintableSpan PrintableSpanOf(int rasterWidth) {
    for (int printable : {kWidth80mm, kWidth58mm})
        if (rasterWidth >= printable) return {(rasterWidth - printable) / 2, printable};
    return {0, rasterWidth};
}

bool PrintEngine::Load(const std::string& pluginPath, std::string* pError) {
    return m_module.Load(pluginPath, pError);
}

// The lock lets one job at a time prepare and run the shared machine, which is set up for this job
// before it runs; *pBytes is only assigned when RunJob succeeds.
bool PrintEngine::Run(const nk::host::JobSpec& job, std::vector<uint8_t>* pBytes, std::string* pError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    nk::host::PrepareMachine(*m_machine, job);
    nk::host::JobOutcome outcome;
    if (!nk::host::RunJob(m_module, job, &outcome, pError)) return false;
    *pBytes = std::move(outcome.bytes);
    return true;
}

ReceiptJob::ReceiptJob(std::string printerName, std::map<int, int> settings, int blankRunRows)
    : m_blankRunRows(blankRunRows) {
    // Each byte of the name becomes one UTF-16 code unit.
    m_job.printerName = std::u16string(printerName.begin(), printerName.end());
    m_job.settings = std::move(settings);
}

bool ReceiptJob::StartPage(const PageFormat& format, std::string* pError) {
    // Built before the checks so the width and height messages can quote the page's size.
    const std::string size = std::to_string(format.width) + " x " + std::to_string(format.height) + " dots";
    if (format.bitsPerPixel != 1 && format.bitsPerPixel != 8) {
        *pError = "a page of " + std::to_string(format.bitsPerPixel) +
                  " bits per pixel cannot be printed (1-bit black and 8-bit grey only)";
        return false;
    }
    if (format.width < 1 || format.width > kMaxRasterWidth) {
        *pError = "the page of " + size + " is wider than the 80 mm roll (" + std::to_string(kMaxRasterWidth) +
                  " dots at 203 dpi)";
        return false;
    }
    if (format.height < 1 || format.height > kMaxPageRows) {
        *pError = "the page of " + size + " is longer than " + std::to_string(kMaxPageRows) + " rows";
        return false;
    }
    m_format = format;
    m_span = PrintableSpanOf(format.width);
    m_rowsWritten = 0;
    // Every row starts white (255), sized to the printable columns times the rows, so a page is
    // checked and trimmed in one buffer.
    m_gray.assign(static_cast<size_t>(m_span.width) * static_cast<size_t>(format.height), 255);
    return true;
}

void ReceiptJob::WriteRow(int y, const uint8_t* pRow) {
    // A row outside the page is dropped and not counted. Each call inside the page counts once, so
    // EndPage compares the number of calls with the height.
    if (y < 0 || y >= m_format.height) return;
    ++m_rowsWritten;
    uint8_t* pOut = m_gray.data() + static_cast<size_t>(y) * static_cast<size_t>(m_span.width);
    for (int x = 0; x < m_span.width; ++x) {
        const int from = m_span.left + x;
        // 8-bit rows are copied as they are; for 1-bit rows bit 7 of each byte is the leftmost dot
        // and a set bit becomes black 0. Dot 10 is bit 5 (7 - 10 % 8) of byte 1.
        pOut[x] = m_format.bitsPerPixel == 8 ? pRow[from]
                                             : ((pRow[from / 8] >> (7 - from % 8)) & 1 ? uint8_t{0} : uint8_t{255});
    }
}

bool ReceiptJob::EndPage(std::string* pError) {
    // Fewer calls than rows means the stream ended inside the page.
    if (m_rowsWritten < m_format.height) {
        *pError = "page " + std::to_string(m_job.pages.size() + 1) + " is damaged: " + std::to_string(m_rowsWritten) +
                  " of its " + std::to_string(m_format.height) + " rows arrived";
        return false;
    }
    const size_t width = static_cast<size_t>(m_span.width);
    auto blank = [&](size_t row) {
        const uint8_t* p = m_gray.data() + row * width;
        return std::all_of(p, p + width, [](uint8_t v) { return v == 255; });
    };
    // Blank runs longer than the setting are shortened to it; the blank tail is dropped.
    size_t kept = 0, run = 0;
    const size_t rows = static_cast<size_t>(m_format.height);
    // Rows are moved up in place. With blankRunRows 2, rows B B B B X give run lengths 1 2 3 4 0,
    // the 3rd and 4th B are skipped and B B X is kept; with 0 every row is kept.
    for (size_t row = 0; row < rows; ++row) {
        run = blank(row) ? run + 1 : 0;
        if (m_blankRunRows > 0 && run > static_cast<size_t>(m_blankRunRows)) continue;
        if (kept != row) std::copy_n(m_gray.data() + row * width, width, m_gray.data() + kept * width);
        ++kept;
    }
    while (kept > 1 && blank(kept - 1)) --kept;
    kept = std::max<size_t>(kept, 1);
    m_gray.resize(kept * width);

    auto picture = std::make_shared<nk::host::Picture>();
    picture->width = picture->keptWidth = m_span.width;
    picture->height = picture->keptHeight = static_cast<int>(kept);
    picture->gray = std::move(m_gray);
    // A moved-from vector has no guaranteed contents; clearing it leaves it empty for the next
    // StartPage.
    m_gray.clear();
    nk::host::PageSpec page;
    page.width = m_span.width;
    page.height = static_cast<int>(kept);
    page.bitsPerPixel = m_format.bitsPerPixel;
    // Bands are at most 256 rows; a page of 100 rows is one band of 100.
    page.bandHeight = std::min(page.height, 256);
    nk::host::ImageItem image;
    image.width = m_span.width;
    image.height = static_cast<int>(kept);
    image.picture = std::move(picture);
    page.images.push_back(std::move(image));
    m_job.pages.push_back(std::move(page));
    return true;
}

bool ReceiptJob::Print(PrintEngine& engine, std::vector<uint8_t>* pBytes, std::string* pError) {
    return engine.Run(m_job, pBytes, pError);
}

}  // namespace nk::app
