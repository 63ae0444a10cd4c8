// The programs' resource scripts and LoadStringW (see nk/resources.h and nk/winuser.h).
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "nkplatform.h"
#include "nk/resources.h"

namespace {

// The parsed string table of one program, mapping resource ID to text. A later entry with the same
// ID replaces an earlier one.
struct Script {
    std::map<UINT, std::u16string> strings;
};

// Guards both Scripts() and SelectedName().
std::mutex g_mutex;
std::map<std::string, Script>& Scripts() {
    // Allocated once and never freed, so the map stays usable from calls made during static
    // destruction.
    static auto* p = new std::map<std::string, Script>();
    return *p;
}
// Names the program whose strings LoadStringW serves. It is the first registered program until
// SelectProgram picks another.
std::string& SelectedName() {
    static auto* p = new std::string();
    return *p;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    size_t b = s.find_last_not_of(" \t\r\n");
    // A line of only blanks gives an empty string.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Reads a quoted resource-compiler string starting at s[pos] == '"'.
std::u16string ReadQuoted(const std::string& s, size_t pos) {
    std::string out;
    // A doubled quote gives one quote. A backslash takes the next character, mapping n, r and t
    // and keeping any other as is. A lone quote ends the string, and a string never closed reads
    // to the end of the line. For example, "a""b\tc" yields a, a quote, b, a tab and c.
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
                out += '"';
                ++i;
                continue;
            }
            break;
        }
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            continue;
        }
        out += c;
    }
    return NkFromUtf8(out);
}

Script Parse(const std::string& text) {
    Script script;
    std::map<std::string, UINT> defines;
    std::istringstream in(text);
    std::string line;
    bool bInTable = false, bTableOpen = false;
    // A token is first looked up among earlier #defines, then read with strtoul base 0, which
    // accepts decimal, 0x hex and leading-0 octal. bOk is false for an empty token or for trailing
    // characters.
    auto number = [&](const std::string& token, bool& bOk) -> UINT {
        bOk = true;
        if (auto it = defines.find(token); it != defines.end()) return it->second;
        char* pEnd = nullptr;
        unsigned long n = std::strtoul(token.c_str(), &pEnd, 0);
        bOk = !token.empty() && pEnd && *pEnd == 0;
        return static_cast<UINT>(n);
    };
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        // A #define is recorded only when its value is a number or an earlier define. It is
        // honoured anywhere in the text, tables included, but only for lines after it.
        if (t.rfind("#define", 0) == 0) {
            std::istringstream def(t.substr(7));
            std::string name, value;
            def >> name >> value;
            bool bOk = false;
            UINT n = number(value, bOk);
            if (bOk) defines[name] = n;
            continue;
        }
        // A STRINGTABLE line, with or without trailing options, starts a table. Entries count only
        // after its BEGIN or {.
        if (t == "STRINGTABLE" || t.rfind("STRINGTABLE ", 0) == 0) {
            bInTable = true;
            bTableOpen = false;
            continue;
        }
        if (!bInTable) continue;
        if (t == "BEGIN" || t == "{") {
            bTableOpen = true;
            continue;
        }
        if (t == "END" || t == "}") {
            bInTable = bTableOpen = false;
            continue;
        }
        size_t quote = t.find('"');
        // An entry is a line with a quote inside an open table. The ID is everything before the
        // first quote, with one trailing comma removed. For example, IDS_X, "Text" is stored under
        // the defined value of IDS_X.
        if (!bTableOpen || quote == std::string::npos) continue;
        std::string id = Trim(t.substr(0, quote));
        if (!id.empty() && id.back() == ',') id = Trim(id.substr(0, id.size() - 1));
        bool bOk = false;
        UINT n = number(id, bOk);
        // A line whose ID cannot be read is skipped silently.
        if (bOk) script.strings[n] = ReadQuoted(t, quote);
    }
    return script;
}

}  // namespace

namespace nk::res {

void RegisterScript(const std::string& program, const std::string& script) {
    // Parsing happens outside the lock. Registering the same program again replaces all of its
    // strings.
    Script parsed = Parse(script);
    std::lock_guard lock(g_mutex);
    Scripts()[program] = std::move(parsed);
    if (SelectedName().empty()) SelectedName() = program;
}

bool SelectProgram(const std::string& program) {
    std::lock_guard lock(g_mutex);
    if (!Scripts().count(program)) return false;
    SelectedName() = program;
    return true;
}

}  // namespace nk::res

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    // Only a null instance or the main module's handle is accepted.
    if (!lpBuffer || cchBufferMax <= 0 || (hInstance && hInstance != GetModuleHandleW(nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The buffer is emptied first, so a missing string leaves it empty.
    lpBuffer[0] = 0;
    std::lock_guard lock(g_mutex);
    auto script = Scripts().find(SelectedName());
    if (script == Scripts().end() || !script->second.strings.count(uID)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // The copy is bounded by cchBufferMax characters, and the result is the length measured in the
    // buffer afterwards.
    NkWcsCopy(lpBuffer, static_cast<size_t>(cchBufferMax), script->second.strings[uID].c_str());
    return static_cast<int>(NkWcsLen(lpBuffer));
}
