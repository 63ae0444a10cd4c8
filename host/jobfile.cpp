// Reading and checking job files.
#include "host/jobfile.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "nk/sim.h"
#include "settings.h"

namespace nk::host {

namespace {

using json = nlohmann::json;

// Raised inside the parser only; ParseJob turns it into the error message.
struct FieldError {
    // Already carries the field path and the reason, e.g. "pages[0].width: is missing".
    std::string message;
};

// Never returns, so callers need no value after a call; the message is the field, ": ", then the
// reason.
[[noreturn]] void Fail(const std::string& field, const std::string& what) { throw FieldError{field + ": " + what}; }

// Only JSON integers pass: a float such as 3.0 or a string "3" fails. Every caller's hi fits in
// int, so the final cast keeps the value.
int ReadIntValue(const json& value, const std::string& field, long long lo, long long hi) {
    if (!value.is_number_integer() && !value.is_number_unsigned())
        Fail(field, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    // An unsigned value above the long long maximum is clamped to that maximum, so it fails the
    // range check below instead of wrapping; e.g. 18446744073709551615 becomes
    // 9223372036854775807, which exceeds any hi.
    long long v = value.is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                   value.get<unsigned long long>(), std::numeric_limits<long long>::max()))
                                             : value.get<long long>();
    if (v < lo || v > hi) Fail(field, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(v);
}

// An absent key gives fallback, or fails when bRequired. A present key is always type- and
// range-checked, and messages name field rather than key.
int ReadInt(const json& obj, const std::string& key, const std::string& field, long long lo, long long hi,
            int fallback, bool bRequired = false) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if (bRequired) Fail(field, "is missing");
        return fallback;
    }
    return ReadIntValue(*it, field, lo, hi);
}

// A present key must hold a string; JSON null or a number fails rather than falling back.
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

// Booleans are never required: an absent key gives fallback, and a present one must be true or
// false, not 0 or 1.
bool ReadBool(const json& obj, const std::string& key, const std::string& field, bool fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_boolean()) Fail(field, "must be true or false");
    return it->get<bool>();
}

std::u16string Utf16(const std::string& utf8) { return NkFromUtf8(utf8); }

// Each key of obj must be one of known; the first unknown one fails, named as field.key, e.g.
// "pages[2].colour".
void CheckKeys(const json& obj, const std::string& field, std::initializer_list<const char*> known) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool bKnown = false;
        for (const char* k : known) bKnown = bKnown || it.key() == k;
        if (!bKnown) Fail(field + "." + it.key(), "is not a known field");
    }
}

// Accepts a date alone (three fields read) or a date, 'T' or a space, and hh:mm:ss (seven fields
// read). Any count from four to six is refused.
bool ParseIsoLocalTime(const std::string& text, SYSTEMTIME* pst) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep = 'T';
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s);
    // With three fields the time stays at 0:00:00.
    if (n != 3 && n != 7) return false;
    if (n == 7 && sep != 'T' && sep != ' ') return false;
    // February allows 29 here; the leap-year check below refuses the 29th in other years.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 59 ||
        h < 0 || mi < 0 || s < 0)
        return false;
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. The SYSTEMTIME built next leaves
    // the day of week and the milliseconds at 0.
    bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !bLeap) return false;
    *pst = SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                      static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
    return true;
}

// The picture files of a job. A file's header is read at its first reference (its size gives
// the references' defaults and checks, and counts against the budget once); its pixels are
// decoded once, after every page is known, and cut to the smallest rectangle of picture
// pixels that some reference paints inside its page.
class PictureFiles {
public:
    // baseDir is the folder that relative picture names are resolved against.
    explicit PictureFiles(std::filesystem::path baseDir) : m_baseDir(std::move(baseDir)) {}

    // The picture of a reference: its size at once, its pixels after Decode.
    std::shared_ptr<const Picture> Open(const std::string& file, const std::string& field) {
        // weakly_canonical resolves the parts that exist, so "a/../p.png" and "p.png" map to one
        // entry. If it fails, the lexically normalised path is the key.
        std::error_code ec;
        std::filesystem::path path = std::filesystem::weakly_canonical(m_baseDir / file, ec);
        if (ec) path = (m_baseDir / file).lexically_normal();
        // A repeated reference returns the entry's picture without reading the header again or
        // charging the budget again.
        auto [it, bNew] = m_files.try_emplace(path.string());
        File& f = it->second;
        if (!bNew) return f.picture;
        f.path = path;
        f.name = file;
        f.field = field;
        auto picture = std::make_shared<Picture>();
        // Only the header is read here, to learn the size. The reader is freed at once, and Decode
        // opens the file again for the pixels.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            std::string why = image.message[0] ? image.message : "cannot be read";
            png_image_free(&image);
            Fail(field, "'" + file + "': " + why);
        }
        png_image_free(&image);
        // The width limit equals the largest page width, and the height limit the largest page
        // height.
        if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 65535)
            Fail(field, "'" + file + "': picture size must be from 1x1 to 8192x65535");
        picture->width = static_cast<int>(image.width);
        picture->height = static_cast<int>(image.height);
        // Decoding is to 8-bit grey, one byte per pixel, so width times height is the byte cost
        // charged against kPictureBudget. The full picture is counted even if only part of it
        // lands.
        m_llDecoded += static_cast<long long>(picture->width) * picture->height;
        if (m_llDecoded > kPictureBudget)
            Fail(field, "'" + file + "': the job's pictures would need more than " + std::to_string(kPictureBudget) +
                            " bytes decoded (each file counts once, at its full size)");
        f.picture = picture;
        return picture;
    }

    // Notes the picture pixels that a reference paints inside its page of pageWidth x pageHeight.
    void Land(const ImageItem& item, int pageWidth, int pageHeight) {
        // Finds the file whose shared picture is this reference's. Each file owns its own Picture
        // object, so the first match is the only one.
        for (auto& [key, f] : m_files) {
            if (f.picture != item.picture) continue;
            const Picture& p = *f.picture;
            // The destination pixels on the page: offsets 0 .. lastX, 0 .. lastY (x, y lie on it).
            const int lastX = std::min(item.width, pageWidth - item.x) - 1;
            const int lastY = std::min(item.height, pageHeight - item.y) - 1;
            // PictureSample is given each destination offset, the picture's size and the
            // reference's size. Its values at the first and last painted offsets bound the columns
            // and rows this reference reads.
            const int left = PictureSample(0, p.width, item.width), right = PictureSample(lastX, p.width, item.width);
            const int top = PictureSample(0, p.height, item.height), bottom = PictureSample(lastY, p.height, item.height);
            // rcLanded is half-open (right and bottom exclusive), hence the + 1. Later references
            // widen it to the bounding box of every landed part.
            if (!f.bLands) {
                f.rcLanded = RECTL{left, top, right + 1, bottom + 1};
                f.bLands = true;
            } else {
                f.rcLanded = RECTL{std::min<LONG>(f.rcLanded.left, left), std::min<LONG>(f.rcLanded.top, top),
                                   std::max<LONG>(f.rcLanded.right, right + 1),
                                   std::max<LONG>(f.rcLanded.bottom, bottom + 1)};
            }
            return;
        }
    }

    // Decodes every file once as 8-bit grey (colour and transparency composed onto white) and
    // keeps the part that lands.
    void Decode() {
        // A file that no Land call reached is skipped, and its Picture keeps no pixels.
        for (auto& [key, f] : m_files) {
            if (!f.bLands) continue;
            // The Picture is held as const by every page item that shares it. Filling it in place
            // here gives all of them the decoded pixels at once.
            Picture& p = *std::const_pointer_cast<Picture>(f.picture);
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            std::unique_ptr<uint8_t[]> whole;  // not cleared first: the decoder writes every byte
            // The file is opened a second time. Its size must still match the header read in Open,
            // because rcLanded and the buffer size were derived from that size.
            bool bOk = png_image_begin_read_from_file(&image, f.path.c_str());
            if (bOk && (image.width != static_cast<png_uint_32>(p.width) ||
                        image.height != static_cast<png_uint_32>(p.height))) {
                png_image_free(&image);
                Fail(f.field, "'" + f.name + "': the file changed while the job was read");
            }
            if (bOk) {
                // With a grey format and a background colour, libpng composes transparency and
                // colour onto white. A row stride of 0 packs the rows at exactly width bytes.
                image.format = PNG_FORMAT_GRAY;
                whole.reset(new uint8_t[static_cast<size_t>(p.width) * p.height]);
                png_color white{255, 255, 255};
                bOk = png_image_finish_read(&image, &white, whole.get(), 0, nullptr);
            }
            if (!bOk) {
                std::string why = image.message[0] ? image.message : "cannot be decoded";
                png_image_free(&image);
                Fail(f.field, "'" + f.name + "': " + why);
            }
            // Only the landed rectangle is kept, copied row by row at a stride of keptWidth.
            // Example: a 100x50 picture landed at {10,5,60,25} keeps 50x20 = 1000 bytes, and kept
            // row y comes from offset (5 + y) * 100 + 10 of the whole image.
            p.keptLeft = f.rcLanded.left;
            p.keptTop = f.rcLanded.top;
            p.keptWidth = f.rcLanded.right - f.rcLanded.left;
            p.keptHeight = f.rcLanded.bottom - f.rcLanded.top;
            p.gray.resize(static_cast<size_t>(p.keptWidth) * p.keptHeight);
            for (int y = 0; y < p.keptHeight; ++y)
                std::copy_n(whole.get() + static_cast<size_t>(p.keptTop + y) * p.width + p.keptLeft, p.keptWidth,
                            p.gray.data() + static_cast<size_t>(y) * p.keptWidth);
        }
    }

private:
    // path is used to open the file again in Decode. name and field, from the first reference,
    // label Decode's errors.
    struct File {
        std::filesystem::path path;
        std::string name;   // as the job names it
        std::string field;  // its first reference
        std::shared_ptr<const Picture> picture;
        bool bLands = false;
        RECTL rcLanded{};
    };
    std::filesystem::path m_baseDir;
    // Keyed by the resolved path string, so different spellings of one file share an entry.
    std::map<std::string, File> m_files;  // by full path
    // Running total of width times height over every distinct file opened so far.
    long long m_llDecoded = 0;
};

// width and height are read first because the ranges of bandHeight and of each item's x and y
// depend on them.
PageSpec ParsePage(const json& jp, const std::string& field, PictureFiles& pictures) {
    if (!jp.is_object()) Fail(field, "must be an object");
    CheckKeys(jp, field, {"width", "height", "bitsPerPixel", "bandHeight", "images", "rects", "text"});
    PageSpec page;
    page.width = ReadInt(jp, "width", field + ".width", 1, 8192, 0, true);
    page.height = ReadInt(jp, "height", field + ".height", 1, 65535, 0, true);
    // Example: 8192 x 8193 = 67117056 pixels exceeds the cap of 67108864, although each side is
    // within its own range.
    if (static_cast<long long>(page.width) * page.height > 64ll * 1024 * 1024)
        Fail(field, "width x height must not exceed 67108864 pixels");
    // Read with a range of 1 to 8 and a default of 1, then narrowed to exactly 1 or 8.
    page.bitsPerPixel = ReadInt(jp, "bitsPerPixel", field + ".bitsPerPixel", 1, 8, 1);
    if (page.bitsPerPixel != 1 && page.bitsPerPixel != 8) Fail(field + ".bitsPerPixel", "must be 1 or 8");
    // bandHeight ranges from 1 to the page height and defaults to the smaller of the height and
    // 256: a 100-row page gets 100, a 1000-row page 256.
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
            // The picture is opened before width and height are read, because its size is their
            // default.
            image.picture = pictures.Open(file, f + ".file");
            // x and y must lie on the page, but width and height are not bounded by it; Land clips
            // what runs past the edge.
            image.x = ReadInt(ji, "x", f + ".x", 0, page.width - 1, 0);
            image.y = ReadInt(ji, "y", f + ".y", 0, page.height - 1, 0);
            image.call = ReadString(ji, "call", f + ".call", "StretchBlt");
            if (image.call != "BitBlt" && image.call != "StretchBlt" && image.call != "StretchBltROP")
                Fail(f + ".call", "must be \"BitBlt\", \"StretchBlt\" or \"StretchBltROP\"");
            image.width = ReadInt(ji, "width", f + ".width", 1, 8192, image.picture->width);
            image.height = ReadInt(ji, "height", f + ".height", 1, 65535, image.picture->height);
            // A defaulted width and height always satisfy this check; only an explicit size that
            // differs from the picture's fails.
            if (image.call == "BitBlt" && (image.width != image.picture->width || image.height != image.picture->height))
                Fail(f, "a BitBlt transfers the picture at its own size; use StretchBlt to scale it");
            // Land runs after every field is final, so the landed rectangle uses this reference's
            // actual placement and size.
            pictures.Land(image, page.width, page.height);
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
            // Every field of a rect is required. A rect may run past the page, since width and
            // height do not depend on x or y.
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
            // A required key that is present but empty also fails here, through the length check.
            t.font = ReadString(jt, "font", f + ".font", "", true);
            if (t.font.empty() || t.font.size() > 255) Fail(f + ".font", "must be a family name of 1 to 255 bytes");
            t.device = ReadBool(jt, "device", f + ".device", false);
            // Text positions are bounded by 65535, not by the page size as image and rect
            // positions are.
            t.x = ReadInt(jt, "x", f + ".x", 0, 65535, 0, true);
            t.y = ReadInt(jt, "y", f + ".y", 0, 65535, 0, true);
            t.height = ReadInt(jt, "height", f + ".height", 1, 4096, 0, true);
            t.weight = ReadInt(jt, "weight", f + ".weight", 0, 1000, 400);
            t.italic = ReadBool(jt, "italic", f + ".italic", false);
            t.underline = ReadBool(jt, "underline", f + ".underline", false);
            t.strikeOut = ReadBool(jt, "strikeOut", f + ".strikeOut", false);
            t.charSet = ReadInt(jt, "charSet", f + ".charSet", 0, 255, 0);
            std::string text = ReadString(jt, "text", f + ".text", "", true);
            // The limit is in UTF-8 bytes, checked before the conversion to UTF-16.
            if (text.size() > 32768) Fail(f + ".text", "must not be longer than 32768 bytes");
            t.text = Utf16(text);
            page.text.push_back(std::move(t));
        }
    }
    return page;
}

// An absent key gives an empty map. Errors name the entry as key.name, e.g. "configFile.Port".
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

// A feature selection: one of the option keywords, exactly, or a friendly name for one in any case.
struct OptionName {
    const char* pszName;
    const char* pszKeyword;
};

// The keyword must match exactly, while the friendly name matches case-insensitively. With
// {"landscape", "LANDSCAPE_CC270"}, "Landscape" and "LANDSCAPE_CC270" pass but "landscape_cc270"
// fails. Fail does not return, so nothing follows the loop.
std::string ReadFeatureOption(const json& j, const char* key, const char* fallback,
                              std::initializer_list<OptionName> names) {
    std::string value = ReadString(j, key, key, fallback);
    std::string lower = value;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const OptionName& n : names)
        if (value == n.pszKeyword || lower == n.pszName) return n.pszKeyword;
    // names_ and keywords build the "or" lists for the error message, e.g. "\"portrait\" or
    // \"landscape\"".
    std::string names_, keywords;
    for (const OptionName& n : names) {
        names_ += std::string(names_.empty() ? "" : " or ") + "\"" + n.pszName + "\"";
        keywords += std::string(keywords.empty() ? "" : " or ") + "\"" + n.pszKeyword + "\"";
    }
    Fail(key, "must be " + names_ + " (any case), or the option keyword " + keywords);
}

// The settings bytes by name, one name per index; docs/job-file.md lists the same table.
struct SettingName {
    const char* pszName;
    DWORD dwIndex;
};
// A name resolves to its dwIndex, not to its position in this table.
const SettingName kSettingNames[] = {
    {"endLineFeeds", SETTING_DOCEND_LINEFEEDS},
    {"endDrawerPin2", SETTING_DOCEND_DRAWER1},
    {"endDrawerPin2Time", SETTING_DOCEND_DRAWER1_TIME},
    {"endDrawerPin5", SETTING_DOCEND_DRAWER2},
    {"endDrawerPin5Time", SETTING_DOCEND_DRAWER2_TIME},
    {"unused5", SETTING_UNUSED_5},
    {"startDrawerPin2", SETTING_DOCSTART_DRAWER1},
    {"startDrawerPin2Time", SETTING_DOCSTART_DRAWER1_TIME},
    {"startDrawerPin5", SETTING_DOCSTART_DRAWER2},
    {"startDrawerPin5Time", SETTING_DOCSTART_DRAWER2_TIME},
    {"startBeeper", SETTING_DOCSTART_BEEPER},
    {"startBeeperTime", SETTING_DOCSTART_BEEPER_TIME},
    {"endBeeper", SETTING_DOCEND_BEEPER},
    {"endBeeperTime", SETTING_DOCEND_BEEPER_TIME},
    {"unused14", SETTING_UNUSED_14},
    {"startImage", SETTING_DOCSTART_IMAGE},
    {"pageStartImage", SETTING_PAGESTART_IMAGE},
    {"pageEndImage", SETTING_PAGEEND_IMAGE},
    {"endImage", SETTING_DOCEND_IMAGE},
    {"defaultCopies", SETTING_COPIES},
    {"imageGraphicsForm", SETTING_IMAGE_GRAPHICS_FORM},
    {"rotation", SETTING_ROTATION},
    {"unused22", SETTING_UNUSED_22},
    {"cropTop", SETTING_CROP_TOP},
    {"cropTopRows", SETTING_CROP_TOP_ROWS},
    {"cropBottom", SETTING_CROP_BOTTOM},
    {"cropBottomRows", SETTING_CROP_BOTTOM_ROWS},
    {"textKeyFunction", SETTING_TEXT_KEYS},
    {"unused28", SETTING_UNUSED_28},
    {"preview", SETTING_PREVIEW},
    {"keepJournal", SETTING_KEEP_JOURNAL},
    {"notReceipt", SETTING_NOT_RECEIPT},
    {"unused32", SETTING_UNUSED_32},
    {"multiTone", SETTING_MULTI_TONE},
    {"halftone", SETTING_HALFTONE},
    {"density", SETTING_DENSITY},
    {"compression", SETTING_COMPRESSION},
    {"tearFeed", SETTING_TEAR_FEED},
    {"reduction", SETTING_REDUCTION},
    {"reduceCodes", SETTING_REDUCE_CODES},
    {"reductionStep", SETTING_REDUCTION_STEP},
    {"reductionPercent", SETTING_REDUCTION_PERCENT},
    {"landscape", SETTING_LANDSCAPE_CC270},
    {"endFormFeeds", SETTING_DOCEND_FORMFEEDS},
    {"startBuzzer", SETTING_DOCSTART_BUZZER},
    {"endBuzzer", SETTING_DOCEND_BUZZER},
    {"diagnosticLog", SETTING_DIAGNOSTIC_LOG},
};
// This checks the count of names only; it does not prove that the indexes are distinct.
static_assert(sizeof kSettingNames / sizeof kSettingNames[0] == MISC_SIZE, "one name per settings byte");

// A settings key: the index "0" .. "46" or its name; -1 for neither.
int SettingIndex(const std::string& key) {
    // Names are tried first, and digits only when no name matches.
    for (const SettingName& n : kSettingNames)
        if (key == n.pszName) return static_cast<int>(n.dwIndex);
    // One or two digits, without a leading zero ("00", "07" are malformed like any other key).
    if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] == '0') ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    // stoi cannot throw here: key is one or two decimal digits.
    int index = std::stoi(key);
    // An index at or above MISC_SIZE gives -1, like any other unknown key.
    return index < static_cast<int>(MISC_SIZE) ? index : -1;
}

// A comma-separated list of every name, in table order, for the unknown-key error in ParseInto.
std::string SettingNameList() {
    std::string list;
    for (const SettingName& n : kSettingNames) list += std::string(list.empty() ? "" : ", ") + n.pszName;
    return list;
}

// The longest path below the Windows folder: "C:\\Windows\\" (11 characters) and the path must
// fit a Windows path of MAX_PATH (260) characters with its terminator.
constexpr size_t kFilePathChars = 260 - 1 - 11;
// The longest name of one folder or file, in bytes (what the host's disk stores).
constexpr size_t kFileNameBytes = 255;

// A files key longer than a path or a name can be is refused, named by its beginning.
void CheckFilePathLength(const std::string& rel) {
    // At most the first 40 bytes are shown. Continuation bytes (10xxxxxx) are stepped back over,
    // so the cut falls before a multi-byte UTF-8 character rather than inside it.
    size_t cbShown = std::min<size_t>(rel.size(), 40);
    while (cbShown < rel.size() && (static_cast<unsigned char>(rel[cbShown]) & 0xC0) == 0x80) --cbShown;
    const std::string field = "files." + rel.substr(0, cbShown) + (cbShown < rel.size() ? "..." : "");
    // The length is counted in UTF-16 units, as a Windows path is, so a three-byte UTF-8 character
    // counts as one.
    if (Utf16(rel).size() > kFilePathChars)
        Fail(field, "is a path of " + std::to_string(Utf16(rel).size()) + " characters; a path below the Windows "
                    "folder has at most " + std::to_string(kFilePathChars));
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find_first_of("\\/", start);
        if (end == std::string::npos) end = rel.size();
        if (end - start > kFileNameBytes)
            Fail(field, "has a name of " + std::to_string(end - start) + " bytes; a folder or file name has at most " +
                            std::to_string(kFileNameBytes));
        start = end + 1;
    }
}

// Unknown top-level keys fail before any value is read. Each key has a default except "pages",
// which is required.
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
    // job.clock is assigned only when the key is present; otherwise it keeps the value of the
    // freshly reset JobSpec.
    if (j.contains("clock")) {
        SYSTEMTIME st;
        if (!ParseIsoLocalTime(ReadString(j, "clock", "clock", ""), &st))
            Fail("clock", "must be a local time like \"2024-03-14T15:30:12\"");
        job.clock = st;
    }
    // Only these code pages pass; any other value, even within 1 to 65535, fails.
    static const int kCodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 437, 850, 852,
                                     866, 874, 932, 936, 949, 950};
    // The range check comes first, then membership. Fail does not return, so the lambda needs no
    // trailing return.
    auto readCodePage = [&](const char* key, int fallback) {
        int cp = ReadInt(j, key, key, 1, 65535, fallback);
        for (int known : kCodePages)
            if (cp == known) return cp;
        Fail(key, "must be a Windows code page such as 1252, 437, 932, 936, 949 or 950");
    };
    job.ansiCodePage = static_cast<UINT>(readCodePage("ansiCodePage", 1252));
    job.oemCodePage = static_cast<UINT>(readCodePage("oemCodePage", 437));
    // Either feature may be given by keyword or by friendly name, and is stored as its keyword:
    // "Landscape" becomes "LANDSCAPE_CC270".
    job.orientation = ReadFeatureOption(j, "orientation", "PORTRAIT",
                                        {{"portrait", "PORTRAIT"}, {"landscape", "LANDSCAPE_CC270"}});
    job.inputBin = ReadFeatureOption(j, "inputBin", "Option1", {{"receipt", "Option1"}, {"ticket", "Option2"}});
    job.copies = ReadInt(j, "copies", "copies", 1, 9999, 1);
    job.journalFolder = ReadBool(j, "journalFolder", "journalFolder", true);

    // Value names become UTF-16 keys. A value that is not a string fails with the same message as
    // malformed hex.
    if (auto it = j.find("printerData"); it != j.end()) {
        if (!it->is_object()) Fail("printerData", "must be an object of value names to hex byte strings");
        for (auto e = it->begin(); e != it->end(); ++e) {
            std::vector<uint8_t> bytes;
            if (!e->is_string() || !ParseHexBytes(e->get<std::string>(), &bytes))
                Fail("printerData." + e.key(), "must be a hex byte string such as \"1B 40 0A\"");
            job.printerData[Utf16(e.key())] = std::move(bytes);
        }
    }
    // A key may be a name or an index. Duplicates are caught by index, so "rotation" and its
    // number in one object fail as a second setting of the same byte.
    if (auto it = j.find("settings"); it != j.end()) {
        if (!it->is_object()) Fail("settings", "must be an object of settings indexes or names to byte values");
        for (auto e = it->begin(); e != it->end(); ++e) {
            const std::string field = "settings." + e.key();
            int index = SettingIndex(e.key());
            if (index < 0) Fail(field, "is not a settings index from 0 to 46 nor one of the names " + SettingNameList());
            if (job.settings.count(index)) Fail(field, "sets byte " + std::to_string(index) + " a second time");
            job.settings[index] = ReadIntValue(*e, field, 0, 255);
        }
    }
    if (auto it = j.find("textKeys"); it != j.end()) {
        // At most 255 rows, each exactly four strings, stored in UTF-16 in the given order.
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
    // The length is checked first, so an over-long key is named by its beginning. The name then
    // must not be empty, absolute or drive-qualified, nor contain "..", even inside a name such as
    // "a..b". Joined to C:\Windows\, it must also be accepted by nk::sim::ParseWindowsPath.
    if (auto it = j.find("files"); it != j.end()) {
        if (!it->is_object()) Fail("files", "must be an object of relative paths to hex byte strings");
        for (auto e = it->begin(); e != it->end(); ++e) {
            const std::string& rel = e.key();
            CheckFilePathLength(rel);
            // The name must map into the machine's Windows folder as the plug-in's file calls map it.
            if (rel.empty() || rel.find("..") != std::string::npos || rel.find(':') != std::string::npos ||
                rel[0] == '\\' || rel[0] == '/' ||
                !nk::sim::ParseWindowsPath(u"C:\\Windows\\" + NkFromUtf8(rel), u"C:\\"))
                Fail("files." + rel, "must be a path relative to the Windows folder, without \"..\"");
            std::vector<uint8_t> bytes;
            if (!e->is_string() || !ParseHexBytes(e->get<std::string>(), &bytes))
                Fail("files." + rel, "must be a hex byte string");
            job.files[rel] = std::move(bytes);
        }
    }
    // One PictureFiles serves every page, so a file shared across pages is read and charged once.
    // Decode runs only after the last page, so its kept rectangle covers every reference.
    auto it = j.find("pages");
    if (it == j.end()) Fail("pages", "is missing");
    if (!it->is_array() || it->size() > 1000) Fail("pages", "must be an array of at most 1000 pages");
    PictureFiles pictures(baseDir);
    for (size_t i = 0; i < it->size(); ++i)
        job.pages.push_back(ParsePage((*it)[i], "pages[" + std::to_string(i) + "]", pictures));
    pictures.Decode();
}

// The deepest nesting of objects and arrays the format has: the job, "pages", a page, its
// "text", "images" or "rects", and one item of those.
constexpr int kMaxNesting = 5;

// The first value nested deeper than kMaxNesting, by its field name; the walk itself goes no
// deeper than that, so a file nested thousands of levels deep cannot exhaust the stack.
bool FindTooDeep(const json& value, int depth, const std::string& field, std::string* pField) {
    // Scalars never count toward the depth. Depth 1 is the job object, so a structure at depth 6
    // fails. Example: job, "pages", a page, "images", an item, then an array inside the item is
    // depth 6 and is reported as e.g. "pages[0].images[1].x".
    if (!value.is_structured()) return false;
    if (depth > kMaxNesting) {
        *pField = field;
        return true;
    }
    // Children of the job object are named by their bare key, without a "(job)." prefix. The
    // recursion stops one level past kMaxNesting, however deep the document is.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            if (FindTooDeep(*it, depth + 1, depth == 1 ? it.key() : field + "." + it.key(), pField)) return true;
    } else {
        for (size_t i = 0; i < value.size(); ++i)
            if (FindTooDeep(value[i], depth + 1, field + "[" + std::to_string(i) + "]", pField)) return true;
    }
    return false;
}

// "line L, column C: reason" for a parse error at the 1-based byte position nByte.
std::string ParseErrorPlace(const std::string& text, size_t nByte, const std::string& what) {
    const size_t nBefore = std::min(nByte > 0 ? nByte - 1 : 0, text.size());
    const size_t nLine = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + nBefore, '\n'));
    const size_t nLineStart = text.rfind('\n', nBefore == 0 ? std::string::npos : nBefore - 1);
    const size_t nColumn = nBefore - (nLineStart == std::string::npos || nBefore == 0 ? 0 : nLineStart + 1) + 1;
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1, column 2: why".
    size_t at = what.find("column ");
    at = at == std::string::npos ? std::string::npos : what.find(": ", at);
    std::string reason = at == std::string::npos ? what : what.substr(at + 2);
    return "line " + std::to_string(nLine) + ", column " + std::to_string(nColumn) + ": " + reason;
}

}  // namespace

// Reads pairs of hex digits in either case. Space, tab, comma, CR and LF may separate bytes but
// not split one, so "1B40" is two bytes and "1 B" fails. Empty text yields no bytes and true. On
// false, *pBytes keeps the bytes read before the failure.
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
    // An odd digit left at the end fails.
    return nHigh < 0;
}

// The exported form of SettingIndex: a name or index from 0 to MISC_SIZE - 1, or -1 for neither.
int SettingIndexOf(const std::string& nameOrIndex) { return SettingIndex(nameOrIndex); }

// Runs in three stages: JSON syntax, then the nesting limit, then the fields. *pError is written
// only on failure. On a field error, *pJob keeps whatever was filled before it.
bool ParseJob(const std::string& text, const std::filesystem::path& baseDir, JobSpec* pJob, std::string* pError) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        *pError = "(job): not valid JSON: " + ParseErrorPlace(text, e.byte, e.what());
        return false;
    } catch (const json::exception& e) {  // a number beyond what the reader holds
        *pError = std::string("(job): not valid JSON: ") + e.what();
        return false;
    }
    std::string tooDeep;
    // Runs before ParseInto, whose readers never descend past the depth this check allows.
    if (FindTooDeep(j, 1, "(job)", &tooDeep)) {
        *pError = tooDeep + ": is nested deeper than a job file needs (" + std::to_string(kMaxNesting) +
                  " levels of objects and arrays)";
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

// Read in binary mode, so CR LF pairs stay as they are and parse error positions count the file's
// actual bytes. Picture names resolve against the job file's folder.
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
