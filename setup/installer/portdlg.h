// portdlg.h - the port choice (dialog 130 "Port Type"): one of eighteen serial ports, USB, or a
// network port by IP address and TCP port number; and the network port's creation.
//
//   CPort_Dlg dlg(view, args);       // args: the whole command line, args[0] the program
//   dlg.OnInitDialog();              // fills the choice from arguments 2 to 4 or the file
//   ... the user: view changes, then dlg.OnBnClickedRadio() / dlg.OnBnClickedNext()
//   AddEthernetPort(dlg.m_strIpAddress, dlg.m_nPortNumber, ctx);   // for type 19
//
// The view holds the controls (radio group 1017..1038, IP address 1039, port number 1040);
// UpdateData moves them to the members through the dialog layer's data exchange (setup/dialog)
// with the framework's checks (an integer port number; type 0 to 100, port number 0 to 10000),
// which keep the dialog open with the framework's message and leave the members as they were.
// Hidden use: OnInitDialog only; no range check runs there.
#pragma once

#include <functional>
#include <vector>

#include "dialog/dialog.h"
#include "installcontext.h"

class IPortDialogView {
public:
    virtual ~IPortDialogView() = default;
    // One data exchange of the dialog layer with the dialog's controls: the view builds a
    // CDataExchange on its dialog, runs exchange with it, and answers the message of the first
    // failed check (empty when every check passed). The view keeps its other calls out while
    // the exchange runs, whatever backend holds the controls.
    virtual NkWString ExchangeData(bool bSaveAndValidate, const std::function<void(CDataExchange&)>& exchange) = 0;
    virtual void SetIpAddress(const BYTE octets[4]) = 0;
    virtual void GetIpAddress(BYTE octets[4]) = 0;
    // The IP address control and the port number edit.
    virtual void EnableNetworkFields(bool bEnable) = 0;
    // The framework's message for a value that fails its check.
    virtual void ShowCheckMessage(const NkWString& strText) = 0;
};

class CPort_Dlg {
public:
    CPort_Dlg(IPortDialogView& view, std::vector<NkWString> args) : m_view(view), m_args(std::move(args)) {}
    void OnInitDialog();
    // Any of the twenty radio buttons.
    void OnBnClickedRadio();
    // "Next": true when the dialog ends with confirmation, false when a check kept it open.
    bool OnBnClickedNext();
    // For a hidden run: the IP address (argument 3, or without it the configuration file's
    // IP_ADDRESS) checked by CheckIpAddress, and the TCP port number (argument 4) put into the
    // dialog's controls as a user would type them and checked by the same data exchange as
    // "Next". Answers the framework's message for a value the dialog would refuse, empty when
    // both are accepted or absent (no argument 3 and no IP_ADDRESS: 0.0.0.0). An argument 3 of
    // blanks only is refused like any address the dialog cannot hold. The controls are filled
    // again by OnInitDialog.
    NkWString CommandLineRefusal();

    int m_nPort_Type = 0;
    int m_nPortNumber = 9100;
    NkWString m_strIpAddress;

private:
    bool UpdateData(bool bSaveAndValidate);
    void ReadIpAddress();
    void EnableForType();

    IPortDialogView& m_view;
    std::vector<NkWString> m_args;
};

// The one check of an IP address given from outside the dialog's own control (command line,
// configuration file, dialog script): four fields of one to three digits, each 0..255, joined by
// three dots; blanks at the ends are trimmed. Fills the fields and answers an empty text when the
// address is taken, otherwise the message the IP address control gives ("Please enter an integer
// between 0 and 255."): for an empty text, an empty field ("1..2.3"), a field that is no number
// or above 255, and fewer or more than four fields.
NkWString CheckIpAddress(const NkWString& strText, int fields[4]);

// Converts like _wtoi: blanks, a sign, then digits up to the first non-digit; no digits give 0.
int ParseDecimal(const NkWString& strText);
// Blanks (space, tab) removed at both ends.
NkWString TrimBlanks(const NkWString& strText);

// Creates the standard TCP/IP port "IP_<address>" for the address and TCP port number, and
// stores both in the context. Answers the transceiver call's result.
bool AddEthernetPort(const NkWString& strIpAddress, int nPortNumber, InstallContext& ctx);
