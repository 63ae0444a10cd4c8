// Dialog templates read from a resource script (see dialogtemplate.h).
#include "dialogtemplate.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "common/setuplog.h"

namespace {

// The Windows names the resource compiler takes from the headers a script includes.
const std::map<std::string, long>& WindowsNames() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid for the whole run, including during static destruction.
    static const auto* p = new std::map<std::string, long>{
        {"IDOK", 1}, {"IDCANCEL", 2}, {"IDC_STATIC", -1},
        {"WS_POPUP", static_cast<long>(0x80000000UL)}, {"WS_CHILD", 0x40000000L}, {"WS_VISIBLE", 0x10000000L},
        {"WS_DISABLED", 0x08000000L}, {"WS_CAPTION", 0x00C00000L}, {"WS_BORDER", 0x00800000L},
        {"WS_VSCROLL", 0x00200000L}, {"WS_HSCROLL", 0x00100000L}, {"WS_SYSMENU", 0x00080000L},
        {"WS_GROUP", 0x00020000L}, {"WS_TABSTOP", 0x00010000L},
        {"DS_SETFONT", 0x40L}, {"DS_MODALFRAME", 0x80L}, {"DS_CENTER", 0x800L},
        {"SS_LEFT", 0x0L}, {"SS_CENTER", 0x1L}, {"SS_RIGHT", 0x2L}, {"SS_BLACKFRAME", 0x7L},
        {"BS_PUSHBUTTON", 0x0L}, {"BS_DEFPUSHBUTTON", 0x1L}, {"BS_CHECKBOX", 0x2L}, {"BS_AUTOCHECKBOX", 0x3L},
        {"BS_RADIOBUTTON", 0x4L}, {"BS_GROUPBOX", 0x7L}, {"BS_AUTORADIOBUTTON", 0x9L},
        {"ES_LEFT", 0x0L}, {"ES_CENTER", 0x1L}, {"ES_RIGHT", 0x2L}, {"ES_AUTOHSCROLL", 0x80L},
        {"ES_READONLY", 0x800L}, {"ES_NUMBER", 0x2000L}, {"SS_ETCHEDFRAME", 0x12L},
        {"LBS_NOTIFY", 0x1L}, {"LBS_SORT", 0x2L}, {"LBS_OWNERDRAWFIXED", 0x10L}, {"LBS_HASSTRINGS", 0x40L},
        {"LBS_NOINTEGRALHEIGHT", 0x100L},
    };
    return *p;
}

// Word covers names, numbers, keywords and braces; String holds a quoted text; Comma separates
// fields and Bar separates style terms.
enum class TokenKind { Word, String, Comma, Bar };
struct Token {
    TokenKind kind;
    std::string text;  // a word, or a string's value with the escapes resolved
};

// Splits one line into tokens; false for an unterminated string. "//" outside a string ends it.
bool SplitTokens(const std::string& line, std::vector<Token>& tokens) {
    // The vector is reused across lines, so it is emptied first; on a false return it may still
    // hold the tokens read before the bad string.
    tokens.clear();
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else if (c == ',' || c == '|') {
            tokens.push_back({c == ',' ? TokenKind::Comma : TokenKind::Bar, std::string(1, c)});
            ++i;
        } else if (c == '"') {
            std::string text;
            bool bClosed = false;
            for (++i; i < line.size(); ++i) {
                if (line[i] == '"') {
                    // Inside a string a doubled quote stands for one quote, as in resource
                    // scripts: "say ""hi""" gives say "hi".
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        text += '"';
                        ++i;
                        continue;
                    }
                    bClosed = true;
                    ++i;
                    break;
                }
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char e = line[++i];
                    text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                    continue;
                }
                text += line[i];
            }
            // An open quote at the end of the line fails the whole line, not just the string.
            if (!bClosed) return false;
            tokens.push_back({TokenKind::String, text});
        } else {
            // A word runs to the next blank, comma, bar, quote or carriage return, so
            // "WS_CHILD|WS_VISIBLE" splits into two words around a Bar.
            std::string word;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != '|' &&
                   line[i] != '"' && line[i] != '\r')
                word += line[i++];
            tokens.push_back({TokenKind::Word, word});
        }
    }
    return true;
}

// Keeps the numeric #define values of the script and resolves words against them and the Windows
// names.
class CScriptNames {
public:
    // Only reached for lines starting with "#define"; substr(7) drops those seven characters. For
    // "#define IDD_PORT (101)" the name is IDD_PORT and the value 101 once the brackets are
    // stripped. A value that is not a number is dropped, and a later #define of the same name
    // replaces the earlier one.
    void Define(const std::string& line) {
        std::istringstream def(line.substr(7));
        std::string name, value;
        def >> name >> value;
        if (value.size() > 2 && value.front() == '(' && value.back() == ')') value = value.substr(1, value.size() - 2);
        if (const auto n = Number(value)) m_defines[name] = *n;
    }
    std::optional<long> Resolve(const std::string& word) const {
        // Lookup order is literal number, script #define, then Windows names, so a script define
        // shadows a Windows name of the same spelling.
        if (const auto n = Number(word)) return n;
        if (auto it = m_defines.find(word); it != m_defines.end()) return it->second;
        if (auto it = WindowsNames().find(word); it != WindowsNames().end()) return it->second;
        return std::nullopt;
    }

private:
    // Only words starting with a digit or sign are tried, so names are not parsed as numbers.
    // strtoll with base 0 reads 0x as hex, a leading 0 as octal and otherwise decimal, and the
    // whole word must be consumed.
    static std::optional<long> Number(const std::string& word) {
        if (word.empty() || !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+'))
            return std::nullopt;
        char* pEnd = nullptr;
        const long long n = std::strtoll(word.c_str(), &pEnd, 0);
        // Accepts anything that fits 32 bits signed or unsigned and folds it to a signed 32-bit
        // value: 0xFFFFFFFF gives -1, 0x80000000 gives -2147483648, and 101 stays 101.
        if (!pEnd || *pEnd != 0 || n < -0x80000000LL || n > 0xFFFFFFFFLL) return std::nullopt;
        return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(n)));
    }
    std::map<std::string, long> m_defines;
};

// The fields of a statement after its keyword, split at the commas.
std::vector<std::vector<Token>> SplitFields(const std::vector<Token>& tokens) {
    // Starts with one empty field so tokens before the first comma have a place; token 0, the
    // keyword, is skipped. For PUSHBUTTON "OK", IDOK, 10, 20, 50, 14 the fields are "OK", IDOK,
    // 10, 20, 50, 14. Two commas in a row leave an empty field, which ValueOf and TextOf reject.
    std::vector<std::vector<Token>> fields(1);
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::Comma)
            fields.emplace_back();
        else
            fields.back().push_back(tokens[i]);
    }
    // A lone keyword yields no fields rather than one empty field, so the callers' field-count
    // checks fail.
    if (tokens.size() == 1) fields.clear();
    return fields;
}

// A text field must be exactly one quoted string; it is converted from UTF-8 to the platform's
// wide string.
std::optional<NkWString> TextOf(const std::vector<Token>& field) {
    if (field.size() != 1 || field[0].kind != TokenKind::String) return std::nullopt;
    return NkFromUtf8(field[0].text);
}

// A number or name, or names joined with '|' (each may be "NOT name"), applied to dwBase.
std::optional<long> ValueOf(const std::vector<Token>& field, const CScriptNames& names, DWORD dwBase = 0) {
    if (field.empty()) return std::nullopt;
    DWORD dw = dwBase;
    // The field must alternate term, bar, term and so on; bExpectTerm tracks which is due, and
    // bNot marks a pending NOT, which applies to the next name only.
    bool bExpectTerm = true, bNot = false;
    for (const Token& t : field) {
        if (bExpectTerm && t.kind == TokenKind::Word && t.text == "NOT" && !bNot) {
            bNot = true;
        } else if (bExpectTerm && t.kind == TokenKind::Word) {
            const auto n = names.Resolve(t.text);
            if (!n) return std::nullopt;
            // Example: with dwBase WS_CHILD|WS_VISIBLE|WS_TABSTOP, the field "NOT WS_TABSTOP |
            // WS_DISABLED" clears 0x00010000 and sets 0x08000000.
            dw = bNot ? dw & ~static_cast<DWORD>(*n) : dw | static_cast<DWORD>(*n);
            bExpectTerm = bNot = false;
        } else if (!bExpectTerm && t.kind == TokenKind::Bar) {
            bExpectTerm = true;
        } else {
            return std::nullopt;
        }
    }
    // A trailing bar or a lone NOT leaves a term still expected, so the field is rejected.
    if (bExpectTerm) return std::nullopt;
    // A single plain number (an id) keeps its sign.
    if (field.size() == 1 && dwBase == 0) return names.Resolve(field[0].text);
    return static_cast<long>(dw);
}

bool ReadPlace(const std::vector<std::vector<Token>>& fields, size_t nFirst, const CScriptNames& names,
               DialogPlace& place) {
    // Reads x, y, cx and cy from four fields starting at nFirst; fields after them are not looked
    // at. On failure, place may already be partly written.
    if (fields.size() < nFirst + 4) return false;
    int* const parts[4] = {&place.x, &place.y, &place.cx, &place.cy};
    for (size_t i = 0; i < 4; ++i) {
        const auto n = ValueOf(fields[nFirst + i], names);
        if (!n) return false;
        *parts[i] = static_cast<int>(*n);
    }
    return true;
}

// One statement's fixed class name, its default style bits, and whether a quoted text precedes the
// id.
struct ShortForm {
    const char* pszClass;
    DWORD dwDefaultStyle;
    bool bHasText;
};

// The statements with a fixed class: class, default style, whether a text comes first.
const std::map<std::string, ShortForm>& ShortForms() {
    // 0x00800000 is WS_BORDER, and the low values are the SS_, ES_, BS_ and LBS_ types of the
    // Windows names table above.
    static const auto* p = new std::map<std::string, ShortForm>{
        {"LTEXT", {"Static", 0x0 | kStyleGroup, true}},
        {"CTEXT", {"Static", 0x1 | kStyleGroup, true}},
        {"RTEXT", {"Static", 0x2 | kStyleGroup, true}},
        {"EDITTEXT", {"Edit", 0x0 | 0x00800000 | kStyleTabStop, false}},
        {"PUSHBUTTON", {"Button", 0x0 | kStyleTabStop, true}},
        {"DEFPUSHBUTTON", {"Button", 0x1 | kStyleTabStop, true}},
        {"GROUPBOX", {"Button", 0x7, true}},
        {"LISTBOX", {"ListBox", 0x1 | 0x00800000, false}},
    };
    return *p;
}

bool ReadControl(const std::vector<Token>& tokens, const CScriptNames& names, DialogControlTemplate& control) {
    const std::string& keyword = tokens[0].text;
    const auto fields = SplitFields(tokens);
    // Every control starts from WS_CHILD | WS_VISIBLE, for CONTROL as for the short forms.
    const DWORD dwBase = kStyleChild | kStyleVisible;
    if (keyword == "CONTROL") {
        // CONTROL text, id, class, style, x, y, cx, cy [, exstyle]
        if (fields.size() < 8) return false;
        const auto text = TextOf(fields[0]);
        const auto id = ValueOf(fields[1], names);
        const auto cls = TextOf(fields[2]);
        // The written style is ORed onto the child and visible bits, so CONTROL gets them even
        // when its style field omits them.
        const auto style = ValueOf(fields[3], names, dwBase);
        if (!text || !id || !cls || !style || !ReadPlace(fields, 4, names, control.place)) return false;
        control.strText = *text;
        control.nId = static_cast<int>(*id);
        control.strClass = *cls;
        control.dwStyle = static_cast<DWORD>(*style);
        return true;
    }
    auto it = ShortForms().find(keyword);
    // A quoted string whose text happens to be a keyword is not taken as a statement.
    if (it == ShortForms().end() || tokens[0].kind != TokenKind::Word) return false;
    // [text,] id, x, y, cx, cy [, style [, exstyle]]
    const size_t nId = it->second.bHasText ? 1 : 0;
    // Without text, EDITTEXT IDC_PORT, 60, 10, 40, 12 has nId 0 and needs the five fields id, x,
    // y, cx and cy; with text, the id is field 1 and six fields are needed. strText stays empty
    // for forms without text.
    if (fields.size() < nId + 5) return false;
    if (it->second.bHasText) {
        const auto text = TextOf(fields[0]);
        if (!text) return false;
        control.strText = *text;
    }
    const auto id = ValueOf(fields[nId], names);
    if (!id || !ReadPlace(fields, nId + 1, names, control.place)) return false;
    control.nId = static_cast<int>(*id);
    control.strClass = NkFromUtf8(it->second.pszClass);
    control.dwStyle = dwBase | it->second.dwDefaultStyle;
    // The optional style field is applied on top of the default, so NOT can remove default bits.
    // For example, EDITTEXT with ES_NUMBER gives
    // WS_CHILD|WS_VISIBLE|WS_BORDER|WS_TABSTOP|ES_NUMBER. A later extended-style field is ignored.
    if (fields.size() > nId + 5) {
        const auto style = ValueOf(fields[nId + 5], names, control.dwStyle);
        if (!style) return false;
        control.dwStyle = static_cast<DWORD>(*style);
    }
    return true;
}

// Returns false past the end of tokens, so callers can probe index 1 on a one-token line.
bool IsWord(const std::vector<Token>& tokens, size_t i, const char* psz) {
    return i < tokens.size() && tokens[i].kind == TokenKind::Word && tokens[i].text == psz;
}

}  // namespace

bool ParseDialogTemplate(const std::string& script, int nDialogId, DialogTemplate& tmpl) {
    WriteSetupLog(WSZ("ParseDialogTemplate : START (dialog %d)"), nDialogId);
    CScriptNames names;
    std::istringstream in(script);
    std::string line;
    std::vector<Token> tokens;
    // Outside skips everything but #defines until the "id DIALOG[EX]" line of nDialogId; Header
    // reads STYLE and CAPTION until BEGIN or {; Controls reads one control per line until END or
    // }.
    enum class State { Outside, Header, Controls } state = State::Outside;
    // Built apart from tmpl and moved there only on success, so tmpl is untouched on any failure.
    DialogTemplate result;
    int nLine = 0;
    auto fail = [&](const char* pszWhy) {
        WriteSetupLog(WSZ("ParseDialogTemplate : dialog %d: %S (line %d)"), nDialogId, pszWhy, nLine);
        WriteSetupLog(WSZ("ParseDialogTemplate : END (failed)"));
        return false;
    };
    while (std::getline(in, line)) {
        ++nLine;
        // A #define is honoured only while still outside the wanted dialog, and only at the very
        // start of a line.
        if (state == State::Outside && line.rfind("#define", 0) == 0) {
            names.Define(line);
            continue;
        }
        // A bad string inside the wanted dialog fails the load; anywhere else the line is skipped.
        if (!SplitTokens(line, tokens)) {
            if (state != State::Outside) return fail("unterminated text");
            continue;
        }
        if (tokens.empty()) continue;
        if (state == State::Outside) {
            // The dialog id may be a #define name or a literal. The first DIALOG line that
            // resolves to nDialogId is used, and later ones are not reached.
            if (!(IsWord(tokens, 1, "DIALOG") || IsWord(tokens, 1, "DIALOGEX"))) continue;
            const auto id = names.Resolve(tokens[0].text);
            if (!id || *id != nDialogId) continue;
            // Dropping the id puts DIALOG at index 0, where SplitFields skips it as the keyword,
            // leaving x, y, cx and cy.
            std::vector<Token> rest(tokens.begin() + 1, tokens.end());
            if (!ReadPlace(SplitFields(rest), 0, names, result.place)) return fail("bad place");
            result.nId = nDialogId;
            state = State::Header;
        } else if (state == State::Header) {
            // Any other header line (FONT, EXSTYLE, MENU and so on) falls through and is ignored.
            if (IsWord(tokens, 0, "BEGIN") || IsWord(tokens, 0, "{")) {
                state = State::Controls;
            } else if (IsWord(tokens, 0, "STYLE")) {
                // Unlike control styles, the dialog style starts from 0, so it holds only the bits
                // the script names.
                const auto style = ValueOf(std::vector<Token>(tokens.begin() + 1, tokens.end()), names, 0);
                if (!style) return fail("bad style");
                result.dwStyle = static_cast<DWORD>(*style);
            } else if (IsWord(tokens, 0, "CAPTION")) {
                const auto text = TextOf(std::vector<Token>(tokens.begin() + 1, tokens.end()));
                if (!text) return fail("bad caption");
                result.strCaption = *text;
            }
        } else {
            if (IsWord(tokens, 0, "END") || IsWord(tokens, 0, "}")) {
                tmpl = std::move(result);
                WriteSetupLog(WSZ("ParseDialogTemplate : END (%d controls)"), static_cast<int>(tmpl.controls.size()));
                return true;
            }
            DialogControlTemplate control;
            // Any non-blank line between BEGIN and END that is not a readable control statement
            // fails the whole load.
            if (!ReadControl(tokens, names, control)) return fail("unreadable control");
            result.controls.push_back(std::move(control));
        }
    }
    // Reaching the end of the script means either the dialog was not found or its control block
    // never closed.
    return fail(state == State::Outside ? "no such dialog" : "no END");
}

bool LoadDialogTemplate(const char* pszProgram, int nDialogId, DialogTemplate& tmpl) {
    // FindDialogScript yields null for a program name it does not know; the script text is copied
    // into a std::string for parsing.
    const char* pszScript = FindDialogScript(pszProgram);
    if (!pszScript) {
        WriteSetupLog(WSZ("LoadDialogTemplate : no resource script for %S"), pszProgram ? pszProgram : "(null)");
        return false;
    }
    return ParseDialogTemplate(pszScript, nDialogId, tmpl);
}
