#include "touchformatkeeper.h"

#include "deviceerror.h"
#include "hardwareinterface.h"
#include "idevicehost.h"
#include "taskcontext.h"

#include <QDebug>
#include <QMutexLocker>

CTouchFormatKeeper::CTouchFormatKeeper(IDeviceHost& host, QObject* pParent) : QObject(pParent), m_host(host)
{
}

int32_t CTouchFormatKeeper::RunStart(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice)
        return 0;
    // The touch formats read first are kept here until the exit gives them
    // back, with what tells the frame apart if it is plugged again
    // meanwhile (its object is then another one). Only formats the frame
    // reported: after a failed read the object holds older values.
    SFineTuneStart start;
    const int32_t nRead = pDevice->GetTouchFormat();
    if (nRead >= 0) {
        start.eKept = EFormatsKept::Kept;
        start.nUsb1 = uint8_t(pDevice->GetUsb1TouchFormat());
        start.nUsb2 = uint8_t(pDevice->GetUsb2TouchFormat());
    } else {
        start.eKept = EFormatsKept::NotRead;
        start.nReadResult = nRead;
    }
    // The McuID the frame answers now: the one its return is known by.
    QString strMcuId;
    if (pDevice->QueryMcuID(&strMcuId) < 0)
        strMcuId.clear();
    else
        m_host.NoteFrameMcuID(strMcuId);
    start.frame = m_host.CurrentFrame().WithMcuID(strMcuId);
    // A frame that an earlier fine tuning could not give its formats back to
    // is still in the mouse format: what it had before that one is what this
    // one gives back. Formats kept for another frame are given up when this
    // one keeps formats of its own (there is room for one frame's), else
    // they stay owed.
    const SFineTuneStart owed = TakeOwedTouchFormats();
    if (owed.eKept == EFormatsKept::Kept) {
        if (owed.frame.HasMcuID(start.frame.McuID())) {
            if (start.eKept == EFormatsKept::NotRead)
                qInfo().noquote() << "StartFineTuningCalibrate : the frame's touch formats could not be read,"
                                  << QStringLiteral("0x%1").arg(uint32_t(nRead), 0, 16);
            start.eKept = EFormatsKept::Kept;
            start.nUsb1 = owed.nUsb1;
            start.nUsb2 = owed.nUsb2;
            qInfo().noquote() << "StartFineTuningCalibrate : the frame (McuID" << owed.frame.McuID()
                              << ") still waits for its touch formats" << FormatsText(owed)
                              << "; this fine tuning gives them back";
        } else if (start.eKept == EFormatsKept::Kept) {
            qWarning().noquote() << "StartFineTuningCalibrate : a new fine tuning starts; the touch formats"
                                 << FormatsText(owed) << "kept for the frame with McuID" << owed.frame.McuID()
                                 << "are not given back";
        } else {
            OweTouchFormats(owed);
        }
    }
    if (start.eKept == EFormatsKept::NotRead) {
        qWarning().noquote() << "StartFineTuningCalibrate : the frame's touch formats could not be read,"
                             << QStringLiteral("0x%1;").arg(uint32_t(nRead), 0, 16)
                             << "they will not be given back when fine tuning ends";
        emit EmitTouchFormatsUnread();
    }
    m_fineTuneStart = start;
    pDevice->SetTouchFormat(1, 1);
    pDevice->ReadFineTuneParams();
    pDevice->WriteFineTuneParams(false);
    pDevice->ExitFineTuning(0);
    return 0;
}

int32_t CTouchFormatKeeper::RunExit(const CTaskContext& ctx)
{
    int32_t nFormats = ERROR_CODE_NULL_DEVICE;
    const SFineTuneStart start = m_fineTuneStart;
    m_fineTuneStart = SFineTuneStart();
    bool bGivenBack = false;
    bool bOwed = false;
    {
        QMutexLocker lock(m_host.GetDeviceMutex());
        if (HardwareInterface* pDevice = m_host.TaskLive(ctx)) {
            // Only the frame fine tuning started on leaves it and gets its
            // formats back: the frame of the start, or (plugged again) one
            // that answers with the McuID read at the start. Nothing goes to
            // another frame, nor to one that is out.
            const CFrameIdentity now = m_host.CurrentFrame();
            bool bStartFrame = start.eKept == EFormatsKept::NoStart || start.frame.IsSameAs(now);
            QString strMcuId;
            if (!bStartFrame && now.IsAttached() && pDevice->QueryMcuID(&strMcuId) >= 0)
                bStartFrame = start.frame.HasMcuID(strMcuId);
            if (now.IsAttached() && bStartFrame) {
                pDevice->WriteFineTuneParams(pDevice->GetFineTune1() == 1);
                pDevice->ExitFineTuning(1);
            }
            if (start.eKept == EFormatsKept::NotRead) {
                // Nothing is known to give back: the frame stays as it is.
                nFormats = start.nReadResult;
                qWarning().noquote() << "ExitFineTuningCalibrate : the frame's touch formats were not read when"
                                     << "fine tuning started; no touch formats are given back";
            } else if (!now.IsAttached()) {
                // The frame is out: nothing reaches it now.
                nFormats = ERROR_CODE_LOST_DEVICE;
            } else if (!bStartFrame) {
                qWarning().noquote()
                    << "ExitFineTuningCalibrate : the frame is not the one fine tuning started on (McuID"
                    << (start.frame.McuID().isEmpty() ? QStringLiteral("unread") : start.frame.McuID()) << "then,"
                    << (strMcuId.isEmpty() ? QStringLiteral("unread") : strMcuId)
                    << "now); nothing is sent to it, no touch formats are given back";
            } else if (start.eKept == EFormatsKept::NoStart) {
                // No start found a frame: the object's own formats.
                nFormats = pDevice->SetTouchFormat(uint8_t(pDevice->GetUsb1TouchFormat()),
                                                   uint8_t(pDevice->GetUsb2TouchFormat()));
            } else {
                nFormats = pDevice->SetTouchFormat(start.nUsb1, start.nUsb2);
                bGivenBack = nFormats >= 0;
            }
        }
        // The frame that fine tuning started on did not get its formats back
        // (it is out, it did not take them, or another one is here): they
        // wait for its return, under the device mutex, so that an arrival
        // handled meanwhile sees them.
        if (start.eKept == EFormatsKept::Kept && !bGivenBack) {
            if (start.frame.McuID().isEmpty()) {
                qWarning().noquote() << "ExitFineTuningCalibrate : no McuID was read when fine tuning started; the"
                                     << "touch formats" << FormatsText(start)
                                     << "cannot be given back to the frame when it returns";
            } else {
                OweTouchFormats(start);
                bOwed = true;
            }
        }
    }
    const bool bFormatsRead = start.eKept != EFormatsKept::NotRead;
    if (nFormats < 0 && nFormats != ERROR_CODE_NULL_DEVICE && bFormatsRead) {
        qWarning().noquote() << "ExitFineTuningCalibrate : the frame did not take back its touch formats,"
                             << QStringLiteral("0x%1").arg(uint32_t(nFormats), 0, 16);
    }
    if (bOwed) {
        qWarning().noquote() << "ExitFineTuningCalibrate : the touch formats" << FormatsText(start)
                             << "are kept for the frame with McuID" << start.frame.McuID()
                             << "and given back when it arrives again";
        emit EmitTouchFormatsOwed();
    }
    // The fine-tuning screen posts it itself when the program ends and waits
    // for this answer (the slot posts it without a poster).
    if (ctx.mPara)
        ctx.Answer(ViewContract::kFineTuningExited, int(nFormats), bFormatsRead);
    return 0;
}

int32_t CTouchFormatKeeper::RunGiveBack(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice || !m_bFormatsOwed.load())
        return 0;
    SFineTuneStart owed;
    {
        QMutexLocker owedLock(&m_formatsOwedMutex);
        owed = m_formatsOwed;
    }
    QString strMcuId;
    if (pDevice->QueryMcuID(&strMcuId) < 0)
        strMcuId.clear();
    if (!owed.frame.HasMcuID(strMcuId)) {
        qWarning().noquote() << "GiveBackTouchFormats : the frame that arrived (McuID"
                             << (strMcuId.isEmpty() ? QStringLiteral("unread") : strMcuId)
                             << ") keeps its own touch formats; those kept for the frame with McuID"
                             << owed.frame.McuID() << "wait for it";
        return 0;
    }
    const int32_t nRet = pDevice->SetTouchFormat(owed.nUsb1, owed.nUsb2);
    if (nRet < 0) {
        // Not reported as an error of a task: nobody asked for it now.
        qWarning().noquote() << "GiveBackTouchFormats : the frame with McuID" << owed.frame.McuID()
                             << "did not take back its touch formats" << FormatsText(owed) << ","
                             << QStringLiteral("0x%1;").arg(uint32_t(nRet), 0, 16) << "they wait for its next return";
        return 0;
    }
    TakeOwedTouchFormats();
    qInfo().noquote() << "GiveBackTouchFormats : the frame with McuID" << owed.frame.McuID()
                      << "has its touch formats" << FormatsText(owed) << "back";
    emit EmitTouchFormatsGivenBack();
    return 0;
}

void CTouchFormatKeeper::OweTouchFormats(const SFineTuneStart& start)
{
    QMutexLocker lock(&m_formatsOwedMutex);
    m_formatsOwed = start;
    m_bFormatsOwed = true;
}

CTouchFormatKeeper::SFineTuneStart CTouchFormatKeeper::TakeOwedTouchFormats()
{
    QMutexLocker lock(&m_formatsOwedMutex);
    const SFineTuneStart owed = m_formatsOwed;
    m_formatsOwed = SFineTuneStart();
    m_bFormatsOwed = false;
    return owed;
}

void CTouchFormatKeeper::WarnOfOwedTouchFormats()
{
    if (!m_bFormatsOwed.load())
        return;
    const SFineTuneStart owed = TakeOwedTouchFormats();
    qWarning().noquote() << "StopWorker : the frame with McuID" << owed.frame.McuID()
                         << "did not return; its touch formats" << FormatsText(owed)
                         << "were never given back";
}

QString CTouchFormatKeeper::FormatsText(const SFineTuneStart& formats)
{
    return QStringLiteral("%1/%2").arg(formats.nUsb1).arg(formats.nUsb2);
}
