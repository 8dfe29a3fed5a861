#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

class CTaskContext;
class HardwareInterface;
class IDeviceHost;

// The calibration tasks of the dispatcher: the four-point steps, finishing
// and failing, reset, saving, reading the values, the manual edge moves, the
// calibration format and the transfer of values to the frame; with the step
// time-out and the interruption of a waiting step.
//
// Every row runs on the worker thread against the current device object as a
// HardwareInterface, under the device mutex it takes itself; without a live
// frame it does nothing. Answers go to the calibration screens as the
// calibration message (EmitCalibrateMsg) and a few plain signals, which the
// dispatcher passes on as its own; a screen that posts a task with itself as
// the argument is answered by name as well (viewcontract.h).
//
// Threads: ChangeCalStepTimeout and ExitCurrentWork run on the GUI thread
// without the device mutex (the worker holds it while a step waits for the
// frame, and ExitCurrentWork is what ends that wait); StopsCountedFor runs
// where a task is posted. What they share with the worker is atomic. The
// keeping of the tuning screens is the worker's alone. It takes no lock of
// its own: the device mutex only, inside each row.
class CCalibrationDriver : public QObject
{
    Q_OBJECT

public:
    CCalibrationDriver(IDeviceHost& host, QObject* pParent);

    // Time-out of one wait of a calibration step, in ms (30000 at the start).
    int GetCalStepTimeout() const { return m_nCalStepTimeout.load(); }
    // Seconds of the target screen's count-down: above 9 they become the
    // step time-out, anything else gives 10 s.
    void ChangeCalStepTimeout(int timeOut);
    // Ends a calibration step that waits for the frame (GUI thread, without
    // the device mutex).
    void ExitCurrentWork();
    // The stops a task is posted with: a step of the four-point run (nStep 0
    // for "STEP_BEGIN" up to 5 for "STEP_CHECK") carries the count of its
    // run's begin, any other task (nStep < 0) the count now.
    quint64 StopsCountedFor(int nStep);
    // A calibration value of the live frame, 0 while there is none; waits
    // for the device mutex.
    int32_t CalValue(int32_t (HardwareInterface::*pGetter)());

    // Rows of the task table (worker thread). The row's argument: the step
    // of RunStep, the edge of RunMoveEdge (with its direction in the flag),
    // the flash save of RunSave and the write of RunFormat (flag).
    int32_t RunInitDeviceCalData(const CTaskContext& ctx);
    int32_t RunStep(const CTaskContext& ctx);
    int32_t RunEndOk(const CTaskContext& ctx);
    int32_t RunEndFail(const CTaskContext& ctx);
    int32_t RunResetCalData(const CTaskContext& ctx);
    int32_t RunSave(const CTaskContext& ctx);
    int32_t RunGetCalData(const CTaskContext& ctx);
    int32_t RunMoveEdge(const CTaskContext& ctx);
    int32_t RunFormat(const CTaskContext& ctx);
    int32_t RunSendCalDataToDev(const CTaskContext& ctx);
    int32_t RunSendFileCalParam(const CTaskContext& ctx);
    int32_t RunReadCalValues(const CTaskContext& ctx);

signals:
    // See HandleWork's signals of the same names.
    void UpdateCalStep(int step);
    void UpdateCalibrationData();
    void emitResetCallBack(bool);
    void EmitCalibrateMsg(QJsonObject msg);
    void EmitCalibrationSaved(QString task, int result);
    void EmitSaveCalibrateFileParamToDev(bool);

private:
    // The caller holds the device mutex.
    QJsonObject BuildCalibrateMsg(HardwareInterface* pDevice);
    void EmitCalibrateResult(int32_t nResult);
    // The values LX, LY, RX, RY a task carries into the object.
    static void SetCalValues(HardwareInterface* pDevice, const QVector<int>& values);
    void ResetCalibration(HardwareInterface* pDevice);
    void NoteCalKeepResult(int32_t nResult);

    IDeviceHost& m_host;
    std::atomic<int> m_nCalStepTimeout{30000};
    // Stops of the waiting calibration work (ExitCurrentWork) so far: a
    // step task posted before one that had not yet reached the frame ends
    // as interrupted instead of waiting.
    std::atomic<quint64> m_nWorkStops{0};
    // m_nWorkStops when the last "STEP_BEGIN" was posted: a stop since then
    // ends every step of that four-point run, also one still queued or one
    // the view posts for an answer that came before the stop.
    std::atomic<quint64> m_nStopsAtCalRun{0};
    // Worker thread: a keeping of the tuning screens runs ("SET_CAL_FMT" up
    // to "GET_CAL_DATA"), and its first failure.
    bool m_bCalKeeping = false;
    int32_t m_nCalKeepResult = 0;
};
