#pragma once

#include <QtGlobal>

// The application commands of a touch frame as the emulated frame (and its
// panel) answers them, named once: the command and sub-command of a request
// (bytes 1 and 2 of a report with id 0xFC). A data reply repeats the command
// with the sub-command OR 0x80 (ReplySub); a command that sets something is
// answered by a status report that names it.
//
// The emulator keeps this table of its own, independent of the station's
// (src/hardware/devicecommands.h, under the same names): the device layer,
// the emulator with it, sits below the hardware layer and never includes from
// it; and a frame written from its own side of the protocol shows a number
// that the station's side changed alone.
struct SEmulatedCommand
{
    quint8 nCmd;
    quint8 nSub;

    constexpr quint8 ReplySub() const { return quint8(nSub | 0x80); }
};

namespace EmulatedCommand {
// Device information.
constexpr SEmulatedCommand kProduct{0xA3, 0x01};
constexpr SEmulatedCommand kFirmwareInfo{0xA3, 0x05};
constexpr SEmulatedCommand kAppInfo{0xA3, 0x00};
constexpr SEmulatedCommand kMcuID{0xA9, 0x00};
constexpr SEmulatedCommand kBatchInfoRead{0xA9, 0x05};
constexpr SEmulatedCommand kBatchInfoWrite{0xA9, 0x06};
constexpr SEmulatedCommand kMaxPoint{0x08, 0x00};
constexpr quint8 kMaxPointReplySub = 0x02; // 08 00 is answered by 08 02

// Device settings.
constexpr SEmulatedCommand kTouchEnableRead{0x30, 0x07};
constexpr SEmulatedCommand kTouchEnable{0x30, 0x08};
constexpr SEmulatedCommand kPenEnableRead{0x30, 0x0E};
constexpr SEmulatedCommand kPenEnable{0x30, 0x1D};
constexpr SEmulatedCommand kSplitScreenRead{0x30, 0x23};
constexpr SEmulatedCommand kSplitScreen{0x30, 0x22};
constexpr SEmulatedCommand kDrawingMode{0xA2, 0x20};
constexpr SEmulatedCommand kReverseMode{0xA8, 0x08};
constexpr SEmulatedCommand kCheckLedError{0xA8, 0x17};
constexpr SEmulatedCommand kInitAgc{0xA2, 0x09};
constexpr SEmulatedCommand kCmdA811{0xA8, 0x11};
constexpr SEmulatedCommand kCmdA814{0xA8, 0x14};
constexpr SEmulatedCommand kAgcValue{0xA8, 0x13};
constexpr SEmulatedCommand kCmdA804{0xA8, 0x04};
constexpr SEmulatedCommand kAgcRange{0xA8, 0x15};
constexpr SEmulatedCommand kDeviceState{0xB2, 0x08};
constexpr SEmulatedCommand kTouchFormatRead{0x30, 0x04};
constexpr SEmulatedCommand kTouchFormat{0x30, 0x00};

// Panel geometry, limits and signals. A signal chunk with selector 0xFF
// (byte 5) polls the frame's readiness instead.
constexpr SEmulatedCommand kParamBlock{0xAC, 0x01};
constexpr SEmulatedCommand kLedCounts{0xA5, 0x00};
constexpr SEmulatedCommand kLayoutParams{0xA5, 0x07};
constexpr SEmulatedCommand kSignalThreshold{0xA8, 0x05};
constexpr SEmulatedCommand kSignalA816{0xA8, 0x16};
constexpr SEmulatedCommand kSignalA806{0xA8, 0x06};
constexpr SEmulatedCommand kSignalFrame{0xA5, 0x01};
constexpr quint8 kReadyPollSelector = 0xFF;

// Calibration and fine tuning. The calibration steps are command 01 with the
// step as sub-command (0 the start, 1 to 4 the targets, 5 the check); the
// frame answers step s with 01 s + 1, the check with 01 FF.
constexpr quint8 kCalCommand = 0x01;
constexpr quint8 kLastCalStep = 0x05;
constexpr SEmulatedCommand kCalEnd{kCalCommand, 0xFF};
constexpr SEmulatedCommand kCmd0108{kCalCommand, 0x08};
constexpr SEmulatedCommand kCalPrepare{0xA1, 0x01};
constexpr SEmulatedCommand kCalCorners{0xA1, 0x02};
constexpr SEmulatedCommand kCalSaveToFlash{0xA1, 0x03};
constexpr SEmulatedCommand kCalData{0xA1, 0x04};
constexpr SEmulatedCommand kCalSaveAsDefault{0xA1, 0x05};
constexpr SEmulatedCommand kCalReset{0xA1, 0x06};
constexpr SEmulatedCommand kCalFormatRead{0x30, 0x11};
constexpr SEmulatedCommand kCalFormat{0x30, 0x02};
constexpr SEmulatedCommand kCmdCF02{0xCF, 0x02};
constexpr SEmulatedCommand kFineTuneRead{0xA2, 0x01};
constexpr SEmulatedCommand kFineTuneWrite{0xA2, 0x00};
constexpr SEmulatedCommand kExitFineTuning{0xA2, 0x12};

// The jump into the bootloader.
constexpr SEmulatedCommand kJumpToBoot{0xAA, 0x04};
} // namespace EmulatedCommand

// The status a status report carries (byte 2 of report FE).
namespace EmulatedStatus {
constexpr quint8 kDone = 0x81;
constexpr quint8 kBusy = 0x82;
constexpr quint8 kOther = 0x83;    // refused, unsupported, or fine tuning ended
constexpr quint8 kJumping = 0x84;  // the jump into the bootloader has begun
} // namespace EmulatedStatus
