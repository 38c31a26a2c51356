#pragma once
// Resource and control ids of the screensaver file, shared by its resource
// script, its code and the tests that drive its dialogs.

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDS_SCREENSAVER_NAME 1
#define IDI_SCREENSAVER 100
#define IDR_LANGUAGE_TABLE 111
#define IDR_PREVIEW_PICTURE 150

// Settings dialog.
#define IDD_SETTINGS 2003
#define IDC_EDIT_PLAYLIST 4
#define IDC_VISIT_WEBSITE 6
#define IDC_RESOLUTION 1001
#define IDC_MONITOR 1002
#define IDC_USE_DESKTOP_RES 1012
#define IDC_BLANK_SCREENS 1013
#define IDC_EXIT_ON_MOUSE_MOVE 1023
#define IDC_MUSIC_SLIDER 1044
#define IDC_MUSIC_LABEL 1045
#define IDC_SOUNDS_LABEL 1046
#define IDC_SOUNDS_SLIDER 1047
#define IDC_WEBSITE_LINK 1063
#define IDC_LANGUAGE 1064
#define IDC_ANTIALIASING_LABEL 1065
#define IDC_ANTIALIASING_SLIDER 1066
#define IDC_CAMERA_LABEL 1067
#define IDC_CAMERA_SLIDER 1068
#define IDC_PLAY_MY_MUSIC 1069
#define IDC_RUN_AT_STARTUP 1072
#define IDC_HIGH_QUALITY 1073

// Playlist dialog.
#define IDD_PLAYLIST 162
#define IDC_PLAYLIST 1053
#define IDC_PLAYLIST_ADD 1054
#define IDC_PLAYLIST_REMOVE 1055
