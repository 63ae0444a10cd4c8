// resource.h - resource numbers of NRPK70_Installer (string table, dialogs, icon).
#pragma once

// Package identity strings (PackageNames).
#define IDS_PRINT_PROCESSOR_NAME 104
#define IDS_PRINT_PROCESSOR_FILE 105
#define IDS_INF_FILE 106
#define IDS_MODEL_NAME 107
#define IDS_UNINSTALLER_FILE 108
#define IDS_MAKER_NAME 109
#define IDS_USB_VID_PID 110
#define IDS_USB_ENUM_KEY 111
#define IDS_DRIVER_NAME 112
#define IDS_PNP_DIR_1 113
#define IDS_PNP_DIR_2 114
#define IDS_SPARE_1 115
#define IDS_SPARE_2 116
#define IDS_PUBLISHER 117
#define IDS_ICON_FILE 118
#define IDS_LANGUAGE_MONITOR_FILE 121
#define IDS_DRIVER_FILE 122
#define IDS_UI_PLUGIN_FILE 123
#define IDS_RENDER_PLUGIN_FILE 124
#define IDS_GPD_FILE 125
#define IDS_LANGUAGE_MONITOR_NAME 126
#define IDS_UNINSTALL_REG 201
#define IDS_MAJOR_VERSION 301
#define IDS_MINOR_VERSION 302
#define IDS_BUILD_VERSION 303
#define IDS_EXTRA_VERSION 304

// Icon and dialogs.
#define IDR_MAINFRAME 128
#define IDD_VTXPOS_INSTALLER_DIALOG 102
#define IDD_PORT_DIALOG 130

// Main dialog controls.
#define IDC_PROGRESS 1000
#define IDC_MESSAGE 1001
#define IDC_DRIVER_VERSION 1002
#define IDC_DRIVER_NAME 1003

// Port dialog controls: the radio group (COM1..COM17 are 1017..1033 in order), the IP address,
// the port number.
#define IDC_RADIO_COM1 1017
#define IDC_RADIO_COM17 1033
#define IDC_RADIO_USB 1034
#define IDC_RADIO_COM18 1037
#define IDC_RADIO_WLAN 1038
#define IDC_IPADDRESS 1039
#define IDC_PORT_NUMBER 1040
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
