// CEmulatedFrame: the application commands the frame answers itself, one
// handler each, found through one table that names every command of the
// protocol (emulatedcommands.h).

#include "emulatedcommands.h"
#include "emulatedframe.h"

#include <algorithm>

using namespace EmulatedCommand;
using namespace EmulatedStatus;

// ---------------------------------------------------------------- the table

struct CEmulatedFrame::SAppCommand
{
    // The (nCmd, nSub) pair that FindAppCommand compares with bytes [1] and [2] of a request.
    SEmulatedCommand command;
    // Null for a panel command: CEmulatedPanel answers it (Install).
    AppHandler handle;
};

// Linear search of the static table for an exact command and sub-command match. It returns null
// when the pair is not listed. The pointer refers into a function-local static array, so callers
// may keep it. If a pair were listed twice, only the first entry would ever be found.
const CEmulatedFrame::SAppCommand *CEmulatedFrame::FindAppCommand(quint8 nCmd, quint8 nSub)
{
    // Panel commands are listed with a null handler so that a lookup still finds them. That lets
    // IsKnownAppRequest accept them, and lets App tell a panel command apart from an unknown one.
    static const SAppCommand kCommands[] = {
        // device information
        {kProduct, &CEmulatedFrame::OnProduct},
        {kFirmwareInfo, &CEmulatedFrame::OnFirmwareInfo},
        {kAppInfo, &CEmulatedFrame::OnAppInfo},
        {kMcuID, &CEmulatedFrame::OnMcuID},
        {kBatchInfoRead, &CEmulatedFrame::OnBatchInfoRead},
        {kBatchInfoWrite, &CEmulatedFrame::OnBatchInfoWrite},
        {kMaxPoint, &CEmulatedFrame::OnMaxPoint},
        // settings
        {kTouchEnableRead, &CEmulatedFrame::OnTouchEnableRead},
        {kTouchEnable, &CEmulatedFrame::OnTouchEnable},
        {kPenEnableRead, &CEmulatedFrame::OnPenEnableRead},
        {kPenEnable, &CEmulatedFrame::OnPenEnable},
        {kSplitScreenRead, &CEmulatedFrame::OnSplitScreenRead},
        {kSplitScreen, &CEmulatedFrame::OnSplitScreen},
        {kDrawingMode, &CEmulatedFrame::OnDrawingMode},
        {kReverseMode, &CEmulatedFrame::OnReverseMode},
        {kCheckLedError, &CEmulatedFrame::OnCheckLedError},
        {kInitAgc, &CEmulatedFrame::OnInitAgc},
        {kCmdA811, &CEmulatedFrame::OnCmdA811},
        {kCmdA814, &CEmulatedFrame::OnCmdA814},
        {kAgcValue, &CEmulatedFrame::OnAgcValue},
        {kCmdA804, &CEmulatedFrame::OnCmdA804},
        {kAgcRange, &CEmulatedFrame::OnAgcRange},
        {kDeviceState, &CEmulatedFrame::OnDeviceState},
        {kTouchFormatRead, &CEmulatedFrame::OnTouchFormatRead},
        {kTouchFormat, &CEmulatedFrame::OnTouchFormat},
        // panel geometry, limits and signals: a panel answers them; the
        // ready poll (a signal chunk with selector FF) is the frame's
        {kParamBlock, nullptr},
        {kLedCounts, nullptr},
        {kLayoutParams, nullptr},
        {kSignalThreshold, nullptr},
        {kSignalA816, nullptr},
        {kSignalA806, nullptr},
        {kSignalFrame, &CEmulatedFrame::OnReadyPoll},
        // calibration and fine tuning
        {kCalPrepare, &CEmulatedFrame::OnCalPrepare},
        {kCalCorners, &CEmulatedFrame::OnCalCorners},
        {kCalData, &CEmulatedFrame::OnCalData},
        {kCalSaveAsDefault, &CEmulatedFrame::OnCalSaveAsDefault},
        {kCalReset, &CEmulatedFrame::OnCalReset},
        {kCalSaveToFlash, &CEmulatedFrame::OnCalSaveToFlash},
        {kCalFormatRead, &CEmulatedFrame::OnCalFormatRead},
        {kCalFormat, &CEmulatedFrame::OnCalFormat},
        {kCmdCF02, &CEmulatedFrame::OnCmdCF02},
        {kCmd0108, &CEmulatedFrame::OnCmd0108},
        {kCalEnd, &CEmulatedFrame::OnCalEnd},
        {kFineTuneRead, &CEmulatedFrame::OnFineTuneRead},
        {kFineTuneWrite, &CEmulatedFrame::OnFineTuneWrite},
        {kExitFineTuning, &CEmulatedFrame::OnExitFineTuning},
        // the bootloader jump
        {kJumpToBoot, &CEmulatedFrame::OnJumpToBoot},
    };
    for (const SAppCommand &c : kCommands) {
        if (c.command.nCmd == nCmd && c.command.nSub == nSub)
            return &c;
    }
    return nullptr;
}

// This only decides whether a request is recognised; payloads are not checked here. A calibration
// sub byte past kLastCalStep still counts as known, and OnCalStep reports it as a violation when
// it is answered.
bool CEmulatedFrame::IsKnownAppRequest(quint8 nCmd, quint8 nSub)
{
    // Every sub-command of 01 is a calibration step (a step past the check
    // is told when it is answered).
    return nCmd == kCalCommand || FindAppCommand(nCmd, nSub) != nullptr;
}

// Dispatch order matters. The table is searched first, so a pair of the calibration command that
// has its own entry goes to that handler rather than to OnCalStep.
void CEmulatedFrame::App(const QByteArray &q, QList<Action> *pA)
{
    const quint8 cmd = Byte(q, 1);
    const quint8 sub = Byte(q, 2);
    const SAppCommand *pCommand = FindAppCommand(cmd, sub);
    // A null handle marks a panel command, which falls through to the report below instead of
    // being answered.
    if (pCommand && pCommand->handle) {
        (this->*pCommand->handle)(q, pA);
        return;
    }
    // Calibration sub-commands missing from the table are treated as numbered steps.
    if (cmd == kCalCommand) {
        OnCalStep(q, pA);
        return;
    }
    // Unknown commands were reported when they came in (CheckAppRequest); a
    // panel command reaches this point only when no panel is installed.
    if (pCommand)
        Violation(QStringLiteral("%1 %2 without a panel handler")
                      .arg(cmd, 2, 16, QLatin1Char('0'))
                      .arg(sub, 2, 16, QLatin1Char('0')));
}

// ---------------------------------------------------------------- device information

void CEmulatedFrame::OnProduct(const QByteArray &, QList<Action> *pA)
{
    // DataReply supplies the reply skeleton: byte [3] carries the data length and the data starts
    // at [5]. The 59-byte cap keeps the text within byte 63.
    QByteArray r = DataReply(kProduct);
    const QByteArray name = m_state.info.product.left(59);
    r[3] = char(name.size());
    r.replace(5, name.size(), name);
    Reply(pA, r);
}

void CEmulatedFrame::OnFirmwareInfo(const QByteArray &, QList<Action> *pA)
{
    const State &s = m_state;
    QByteArray r = DataReply(kFirmwareInfo);
    // The declared length of 30 covers bytes 5..34; the last field is the four-byte checksum at
    // 31..34.
    r[3] = char(30);
    const FirmwareSet &a = s.info.first;
    const FirmwareSet &b = s.info.second;
    PutU16Le(&r, 5, a.nAppChecksum);
    PutU16Le(&r, 9, a.nAppVersion);
    PutU16Le(&r, 11, a.nBootVersion);
    r[13] = char(a.nBootSuffix);
    PutU32Le(&r, 14, a.nBootChecksum);
    PutU16Le(&r, 18, s.id.nVid);
    PutU16Le(&r, 20, s.id.nAppPid);
    // The second firmware set repeats the first one's layout 17 bytes further on: 5 becomes 22, 9
    // becomes 26, 11 becomes 28, 13 becomes 30 and 14 becomes 31.
    PutU16Le(&r, 22, b.nAppChecksum);
    PutU16Le(&r, 26, b.nAppVersion);
    PutU16Le(&r, 28, b.nBootVersion);
    r[30] = char(b.nBootSuffix);
    PutU32Le(&r, 31, b.nBootChecksum);
    Reply(pA, r);
}

void CEmulatedFrame::OnAppInfo(const QByteArray &, QList<Action> *pA)
{
    const State &s = m_state;
    QByteArray r = DataReply(kAppInfo);
    // The declared length of 19 covers bytes 5..23, ending with the two-byte short version at
    // 22..23. Bytes the code does not fill keep whatever DataReply gave them.
    r[3] = char(19);
    PutU16Le(&r, 8, s.info.nShortChecksum);
    PutU16Le(&r, 18, s.id.nVid);
    PutU16Le(&r, 20, s.id.nAppPid);
    PutU16Le(&r, 22, s.info.nShortVersion);
    Reply(pA, r);
}

void CEmulatedFrame::OnMcuID(const QByteArray &, QList<Action> *pA)
{
    QByteArray r = DataReply(kMcuID);
    // Uses the same layout and 59-byte cap as OnProduct.
    const QByteArray id = m_state.info.mcuId.left(59);
    r[3] = char(id.size());
    r.replace(5, id.size(), id);
    Reply(pA, r);
}

void CEmulatedFrame::OnBatchInfoRead(const QByteArray &, QList<Action> *pA)
{
    const Info &info = m_state.info;
    QByteArray r = DataReply(kBatchInfoRead);
    // An erased batch reads as 32 bytes of FF at indices 5..36, not as an empty text.
    if (info.bBatchErased) {
        r[3] = char(32);
        for (int i = 5; i < 37; ++i)
            r[i] = char(0xFF);
    } else {
        // The 58-byte cap matches the most that OnBatchInfoWrite stores, so text that was written
        // reads back unchanged.
        const QByteArray text = info.batch.left(58);
        r[3] = char(text.size());
        r.replace(5, text.size(), text);
    }
    Reply(pA, r);
}

void CEmulatedFrame::OnBatchInfoWrite(const QByteArray &q, QList<Action> *pA)
{
    // [3] = characters + 1; the text ends at its 0 byte.
    const int n = qBound(0, int(Byte(q, 3)) - 1, 58);
    QByteArray text = q.mid(5, n);
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    // A missing terminator is only reported; the text is still stored and the reply is still
    // kDone.
    if (Byte(q, 5 + n) != 0)
        Violation(QStringLiteral("A9 06 text is not followed by a 0 byte"));
    m_state.info.batch = text;
    m_state.info.bBatchErased = false;
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnMaxPoint(const QByteArray &, QList<Action> *pA)
{
    // This reply uses its own sub-command, kMaxPointReplySub, instead of the request's, and
    // carries one data byte.
    QByteArray r = DataReply(kMaxPoint.nCmd, kMaxPointReplySub);
    r[3] = char(0x01);
    r[5] = char(m_state.info.nMaxPoint);
    Reply(pA, r);
}

// ---------------------------------------------------------------- settings

void CEmulatedFrame::ReplyPair(QList<Action> *pA, SEmulatedCommand command, const quint8 (&pair)[2]) const
{
    // Shared reply for two-byte settings: length 2, with the values at [5] and [6].
    QByteArray r = DataReply(command);
    r[3] = char(2);
    r[5] = char(pair[0]);
    r[6] = char(pair[1]);
    Reply(pA, r);
}

void CEmulatedFrame::TakePair(const QByteArray &q, QList<Action> *pA, quint8 (&pair)[2])
{
    // Both bytes are stored without any range check and acknowledged with kDone. Touch, pen,
    // drawing and USB format writes all go through here.
    pair[0] = Byte(q, 5);
    pair[1] = Byte(q, 6);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnTouchEnableRead(const QByteArray &, QList<Action> *pA)
{
    ReplyPair(pA, kTouchEnableRead, m_state.settings.touch);
}

void CEmulatedFrame::OnTouchEnable(const QByteArray &q, QList<Action> *pA)
{
    TakePair(q, pA, m_state.settings.touch);
}

void CEmulatedFrame::OnPenEnableRead(const QByteArray &, QList<Action> *pA)
{
    ReplyPair(pA, kPenEnableRead, m_state.settings.pen);
}

void CEmulatedFrame::OnPenEnable(const QByteArray &q, QList<Action> *pA)
{
    TakePair(q, pA, m_state.settings.pen);
}

void CEmulatedFrame::OnSplitScreenRead(const QByteArray &, QList<Action> *pA)
{
    QByteArray r = DataReply(kSplitScreenRead);
    r[3] = char(1);
    r[5] = char(m_state.settings.split);
    Reply(pA, r);
}

void CEmulatedFrame::OnSplitScreen(const QByteArray &q, QList<Action> *pA)
{
    m_state.settings.split = Byte(q, 5);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnDrawingMode(const QByteArray &q, QList<Action> *pA)
{
    TakePair(q, pA, m_state.settings.drawing);
}

void CEmulatedFrame::OnReverseMode(const QByteArray &q, QList<Action> *pA)
{
    // The sense is inverted: 0 turns reverse mode on and any other value turns it off.
    // CEmulatedPanel::OnSignal reads this flag to serve reverse levels in place of ADC levels.
    m_state.settings.bReverse = Byte(q, 5) == 0;
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnCheckLedError(const QByteArray &q, QList<Action> *pA)
{
    m_state.settings.bLedCheck = Byte(q, 5) != 0;
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnInitAgc(const QByteArray &q, QList<Action> *pA)
{
    // The request is only counted; no AGC value changes.
    ++m_state.settings.nAgcInits;
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnCmdA811(const QByteArray &q, QList<Action> *pA)
{
    // Resetting the poll counter restarts the countdown that OnReadyPoll uses before it starts
    // answering. The flag is stored even when the FF FF check fails.
    m_state.settings.a811Flag = Byte(q, 5);
    m_state.settings.nPollsSinceA811 = 0;
    if (Byte(q, 6) != 0xFF || Byte(q, 7) != 0xFF)
        Violation(QStringLiteral("A8 11 without FF FF at [6..7]"));
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnReadyPoll(const QByteArray &q, QList<Action> *pA)
{
    if (Byte(q, 5) == kReadyPollSelector) {
        // The frame answers "82" once it is ready, nothing before.
        Settings &settings = m_state.settings;
        // Example: with nReadyAfterPolls = 3, polls 1 to 3 after an A8 11 go unanswered, and the
        // 4th and every later poll get kBusy. A negative setting answers from the first poll.
        ++settings.nPollsSinceA811;
        if (settings.nPollsSinceA811 > settings.nReadyAfterPolls)
            ReplyStatus(pA, q, kBusy);
        return;
    }
    // Any other selector reaches this point only when no panel handler took the chunk request.
    Violation(QStringLiteral("A5 01 signal frame without a panel handler"));
}

void CEmulatedFrame::OnCmdA814(const QByteArray &q, QList<Action> *pA)
{
    m_state.settings.a814Flag = Byte(q, 5);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnAgcValue(const QByteArray &q, QList<Action> *pA)
{
    Settings &settings = m_state.settings;
    // When unsupported, the frame answers kOther and stores nothing.
    if (!settings.bAgcValueSupported) {
        ReplyStatus(pA, q, kOther);
        return;
    }
    // Layout: [5] mode, [6..7] T value and [8..9] R value, both little-endian.
    settings.nAgcMode = Byte(q, 5);
    settings.nTAgc = GetU16Le(q, 6);
    settings.nRAgc = GetU16Le(q, 8);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnCmdA804(const QByteArray &q, QList<Action> *pA)
{
    // Only bytes [10..11] of the request are read; the rest is ignored.
    m_state.settings.nA804Value = GetU16Le(q, 10);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnAgcRange(const QByteArray &, QList<Action> *pA)
{
    const Settings &settings = m_state.settings;
    QByteArray r = DataReply(kAgcRange);
    // The length of 10 covers four 16-bit T values at 5..12 and two single-byte R values at
    // 13..14.
    r[3] = char(10);
    PutU16Le(&r, 5, settings.tAgc[0]);
    PutU16Le(&r, 7, settings.tAgc[1]);
    PutU16Le(&r, 9, settings.tAgc[2]);
    PutU16Le(&r, 11, settings.tAgc[3]);
    r[13] = char(settings.rAgc[0]);
    r[14] = char(settings.rAgc[1]);
    Reply(pA, r);
}

void CEmulatedFrame::OnDeviceState(const QByteArray &, QList<Action> *pA)
{
    Settings &settings = m_state.settings;
    QByteArray r = DataReply(kDeviceState);
    r[3] = char(3);
    QVector<quint8> st{settings.state[0], settings.state[1], settings.state[2]};
    // Queued busy states take precedence and are consumed one per request, in order.
    if (!settings.busyStates.isEmpty()) {
        st = settings.busyStates.takeFirst();
    } else if (settings.bBusyChanging) {
        ++settings.state[0];
        st = QVector<quint8>{settings.state[0], settings.state[1], 0x10};
    }
    // A queued entry shorter than three bytes leaves the remaining bytes as DataReply set them;
    // extra entries are ignored.
    for (int i = 0; i < 3 && i < st.size(); ++i)
        r[5 + i] = char(st[i]);
    Reply(pA, r);
}

void CEmulatedFrame::OnTouchFormatRead(const QByteArray &, QList<Action> *pA)
{
    ReplyPair(pA, kTouchFormatRead, m_state.settings.usb);
}

void CEmulatedFrame::OnTouchFormat(const QByteArray &q, QList<Action> *pA)
{
    TakePair(q, pA, m_state.settings.usb);
}

// ---------------------------------------------------------------- calibration

void CEmulatedFrame::OnCalPrepare(const QByteArray &, QList<Action> *pA)
{
    // OnCalCorners checks this flag. Nothing in this file clears it.
    m_state.cal.bPrepared = true;
    Reply(pA, DataReply(kCalPrepare));
}

void CEmulatedFrame::OnCalCorners(const QByteArray &q, QList<Action> *pA)
{
    Calibration &cal = m_state.cal;
    if (Byte(q, 5) != 0x01)
        Violation(QStringLiteral("A1 02 without 01 at [5]"));
    // The request holds four big-endian corners at [6..21]: (lx, ly), (rx, ly), (rx, ry), (lx,
    // ry). Only these four distinct values are kept.
    const quint16 lx = GetU16Be(q, 6), ly = GetU16Be(q, 8), rx = GetU16Be(q, 10);
    const quint16 ry = GetU16Be(q, 16);
    // Mismatches and a missing prepare step are only reported. The values are still stored and the
    // reply is still sent.
    if (GetU16Be(q, 12) != ly || GetU16Be(q, 14) != rx || GetU16Be(q, 18) != lx || GetU16Be(q, 20) != ry)
        Violation(QStringLiteral("A1 02 corner points disagree"));
    if (!cal.bPrepared)
        Violation(QStringLiteral("A1 02 without A1 01 first"));
    cal.value[0] = lx;
    cal.value[1] = ly;
    cal.value[2] = rx;
    cal.value[3] = ry;
    Reply(pA, DataReply(kCalCorners));
}

void CEmulatedFrame::OnCalData(const QByteArray &, QList<Action> *pA)
{
    Reply(pA, CornerBlock(kCalData.nCmd, kCalData.ReplySub()));
}

void CEmulatedFrame::OnCalSaveAsDefault(const QByteArray &q, QList<Action> *pA)
{
    // Only the defaults change; the current values stay as they are.
    std::copy(m_state.cal.value, m_state.cal.value + 4, m_state.cal.defaults);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnCalReset(const QByteArray &q, QList<Action> *pA)
{
    // Restores the current values from the factory set; defaults and flash stay as they are.
    std::copy(m_state.cal.factory, m_state.cal.factory + 4, m_state.cal.value);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnCalSaveToFlash(const QByteArray &q, QList<Action> *pA)
{
    if (Byte(q, 5) != 0x01)
        Violation(QStringLiteral("A1 03 without 01 at [5]"));
    // Unlike the other save commands, this one answers with a data reply instead of a status
    // reply.
    std::copy(m_state.cal.value, m_state.cal.value + 4, m_state.cal.flash);
    Reply(pA, DataReply(kCalSaveToFlash));
}

void CEmulatedFrame::OnCalFormatRead(const QByteArray &, QList<Action> *pA)
{
    QByteArray r = DataReply(kCalFormatRead);
    r[3] = char(4);
    // The declared length of 4 covers bytes 5..8; only the last of them, [8], holds the format.
    r[8] = char(m_state.cal.format);
    Reply(pA, r);
}

void CEmulatedFrame::OnCalFormat(const QByteArray &q, QList<Action> *pA)
{
    m_state.cal.format = Byte(q, 5);
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnCmdCF02(const QByteArray &q, QList<Action> *pA)
{
    // Compares request bytes 5..10 with a fixed sequence; a difference is reported but still
    // answered.
    if (q.mid(5, 6) != QByteArray::fromHex("020305FC0108"))
        Violation(QStringLiteral("CF 02 payload differs"));
    Reply(pA, DataReply(kCmdCF02));
}

void CEmulatedFrame::OnCmd0108(const QByteArray &, QList<Action> *pA)
{
    Reply(pA, DataReply(kCmd0108));
}

void CEmulatedFrame::OnCalEnd(const QByteArray &, QList<Action> *)
{
    m_state.cal.bEnded = true; // end of calibration: write only, never answered
}

void CEmulatedFrame::OnCalStep(const QByteArray &q, QList<Action> *pA)
{
    // Calibration step s = 0 (begin), 1..4 (targets), 5 (check): the frame
    // answers when the operator has touched the target.
    const quint8 step = Byte(q, 2);
    // An out-of-range step is neither recorded nor answered.
    if (step > kLastCalStep) {
        Violation(QStringLiteral("calibration step %1").arg(step));
        return;
    }
    Calibration &cal = m_state.cal;
    cal.nLastStep = step;
    // A negative touch delay simulates an operator who never touches the target: the step is
    // recorded but never answered.
    if (cal.nTouchDelayMs < 0)
        return;
    // Each step is answered with the next step's number, so step 2 gets sub 3 after nTouchDelayMs.
    // The check step instead answers with kCalEnd's sub and puts nCheckResult in [3].
    QByteArray r = DataReply(kCalCommand, step == kLastCalStep ? kCalEnd.nSub : quint8(step + 1));
    if (step == kLastCalStep)
        r[3] = char(cal.nCheckResult);
    Reply(pA, r, cal.nTouchDelayMs);
}

void CEmulatedFrame::OnFineTuneRead(const QByteArray &, QList<Action> *pA)
{
    const Calibration &cal = m_state.cal;
    QByteArray r = DataReply(kFineTuneRead);
    // The length of 8 covers bytes 5..12: entries 0 and 1 as single bytes, entry 2 as a 16-bit
    // value at 7..8, and entries 3..6 at 9..12.
    r[3] = char(8);
    r[5] = char(cal.fineTune[0]);
    r[6] = char(cal.fineTune[1]);
    PutU16Le(&r, 7, quint16(cal.fineTune[2]));
    for (int i = 3; i < 7; ++i)
        r[6 + i] = char(cal.fineTune[i]);
    Reply(pA, r);
}

void CEmulatedFrame::OnFineTuneWrite(const QByteArray &q, QList<Action> *pA)
{
    Calibration &cal = m_state.cal;
    if (Byte(q, 3) != 0x08)
        Violation(QStringLiteral("A2 00 with [3] other than 8"));
    // Byte [6] decides whether values are present: 0 means none, and every value byte must then
    // still be FF. Only the first byte that is not FF is reported.
    if (Byte(q, 6) == 0) {
        // Without values: [5] and [7..12] keep their FF preset.
        for (int i : {5, 7, 8, 9, 10, 11, 12})
            if (Byte(q, i) != 0xFF) {
                Violation(QStringLiteral("A2 00 without values: byte %1 is not FF").arg(i));
                break;
            }
    } else if (Byte(q, 6) != 1) {
        Violation(QStringLiteral("A2 00 with [6] neither 0 nor 1"));
    }
    // Values are stored only when [6] is exactly 1. They are read from the same positions
    // OnFineTuneRead writes, with entry 1 forced to 1.
    if (Byte(q, 6) == 1) {
        cal.fineTune[0] = Byte(q, 5);
        cal.fineTune[1] = 1;
        cal.fineTune[2] = GetU16Le(q, 7);
        for (int i = 3; i < 7; ++i)
            cal.fineTune[i] = Byte(q, 6 + i);
    }
    // The padding from 13 to 63 must be FF. A bad byte is reported, but the request is still
    // acknowledged.
    for (int i = 13; i < 64; ++i)
        if (Byte(q, i) != 0xFF) {
            Violation(QStringLiteral("A2 00 byte %1 is not FF").arg(i));
            break;
        }
    ReplyStatus(pA, q, kDone);
}

void CEmulatedFrame::OnExitFineTuning(const QByteArray &q, QList<Action> *pA)
{
    // A 0 byte leaves bFineTuning set; any other value clears it.
    m_state.cal.bFineTuning = Byte(q, 5) == 0;
    ReplyStatus(pA, q, kDone);
}

// ---------------------------------------------------------------- bootloader jump

void CEmulatedFrame::OnJumpToBoot(const QByteArray &, QList<Action> *pA)
{
    const Boot &boot = m_state.boot;
    // The status reply is queued before the device change, so it goes out while the application is
    // still present.
    Reply(pA, StatusReplyFor(kJumpToBoot.nCmd, kJumpToBoot.nSub, kJumping));
    Action a;
    // A device that never returns is unplugged with no replug.
    if (boot.bNeverReturns) {
        a.kind = Action::Unplug;
    } else {
        a.kind = Action::Replug;
        // A boot that fails to start comes back in Application mode after nBootArrivalMs instead
        // of in Bootloader mode.
        a.mode = boot.bBootFailsToStart ? Mode::Application : Mode::Bootloader;
        a.backAfterMs = boot.nBootArrivalMs;
    }
    // The delay applies to the unplug or replug action, not to the status reply before it.
    a.delayMs = boot.nJumpDelayMs;
    pA->append(a);
}
