// The keys of the PC keyboard as the programs read them: a character code
// and a scan code. The terminal's input is decoded into these pairs, and
// every screen that reads keys compares with these names.
#pragma once

namespace qx {

// Character codes.
inline constexpr int kCharCtrlC = 3;
inline constexpr int kCharBackspace = 8;
inline constexpr int kCharCtrlH = 8;
inline constexpr int kCharTab = 9;
inline constexpr int kCharEnter = 13;
inline constexpr int kCharCtrlP = 16;
inline constexpr int kCharCtrlZ = 26;
inline constexpr int kCharEsc = 27;

// Scan codes. A key with character code 0 is told by its scan code alone;
// Ctrl with a letter has the letter's scan code.
inline constexpr int kScanEsc = 1;
inline constexpr int kScanBackspace = 14;
inline constexpr int kScanTab = 15;
inline constexpr int kScanCtrlP = 25;
inline constexpr int kScanEnter = 28;
inline constexpr int kScanCtrlH = 35;
inline constexpr int kScanCtrlZ = 44;
inline constexpr int kScanCtrlC = 46;
inline constexpr int kScanF1 = 59;
inline constexpr int kScanF2 = 60;
inline constexpr int kScanF3 = 61;
inline constexpr int kScanF4 = 62;
inline constexpr int kScanF5 = 63;
inline constexpr int kScanF6 = 64;
inline constexpr int kScanF7 = 65;
inline constexpr int kScanF8 = 66;
inline constexpr int kScanF9 = 67;
inline constexpr int kScanF10 = 68;
inline constexpr int kScanHome = 71;
inline constexpr int kScanUp = 72;
inline constexpr int kScanPgUp = 73;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPgDn = 81;
inline constexpr int kScanIns = 82;
inline constexpr int kScanDel = 83;
inline constexpr int kScanCtrlLeft = 115;
inline constexpr int kScanCtrlRight = 116;
inline constexpr int kScanCtrlPgDn = 118;
inline constexpr int kScanCtrlPgUp = 132;
inline constexpr int kScanKeypadEnter = 224;

}  // namespace qx
