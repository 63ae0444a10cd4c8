// Reading and checking job files.
#include "host/jobfile.h"

#include <png.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace nk::host {

namespace {

using json = nlohmann::json;

// Raised inside the parser only; ParseJob turns it into the error message.
struct FieldError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& field, const std::string& what) { throw FieldError{field + ": " + what}; }

int ReadInt(const json& obj, const std::string& key, const std::string& field, long long lo, long long hi,
            int fallback, bool bRequired = false) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if (bRequired) Fail(field, "is missing");
        return fallback;
    }
    if (!it->is_number_integer() && !it->is_number_unsigned())
        Fail(field, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    long long v = it->is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                 it->get<unsigned long long>(), std::numeric_limits<long long>::max()))
                                           : it->get<long long>();
    if (v < lo || v > hi) Fail(field, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(v);
}

std::string ReadString(const json& obj, const std::string& key, const std::string& field, const std::string& fallback,
                       bool bRequired = false) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if (bRequired) Fail(field, "is missing");
        return fallback;
    }
    if (!it->is_string()) Fail(field, "must be a string");
    return it->get<std::string>();
}

bool ReadBool(const json& obj, const std::string& key, const std::string& field, bool fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_boolean()) Fail(field, "must be true or false");
    return it->get<bool>();
}

std::u16string Utf16(const std::string& utf8) { return NkFromUtf8(utf8); }

void CheckKeys(const json& obj, const std::string& field, std::initializer_list<const char*> known) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool bKnown = false;
        for (const char* k : known) bKnown = bKnown || it.key() == k;
        if (!bKnown) Fail(field + "." + it.key(), "is not a known field");
    }
}

bool ParseIsoLocalTime(const std::string& text, SYSTEMTIME* pst) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep = 'T';
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s);
    if (n != 3 && n != 7) return false;
    if (n == 7 && sep != 'T' && sep != ' ') return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 59 ||
        h < 0 || mi < 0 || s < 0)
        return false;
    bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !bLeap) return false;
    *pst = SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                      static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
    return true;
}

// Pictures are read as 8-bit grey (black 0 .. white 255), transparency composed onto white.
bool LoadPng(const std::filesystem::path& path, ImageItem* pImage, std::string* pError) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *pError = image.message[0] ? image.message : "cannot be read";
        png_image_free(&image);
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 65535) {
        *pError = "picture size must be from 1x1 to 8192x65535";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    pImage->gray.resize(static_cast<size_t>(image.width) * image.height);
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, pImage->gray.data(), 0, nullptr)) {
        *pError = image.message[0] ? image.message : "cannot be decoded";
        png_image_free(&image);
        return false;
    }
    pImage->srcWidth = static_cast<int>(image.width);
    pImage->srcHeight = static_cast<int>(image.height);
    return true;
}

PageSpec ParsePage(const json& jp, const std::string& field, const std::filesystem::path& baseDir) {
    if (!jp.is_object()) Fail(field, "must be an object");
    CheckKeys(jp, field, {"width", "height", "bitsPerPixel", "bandHeight", "images", "rects", "text"});
    PageSpec page;
    page.width = ReadInt(jp, "width", field + ".width", 1, 8192, 0, true);
    page.height = ReadInt(jp, "height", field + ".height", 1, 65535, 0, true);
    if (static_cast<long long>(page.width) * page.height > 64ll * 1024 * 1024)
        Fail(field, "width x height must not exceed 67108864 pixels");
    page.bitsPerPixel = ReadInt(jp, "bitsPerPixel", field + ".bitsPerPixel", 1, 8, 1);
    if (page.bitsPerPixel != 1 && page.bitsPerPixel != 8) Fail(field + ".bitsPerPixel", "must be 1 or 8");
    page.bandHeight = ReadInt(jp, "bandHeight", field + ".bandHeight", 1, page.height, std::min(page.height, 256));

    if (auto it = jp.find("images"); it != jp.end()) {
        if (!it->is_array()) Fail(field + ".images", "must be an array");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& ji = (*it)[i];
            std::string f = field + ".images[" + std::to_string(i) + "]";
            if (!ji.is_object()) Fail(f, "must be an object");
            CheckKeys(ji, f, {"file", "x", "y", "width", "height", "call"});
            ImageItem image;
            std::string file = ReadString(ji, "file", f + ".file", "", true);
            std::string why;
            if (!LoadPng(baseDir / file, &image, &why)) Fail(f + ".file", "'" + file + "': " + why);
            image.x = ReadInt(ji, "x", f + ".x", 0, page.width - 1, 0);
            image.y = ReadInt(ji, "y", f + ".y", 0, page.height - 1, 0);
            image.call = ReadString(ji, "call", f + ".call", "BitBlt");
            if (image.call != "BitBlt" && image.call != "StretchBlt" && image.call != "StretchBltROP")
                Fail(f + ".call", "must be \"BitBlt\", \"StretchBlt\" or \"StretchBltROP\"");
            image.width = ReadInt(ji, "width", f + ".width", 1, 8192, image.srcWidth);
            image.height = ReadInt(ji, "height", f + ".height", 1, 65535, image.srcHeight);
            if (image.call == "BitBlt" && (image.width != image.srcWidth || image.height != image.srcHeight))
                Fail(f, "a BitBlt transfers the picture at its own size; use StretchBlt to scale it");
            page.images.push_back(std::move(image));
        }
    }
    if (auto it = jp.find("rects"); it != jp.end()) {
        if (!it->is_array()) Fail(field + ".rects", "must be an array");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& jr = (*it)[i];
            std::string f = field + ".rects[" + std::to_string(i) + "]";
            if (!jr.is_object()) Fail(f, "must be an object");
            CheckKeys(jr, f, {"x", "y", "width", "height"});
            RectItem r;
            r.x = ReadInt(jr, "x", f + ".x", 0, page.width - 1, 0, true);
            r.y = ReadInt(jr, "y", f + ".y", 0, page.height - 1, 0, true);
            r.width = ReadInt(jr, "width", f + ".width", 1, 8192, 0, true);
            r.height = ReadInt(jr, "height", f + ".height", 1, 65535, 0, true);
            page.rects.push_back(r);
        }
    }
    if (auto it = jp.find("text"); it != jp.end()) {
        if (!it->is_array()) Fail(field + ".text", "must be an array");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& jt = (*it)[i];
            std::string f = field + ".text[" + std::to_string(i) + "]";
            if (!jt.is_object()) Fail(f, "must be an object");
            CheckKeys(jt, f, {"font", "device", "x", "y", "height", "weight", "italic", "underline", "strikeOut",
                              "charSet", "text"});
            TextItem t;
            t.font = ReadString(jt, "font", f + ".font", "", true);
            if (t.font.empty() || t.font.size() > 255) Fail(f + ".font", "must be a family name of 1 to 255 bytes");
            t.device = ReadBool(jt, "device", f + ".device", false);
            t.x = ReadInt(jt, "x", f + ".x", 0, 65535, 0, true);
            t.y = ReadInt(jt, "y", f + ".y", 0, 65535, 0, true);
            t.height = ReadInt(jt, "height", f + ".height", 1, 4096, 0, true);
            t.weight = ReadInt(jt, "weight", f + ".weight", 0, 1000, 400);
            t.italic = ReadBool(jt, "italic", f + ".italic", false);
            t.underline = ReadBool(jt, "underline", f + ".underline", false);
            t.strikeOut = ReadBool(jt, "strikeOut", f + ".strikeOut", false);
            t.charSet = ReadInt(jt, "charSet", f + ".charSet", 0, 255, 0);
            std::string text = ReadString(jt, "text", f + ".text", "", true);
            if (text.size() > 32768) Fail(f + ".text", "must not be longer than 32768 bytes");
            t.text = Utf16(text);
            page.text.push_back(std::move(t));
        }
    }
    return page;
}

std::map<std::string, std::string> ReadStringMap(const json& obj, const std::string& key) {
    std::map<std::string, std::string> out;
    auto it = obj.find(key);
    if (it == obj.end()) return out;
    if (!it->is_object()) Fail(key, "must be an object of names to strings");
    for (auto e = it->begin(); e != it->end(); ++e) {
        if (!e->is_string()) Fail(key + "." + e.key(), "must be a string");
        out[e.key()] = e->get<std::string>();
    }
    return out;
}

void ParseInto(const json& j, const std::filesystem::path& baseDir, JobSpec* pJob) {
    if (!j.is_object()) Fail("(job)", "must be a JSON object");
    CheckKeys(j, "(job)",
              {"printerName", "jobId", "documentName", "clock", "ansiCodePage", "oemCodePage", "orientation",
               "inputBin", "copies", "journalFolder", "printerData", "settings", "textKeys", "configFile",
               "commandFile", "files", "pages"});
    JobSpec& job = *pJob;
    std::string printerName = ReadString(j, "printerName", "printerName", "VORTELA NRP-K70");
    if (printerName.empty()) Fail("printerName", "must not be empty");
    job.printerName = Utf16(printerName);
    job.jobId = static_cast<DWORD>(ReadInt(j, "jobId", "jobId", 1, 99999, 1));
    job.documentName = Utf16(ReadString(j, "documentName", "documentName", "Document"));
    if (j.contains("clock")) {
        SYSTEMTIME st;
        if (!ParseIsoLocalTime(ReadString(j, "clock", "clock", ""), &st))
            Fail("clock", "must be a local time like \"2024-03-14T15:30:12\"");
        job.clock = st;
    }
    static const int kCodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 437, 850, 852,
                                     866, 874, 932, 936, 949, 950};
    auto readCodePage = [&](const char* key, int fallback) {
        int cp = ReadInt(j, key, key, 1, 65535, fallback);
        for (int known : kCodePages)
            if (cp == known) return cp;
        Fail(key, "must be a Windows code page such as 1252, 437, 932, 936, 949 or 950");
    };
    job.ansiCodePage = static_cast<UINT>(readCodePage("ansiCodePage", 1252));
    job.oemCodePage = static_cast<UINT>(readCodePage("oemCodePage", 437));
    job.orientation = ReadString(j, "orientation", "orientation", "PORTRAIT");
    job.inputBin = ReadString(j, "inputBin", "inputBin", "Option1");
    if (job.orientation.size() > 255) Fail("orientation", "must be shorter than 256 bytes");
    if (job.inputBin.size() > 255) Fail("inputBin", "must be shorter than 256 bytes");
    job.copies = ReadInt(j, "copies", "copies", 1, 9999, 1);
    job.journalFolder = ReadBool(j, "journalFolder", "journalFolder", true);

    if (auto it = j.find("printerData"); it != j.end()) {
        if (!it->is_object()) Fail("printerData", "must be an object of value names to hex byte strings");
        for (auto e = it->begin(); e != it->end(); ++e) {
            std::vector<uint8_t> bytes;
            if (!e->is_string() || !ParseHexBytes(e->get<std::string>(), &bytes))
                Fail("printerData." + e.key(), "must be a hex byte string such as \"1B 40 0A\"");
            job.printerData[Utf16(e.key())] = std::move(bytes);
        }
    }
    if (auto it = j.find("settings"); it != j.end()) {
        if (!it->is_object()) Fail("settings", "must be an object of settings indexes to byte values");
        for (auto e = it->begin(); e != it->end(); ++e) {
            int index = -1;
            try {
                size_t used = 0;
                index = std::stoi(e.key(), &used);
                if (used != e.key().size()) index = -1;
            } catch (...) {
                index = -1;
            }
            if (index < 0 || index > 46) Fail("settings." + e.key(), "is not a settings index from 0 to 46");
            json wrapper = {{"v", *e}};
            job.settings[index] = ReadInt(wrapper, "v", "settings." + e.key(), 0, 255, 0);
        }
    }
    if (auto it = j.find("textKeys"); it != j.end()) {
        if (!it->is_array() || it->size() > 255) Fail("textKeys", "must be an array of at most 255 entries");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& e = (*it)[i];
            std::string f = "textKeys[" + std::to_string(i) + "]";
            if (!e.is_array() || e.size() != 4) Fail(f, "must be an array of four strings");
            std::vector<std::u16string> fields;
            for (size_t k = 0; k < 4; ++k) {
                if (!e[k].is_string()) Fail(f + "[" + std::to_string(k) + "]", "must be a string");
                fields.push_back(Utf16(e[k].get<std::string>()));
            }
            job.textKeys.push_back(std::move(fields));
        }
    }
    job.configFile = ReadStringMap(j, "configFile");
    job.commandFile = ReadStringMap(j, "commandFile");
    if (auto it = j.find("files"); it != j.end()) {
        if (!it->is_object()) Fail("files", "must be an object of relative paths to hex byte strings");
        for (auto e = it->begin(); e != it->end(); ++e) {
            const std::string& rel = e.key();
            if (rel.empty() || rel.find("..") != std::string::npos || rel.find(':') != std::string::npos ||
                rel[0] == '\\' || rel[0] == '/')
                Fail("files." + rel, "must be a path relative to the Windows folder, without \"..\"");
            std::vector<uint8_t> bytes;
            if (!e->is_string() || !ParseHexBytes(e->get<std::string>(), &bytes))
                Fail("files." + rel, "must be a hex byte string");
            job.files[rel] = std::move(bytes);
        }
    }
    auto it = j.find("pages");
    if (it == j.end()) Fail("pages", "is missing");
    if (!it->is_array() || it->empty() || it->size() > 1000) Fail("pages", "must be an array of 1 to 1000 pages");
    for (size_t i = 0; i < it->size(); ++i)
        job.pages.push_back(ParsePage((*it)[i], "pages[" + std::to_string(i) + "]", baseDir));
}

}  // namespace

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* pBytes) {
    pBytes->clear();
    int nHigh = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r') {
            if (nHigh >= 0) return false;  // a lone digit
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        if (nHigh < 0) {
            nHigh = v;
        } else {
            pBytes->push_back(static_cast<uint8_t>(nHigh * 16 + v));
            nHigh = -1;
        }
    }
    return nHigh < 0;
}

bool ParseJob(const std::string& text, const std::filesystem::path& baseDir, JobSpec* pJob, std::string* pError) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        *pError = "(job): not valid JSON";
        return false;
    }
    try {
        *pJob = JobSpec{};
        ParseInto(j, baseDir, pJob);
    } catch (const FieldError& e) {
        *pError = e.message;
        return false;
    } catch (const std::exception& e) {
        *pError = std::string("(job): ") + e.what();
        return false;
    }
    return true;
}

bool LoadJobFile(const std::filesystem::path& path, JobSpec* pJob, std::string* pError) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *pError = path.string() + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseJob(text.str(), path.parent_path(), pJob, pError);
}

}  // namespace nk::host
