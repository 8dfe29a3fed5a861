/*
 * Records each dispatcher call by appending its arguments to the public list kept for that call,
 * so a test can read the calls back in the order they came. Clear empties all four lists at once
 * between steps.
 */
#include "shelltestwindow.h"

// Empties the records only; the work type set on the window stays as it was.
void CShellTestWindow::Clear()
{
    statuses.clear();
    deviceInfos.clear();
    errors.clear();
    batchesNotHeld.clear();
}

void CShellTestWindow::InsertUsbDeviceForMainwindow(bool value)
{
    statuses.append(value);
}

void CShellTestWindow::InitDeviceInfoForUI(QList<QPair<QString, QString>> lstDevInfo,
                                           QList<QPair<QString, QString>> lstAppInfo)
{
    deviceInfos.append({lstDevInfo, lstAppInfo});
}

void CShellTestWindow::ShowErrorMessage(int32_t errorCode, QString task, CFrameIdentity frame)
{
    errors.append({errorCode, task, frame});
}

void CShellTestWindow::ShowBatchInfoNotHeld(QString strWritten, int32_t nReadBack, QString strHeld,
                                            CFrameIdentity frame)
{
    batchesNotHeld.append({strWritten, nReadBack, strHeld, frame});
}
