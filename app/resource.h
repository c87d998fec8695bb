// Resource and control ids of the program, shared by its code and its resource script.
#pragma once

#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDB_BROWSE 141

#define IDC_PROJECT_PATH 1000
#define IDC_BROWSE 1001
#define IDC_PROJECT_NAME 1002
#define IDC_NEW_PROJECT_NAME 1003
