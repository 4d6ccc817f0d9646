// The IBM PC scan codes of the extended keys, as the keyboard delivers them
// (a 0, then the code; the program sees code + 128).  Shared by the key
// decoder, which makes them, and the code that sends keys to the line.
#pragma once
#include <cstdint>

namespace Keys {

// ESC that the host terminal sent as the start of something longer: Alt+key,
// or a sequence the decoder does not know.  The bytes after it follow as
// plain keys.  (On the PC: Alt+ESC.)
constexpr uint8_t kScanEscapePrefix = 1;
constexpr uint8_t kScanCtrlSpace = 3;  // Ctrl-Space, Ctrl-@: NUL

constexpr uint8_t kScanF1 = 59;
constexpr uint8_t kScanF10 = 68;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPageUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82;
constexpr uint8_t kScanDelete = 83;
constexpr uint8_t kScanF11 = 133;
constexpr uint8_t kScanF12 = 134;

constexpr uint8_t kScanCtrlLeft = 115;
constexpr uint8_t kScanCtrlRight = 116;
constexpr uint8_t kScanCtrlEnd = 117;
constexpr uint8_t kScanCtrlPageDown = 118;
constexpr uint8_t kScanCtrlHome = 119;
constexpr uint8_t kScanCtrlPageUp = 132;
constexpr uint8_t kScanCtrlUp = 141;
constexpr uint8_t kScanCtrlDown = 145;
constexpr uint8_t kScanCtrlInsert = 146;
constexpr uint8_t kScanCtrlDelete = 147;

constexpr uint8_t kScanAltHome = 151;
constexpr uint8_t kScanAltUp = 152;
constexpr uint8_t kScanAltPageUp = 153;
constexpr uint8_t kScanAltLeft = 155;
constexpr uint8_t kScanAltRight = 157;
constexpr uint8_t kScanAltEnd = 159;
constexpr uint8_t kScanAltDown = 160;
constexpr uint8_t kScanAltPageDown = 161;
constexpr uint8_t kScanAltInsert = 162;
constexpr uint8_t kScanAltDelete = 163;

// The function keys with Shift, Ctrl and Alt: F1 to F10 from these codes
// on, F11 and F12 apart, as the PC keyboard numbers them.
constexpr uint8_t kScanShiftF1 = 84;
constexpr uint8_t kScanCtrlF1 = 94;
constexpr uint8_t kScanAltF1 = 104;
constexpr uint8_t kScanShiftF11 = 135;
constexpr uint8_t kScanShiftF12 = 136;
constexpr uint8_t kScanCtrlF11 = 137;
constexpr uint8_t kScanCtrlF12 = 138;
constexpr uint8_t kScanAltF11 = 139;
constexpr uint8_t kScanAltF12 = 140;

// The PC keyboard has no codes of its own for the shifted arrows; these
// four are otherwise unused.
constexpr uint8_t kScanShiftUp = 176;
constexpr uint8_t kScanShiftDown = 177;
constexpr uint8_t kScanShiftRight = 178;
constexpr uint8_t kScanShiftLeft = 179;

// Not keys of the PC's: a paste from the host begins and ends (the host
// brackets pastes while the remote asks for it), and a mouse report
// (Platform::mouseEvent tells which).
constexpr uint8_t kScanPasteStart = 180;
constexpr uint8_t kScanPasteEnd = 181;
constexpr uint8_t kScanMouse = 182;

}  // namespace Keys
