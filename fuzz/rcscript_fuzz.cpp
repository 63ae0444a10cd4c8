// Fuzz target: the resource-script readers on any text: the string tables that LoadStringW
// answers from (nk::res) and the dialog templates the setup programs build their dialogs from
// (ParseDialogTemplate), for the ids the programs use and a few others.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialogtemplate.h"
#include "nk/resources.h"
#include "nkplatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    nk::res::RegisterScript("FuzzProgram", script);
    nk::res::SelectProgram("FuzzProgram");
    WCHAR szText[256];
    for (UINT uId : {0u, 1u, 101u, 102u, 130u, 1000u, 57344u, 65535u}) {
        LoadStringW(nullptr, uId, szText, 256);
        LoadStringW(nullptr, uId, szText, 1);
    }
    for (int nDialogId : {0, 100, 102, 129, 130, 131}) {
        DialogTemplate tmpl;
        ParseDialogTemplate(script, nDialogId, tmpl);
    }
    return 0;
}
