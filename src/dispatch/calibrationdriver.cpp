#include "calibrationdriver.h"

#include "calibratemessage.h"
#include "deviceerror.h"
#include "handlework.h"
#include "hardwareinterface.h"
#include "idevicehost.h"
#include "taskcontext.h"

#include <QDebug>
#include <QMutexLocker>
#include <climits>

namespace {
// The step time-out the count-down can ask for at the least, in ms.
constexpr int kMinStepTimeoutMs = 10000;
// A step answer that names no target (neither 1..5 nor the check result)
// ends the step as a runtime error of the step command.
const int32_t kStepRuntimeError =
    HardwareInterface::FamilyCode(CommandFamily::kDoCalStep, HandleWork::ERROR_CLASS_RUNTIME);
} // namespace

CCalibrationDriver::CCalibrationDriver(IDeviceHost& host, QObject* pParent) : QObject(pParent), m_host(host)
{
}

// ---------------------------------------------------------------------------
// GUI thread

void CCalibrationDriver::ChangeCalStepTimeout(int timeOut)
{
    // Seconds of the on-screen count-down; ten seconds at the least.
    int nMs = kMinStepTimeoutMs;
    if (timeOut > 9)
        nMs = timeOut > INT_MAX / 1000 ? INT_MAX : timeOut * 1000;
    m_nCalStepTimeout = nMs;
}

void CCalibrationDriver::ExitCurrentWork()
{
    // Without the device mutex: the worker holds it while a step waits for
    // the frame, and this call is what ends that wait (clears the object's
    // run flag and turns reception off). The object cannot be replaced
    // meanwhile (the pointer's own lock).
    if (m_host.CurrentFrame().IsLive())
        qInfo().noquote() << "ExitCurrentWork" << ": the waiting calibration work is interrupted";
    // Counted first: a step that begins its operation after the count was
    // read sees this stop in the device object (RunStep).
    ++m_nWorkStops;
    m_host.InterruptDeviceWait();
}

quint64 CCalibrationDriver::StopsCountedFor(int nStep)
{
    const quint64 nStops = m_nWorkStops.load();
    if (nStep == 0) {
        m_nStopsAtCalRun = nStops;
        return nStops;
    }
    if (nStep > 0)
        return m_nStopsAtCalRun.load();
    return nStops;
}

int32_t CCalibrationDriver::CalValue(int32_t (HardwareInterface::*pGetter)())
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.LiveDevice();
    return pDevice ? (pDevice->*pGetter)() : 0;
}

// ---------------------------------------------------------------------------
// Helpers of the rows (worker thread, device mutex held)

QJsonObject CCalibrationDriver::BuildCalibrateMsg(HardwareInterface* pDevice)
{
    return CCalibrateMessage::DeviceForm(pDevice->GetPropertyList(), pDevice->GetCalLX(), pDevice->GetCalLY(),
                                         pDevice->GetCalRX(), pDevice->GetCalRY());
}

void CCalibrationDriver::SetCalValues(HardwareInterface* pDevice, const QVector<int>& values)
{
    // A task that carries no values sends those the object holds.
    if (values.size() != 4)
        return;
    pDevice->SetCalLX(values[0]);
    pDevice->SetCalLY(values[1]);
    pDevice->SetCalRX(values[2]);
    pDevice->SetCalRY(values[3]);
}

void CCalibrationDriver::EmitCalibrateResult(int32_t nResult)
{
    emit EmitCalibrateMsg(CCalibrateMessage::ResultForm(nResult));
}

void CCalibrationDriver::ResetCalibration(HardwareInterface* pDevice)
{
    const int32_t nReset = pDevice->ResetCalData();
    if (nReset != 0) {
        emit emitResetCallBack(false);
        EmitCalibrateResult(nReset);
        return;
    }
    emit emitResetCallBack(true);
    const int32_t nRead = pDevice->GetCalData();
    if (nRead == 0)
        emit UpdateCalibrationData();
    else
        EmitCalibrateResult(nRead);
}

// ---------------------------------------------------------------------------
// Rows

int32_t CCalibrationDriver::RunInitDeviceCalData(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice)
        return 0;
    const int32_t nRet = pDevice->InitDeviceCalData();
    if (nRet >= 0) {
        emit EmitCalibrateMsg(BuildCalibrateMsg(pDevice));
        m_host.EmitDeviceInformation(pDevice);
    }
    return nRet;
}

int32_t CCalibrationDriver::RunStep(const CTaskContext& ctx)
{
    const int nStep = ctx.nArg;
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice)
        return 0;

    qInfo().noquote() << "ProcessTask" << ":" + ctx.task;
    int nNext = 0;
    // One operation for the stop: the stops are counted after it began, so a
    // stop since the task (or its four-point run) was posted is seen either
    // here or by the step's own wait, never lost in between.
    int32_t nRet = pDevice->AsOneOperation([&] {
        if (m_nWorkStops.load() != ctx.nStopsAtStart) {
            qInfo().noquote() << "ProcessTask" << ":" + ctx.task << "stopped before it reached the frame";
            return HardwareInterface::FamilyCode(CommandFamily::kDoCalStep, ERROR_CODE_INTERRUPT);
        }
        return pDevice->DoCalStep(nStep, &nNext, m_nCalStepTimeout.load());
    });
    if (nRet == 0 && (nNext < 1 || nNext > 7)) {
        // The frame answered the step without naming a target or a check
        // result; the screens could only wait for ever.
        qWarning().noquote() << "ProcessTask" << ":" + ctx.task << "answered without a next step:" << nNext;
        nRet = kStepRuntimeError;
    }
    if (nRet != 0) {
        // Leave the frame's calibration mode before the failure is reported.
        ResetCalibration(pDevice);
        pDevice->SendCmd01FF();
        emit EmitCalibrateMsg(BuildCalibrateMsg(pDevice));
        EmitCalibrateResult(nRet);
        return 0;
    }
    if (nNext == HardwareInterface::CAL_CHECK_ACCEPTED)
        qInfo().noquote() << "ProcessTask" << ":" + ctx.task << "the frame accepts the calibration";
    else if (nNext == HardwareInterface::CAL_CHECK_DEVIATION_TOO_LARGE)
        qInfo().noquote() << "ProcessTask" << ":" + ctx.task << "the frame reports the deviation as too large";
    else
        emit UpdateCalStep(nNext);
    emit EmitCalibrateMsg(CCalibrateMessage::StepForm(nNext));
    return 0;
}

int32_t CCalibrationDriver::RunEndOk(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice) {
        // The frame left before its calibration was stored.
        emit EmitCalibrationSaved(ctx.task, ERROR_CODE_NULL_DEVICE);
        return 0;
    }
    qInfo().noquote() << "ProcessTask" << ":STEP_END_OK";
    pDevice->SendCmd01FF();
    // Every save is tried; the first that failed is the one reported.
    const int32_t results[] = {pDevice->SaveCalToFlash(), pDevice->SaveCalAsDefault(), pDevice->GetCalData()};
    int32_t nSaved = 0;
    for (int32_t nResult : results) {
        if (nResult != 0) {
            EmitCalibrateResult(nResult);
            nSaved = nResult;
            break;
        }
    }
    emit EmitCalibrationSaved(ctx.task, int(nSaved));
    const int32_t nRet = pDevice->GetCalData();
    if (nRet >= 0)
        emit EmitCalibrateMsg(BuildCalibrateMsg(pDevice));
    return nRet;
}

void CCalibrationDriver::NoteCalKeepResult(int32_t nResult)
{
    if (m_bCalKeeping && m_nCalKeepResult == 0 && nResult != 0)
        m_nCalKeepResult = nResult;
}

int32_t CCalibrationDriver::RunEndFail(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice)
        return 0;
    qInfo().noquote() << "ProcessTask" << ":STEP_END_FAIL";
    ResetCalibration(pDevice);
    pDevice->SendCmd01FF();
    emit EmitCalibrateMsg(BuildCalibrateMsg(pDevice));
    return 0;
}

int32_t CCalibrationDriver::RunResetCalData(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice)
        return 0;
    qInfo().noquote() << "RESET_CAL_DATA";
    ResetCalibration(pDevice);
    emit EmitCalibrateMsg(BuildCalibrateMsg(pDevice));
    return 0;
}

int32_t CCalibrationDriver::RunSave(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice) {
        NoteCalKeepResult(ERROR_CODE_NULL_DEVICE);
        return 0;
    }
    const bool bFlash = ctx.bArg;
    qInfo().noquote() << (bFlash ? "SAVE_TO_FALSH" : "SAVE_AS_DEFAULT");
    const int32_t nRet = bFlash ? pDevice->SaveCalToFlash() : pDevice->SaveCalAsDefault();
    NoteCalKeepResult(nRet);
    if (nRet == 0)
        emit UpdateCalibrationData();
    else
        EmitCalibrateResult(nRet);
    return 0;
}

int32_t CCalibrationDriver::RunGetCalData(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    const int32_t nRet = pDevice ? pDevice->GetCalData() : ERROR_CODE_NULL_DEVICE;
    // The read-back ends a keeping of the tuning screens: reported once.
    if (m_bCalKeeping) {
        NoteCalKeepResult(nRet < 0 ? nRet : 0);
        m_bCalKeeping = false;
        emit EmitCalibrationSaved(ctx.task, int(m_nCalKeepResult));
    }
    if (!pDevice)
        return 0;
    if (nRet >= 0)
        emit EmitCalibrateMsg(BuildCalibrateMsg(pDevice));
    return nRet;
}

int32_t CCalibrationDriver::RunMoveEdge(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice)
        return 0;
    const int32_t nRet = pDevice->MoveCalEdge(ctx.nArg, ctx.bArg);
    if (nRet < 0)
        EmitCalibrateResult(nRet);
    // The station keeps the moved value even when the frame did not take it:
    // the screen shows what the station now holds.
    emit UpdateCalibrationData();
    return 0;
}

int32_t CCalibrationDriver::RunFormat(const CTaskContext& ctx)
{
    const bool bWrite = ctx.bArg;
    if (bWrite) {
        // The first task of a keeping of the tuning screens.
        m_bCalKeeping = true;
        m_nCalKeepResult = 0;
    }
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice) {
        if (bWrite)
            NoteCalKeepResult(ERROR_CODE_NULL_DEVICE);
        return 0;
    }
    qInfo().noquote() << ctx.task;
    const int32_t nRet = bWrite ? pDevice->SetCalFormat() : pDevice->GetCalFormat();
    if (bWrite)
        NoteCalKeepResult(nRet < 0 ? nRet : 0);
    EmitCalibrateResult(nRet);
    return nRet;
}

int32_t CCalibrationDriver::RunSendCalDataToDev(const CTaskContext& ctx)
{
    int32_t nRet = ERROR_CODE_NULL_DEVICE;
    {
        QMutexLocker lock(m_host.GetDeviceMutex());
        HardwareInterface* pDevice = m_host.TaskLive(ctx);
        // Another frame: nothing sent, the screen hears it (TaskFailed).
        if (ctx.bRefused)
            return 0;
        if (pDevice) {
            SetCalValues(pDevice, ctx.values);
            nRet = pDevice->SendCalDataToDev();
            if (nRet < 0)
                EmitCalibrateResult(nRet);
            else
                emit UpdateCalibrationData();
        }
    }
    // The fine-tuning screen adjusts again only after this answer.
    if (ctx.mPara)
        ctx.Answer(ViewContract::kCalDataSent, int(nRet));
    return 0;
}

int32_t CCalibrationDriver::RunReadCalValues(const CTaskContext& ctx)
{
    // The cached values only: no frame command, so the manual screen never
    // waits on the GUI thread for a task that holds the device mutex.
    // A screen opened without a frame is shown zeros; one whose frame has
    // gone is answered nothing (its poster hears TaskFailed) and keeps what
    // it shows.
    int nValues[4] = {0, 0, 0, 0};
    {
        QMutexLocker lock(m_host.GetDeviceMutex());
        HardwareInterface* pDevice = m_host.TaskLive(ctx);
        if (ctx.bRefused)
            return 0;
        if (pDevice) {
            nValues[0] = pDevice->GetCalLX();
            nValues[1] = pDevice->GetCalLY();
            nValues[2] = pDevice->GetCalRX();
            nValues[3] = pDevice->GetCalRY();
        }
    }
    ctx.Answer(ViewContract::kCalValuesRead, nValues[0], nValues[1], nValues[2], nValues[3]);
    return 0;
}

int32_t CCalibrationDriver::RunSendFileCalParam(const CTaskContext& ctx)
{
    QMutexLocker lock(m_host.GetDeviceMutex());
    HardwareInterface* pDevice = m_host.TaskLive(ctx);
    if (!pDevice)
        return 0;
    SetCalValues(pDevice, ctx.values);
    int32_t nRet = pDevice->SendCalParam();
    if (nRet < 0) {
        emit EmitSaveCalibrateFileParamToDev(false);
        return nRet;
    }
    nRet = pDevice->SetCalFormat();
    if (nRet >= 0)
        nRet = pDevice->SaveCalToFlash();
    if (nRet >= 0)
        nRet = pDevice->SaveCalAsDefault();
    if (nRet >= 0)
        emit UpdateCalibrationData();
    // Stored only when every step succeeded: values sent but not saved are
    // not what the operator asked for (the dialog then reads the frame's
    // values back).
    emit EmitSaveCalibrateFileParamToDev(nRet >= 0);
    emit EmitCalibrateMsg(BuildCalibrateMsg(pDevice));
    m_host.EmitDeviceInformation(pDevice);
    return nRet;
}
