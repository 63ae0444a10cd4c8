// resource.h - resource numbers of NRPK70_Uninstaller (string table, dialogs, icon).
#pragma once

// Package identity strings (PackageNames).
#define IDS_PRINT_PROCESSOR_NAME 129
// These numbers differ from the installer's resource.h for the same names: IDS_INF_FILE is 131
// here and 106 there. Each program must therefore be built against its own header.
#define IDS_PRINT_PROCESSOR_FILE 130
#define IDS_INF_FILE 131
#define IDS_MODEL_NAME 132
#define IDS_UNINSTALLER_FILE 133
#define IDS_MAKER_NAME 134
#define IDS_DRIVER_NAME 135
#define IDS_LANGUAGE_MONITOR_FILE 136
#define IDS_DRIVER_FILE 137
#define IDS_UI_PLUGIN_FILE 138
#define IDS_RENDER_PLUGIN_FILE 139
#define IDS_GPD_FILE 140
#define IDS_LANGUAGE_MONITOR_NAME 141
#define IDS_FORM_NAME_TAG 142
#define IDS_USB_VID_PID 143
#define IDS_USB_ENUM_KEY 144
#define IDS_PNP_DIR_1 145
#define IDS_PNP_DIR_2 146
#define IDS_SPARE_1 147
#define IDS_SPARE_2 148
// Only IDS_UNINSTALL_REG keeps 201 in both headers. The version strings here use 202 to 205.
#define IDS_UNINSTALL_REG 201
#define IDS_MAJOR_VERSION 202
#define IDS_MINOR_VERSION 203
#define IDS_BUILD_VERSION 204
#define IDS_EXTRA_VERSION 205
