// installcontext.h - what the installer's flow hands to its steps: the package identity, the
// port chosen, the running system, and the window that shows messages.
//
// Built by the main dialog (installerdlg.h) with MakeInstallContext, filled by the port choice
// (AddEthernetPort) and read by the installation steps (installsteps.h).
#pragma once

#include "common/setupprogram.h"

enum class MessageIcon { None, Information, Question, Error };
enum class MessageAnswer { Ok, Yes, No };

// Message boxes of the installer: a notice (OK) or a question (Yes, No).
class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    virtual MessageAnswer ShowMessage(const NkWString& strText, MessageIcon icon, bool bYesNo) = 0;
};

// Port types: 0 to 17 are COM1 to COM18.
enum : int { PORT_TYPE_COM18 = 17, PORT_TYPE_USB = 18, PORT_TYPE_NETWORK = 19 };

struct InstallContext {
    IMessageSink* pMessages = nullptr;
    NkWString strMakerName;   // PackageNames 109
    NkWString strInfName;     // PackageNames 106; the store copy's path after CopyINFFile
    NkWString strDriverName;  // PackageNames 112
    NkWString strIpAddress;   // set by AddEthernetPort
    int nPortNumber = 0;      // set by AddEthernetPort
    NkWString strSourceFolder;  // "Driver64" or "Driver32" of the current folder (logged only)
    bool bWow64 = false;
    int nOSVersion = 0;
};

// Loads the names, computes IsWow64 and CheckOS, and logs the source folder.
InstallContext MakeInstallContext(IMessageSink* pMessages);

// The installer's selection for the setup library (its traits and string table numbers).
void SelectInstallerProgram();
