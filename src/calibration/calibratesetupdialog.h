#pragma once

#include "frameidentity.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>

namespace Ui {
class CalibrateSetUpDialog;
}

class HandleWork;
class HardwareInterface;
class QDateTime;

// "Calibrate SetUp": shows the four calibration values the station holds for
// the plugged frame, exports them to a calibration parameter file (INI,
// group "CalibrateParameter", keys LX, LY, RX, RY as decimal numbers) and
// imports such a file into the frame through the dispatcher's task
// "SendFileCalibrateParameterToDev".
//
// The dialog is for the frame whose values it showed when it opened: the
// export writes that frame's values and the import (the file's values travel
// with the task) goes to that frame only. The cached values are read through
// CDeviceAccess (a bounded wait, never across a box or a file dialog). The
// dialog is parented to the main window and outlives the dispatcher at the
// end of the program: its destructor does not reach it.
class CalibrateSetUpDialog : public QDialog
{
    Q_OBJECT

public:
    CalibrateSetUpDialog(QWidget* parent, HandleWork* pWork);
    ~CalibrateSetUpDialog() override;

    // Takes the frame current now and shows its cached values; called
    // before each opening.
    void UpdateDevCalParameter();

    // The largest calibration parameter file read (or, for the export,
    // rewritten): the four values take a hundred bytes; a larger file is
    // not read at all.
    static constexpr qint64 kMaxParameterFileBytes = 64 * 1024;

    // The four values of a calibration parameter file as read: each is 0
    // when absent or not a decimal integer. bRead false when the file was
    // not read at all (larger than kMaxParameterFileBytes, or no plain
    // file). bValid only when the file was read and all four are present,
    // decimal and in 0..65535; otherwise problem names the first fault.
    struct SFileValues
    {
        int32_t nLX = 0;
        int32_t nLY = 0;
        int32_t nRX = 0;
        int32_t nRY = 0;
        bool bRead = false;
        bool bValid = false;
        QString problem;
    };
    static SFileValues ReadParameterFile(const QString& path);
    // The name the export proposes at this local time (without the folder).
    static QString ExportFileName(const QDateTime& time);

public slots:
    void on_browseCalParameterFile_Btn_clicked(bool bIsCheck);
    void on_outputCalparameter_Btn_clicked(bool bIsCheck);
    void on_importCalParameter_Btn_clicked(bool bIsCheck);
    void ReciveSendCalParamToDevResult(bool result);
    // A task of the dialog that did not reach the frame (another frame came,
    // ERROR_TASK_OTHER_FRAME): the import failed.
    void TaskFailed(QString task, int32_t errorCode);

private:
    // LX, LY, RX, RY of the dialog's frame into pValues[0..3]: the answer of
    // CDeviceAccess (an int of its EAnswer); szInstead for its line.
    int ReadDeviceValues(int32_t* pValues, const char* szWho, const char* szInstead);
    // The dialog's frame's values into the boxes (kept when it is gone, busy
    // or replaced; a line then says so).
    void ShowDeviceValues(const char* szWho);
    // Opened without a frame: the dialog takes the one current now.
    void TakeFrameIfNone();
    void ShowFileValues();

    Ui::CalibrateSetUpDialog* ui;
    QPointer<HandleWork> m_pHandleWork;
    // The frame of this opening.
    CFrameIdentity m_frame;
    int32_t m_nFileLX = 0;
    int32_t m_nFileLY = 0;
    int32_t m_nFileRX = 0;
    int32_t m_nFileRY = 0;
};
