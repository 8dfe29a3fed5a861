/*
 * Declares the recording window. Each of its four slots has a matching public list of plain
 * records: statuses, device information pairs, errors and batches not held. The work type a test
 * sets with SetWorkType is what GetWorkType reports.
 */
#pragma once

#include "frameidentity.h"
#include "imainwindow.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <cstdint>

// A main window for dispatcher tests: it records what the dispatcher tells
// it (device status, device information, error reports) and answers the work
// type the test sets.
class CShellTestWindow : public QWidget, public IMainWindow
{
    Q_OBJECT

public:
    using InfoList = QList<QPair<QString, QString>>;

    struct SDeviceInfo
    {
        InfoList lstDevInfo;
        InfoList lstAppInfo;
    };
    struct SError
    {
        int32_t nCode;
        QString task;
        CFrameIdentity frame;
    };
    struct SBatchNotHeld
    {
        QString written;
        int32_t nReadBack;
        QString held;
        CFrameIdentity frame;
    };

    eWorkType GetWorkType() const override { return m_eWorkType; }
    QWidget* GetWindowWidget() override { return this; }
    void SetWorkType(eWorkType type) { m_eWorkType = type; }

    // One entry per InsertUsbDeviceForMainwindow call, holding the value it received, oldest
    // first.
    QList<bool> statuses;
    QList<SDeviceInfo> deviceInfos;
    QList<SError> errors;
    QList<SBatchNotHeld> batchesNotHeld;

    void Clear();

public slots:
    void InsertUsbDeviceForMainwindow(bool value);
    void InitDeviceInfoForUI(QList<QPair<QString, QString>> lstDevInfo,
                             QList<QPair<QString, QString>> lstAppInfo);
    // frame defaults to a default-constructed CFrameIdentity, so a call that passes only the code
    // and task is still recorded with a frame.
    void ShowErrorMessage(int32_t errorCode, QString task, CFrameIdentity frame = CFrameIdentity());
    void ShowBatchInfoNotHeld(QString strWritten, int32_t nReadBack, QString strHeld,
                              CFrameIdentity frame = CFrameIdentity());

private:
    // The work type GetWorkType reports until a test calls SetWorkType.
    eWorkType m_eWorkType = MAINWORK;
};
