#include "calibratesetupdialog.h"

#include "deviceaccess.h"
#include "handlework.h"
#include "hardwareinterface.h"
#include "initext.h"
#include "localclock.h"
#include "stationclock.h"
#include "ui_calibratesetupdialog.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>

namespace {
// How long showing, exporting or importing waits for a running task to
// let go of the device.
constexpr int kDeviceWaitMs = 500;
const char* const kKeys[] = {"LX", "LY", "RX", "RY"};
const char kGroup[] = "CalibrateParameter";
const char kFilter[] = "*.ini";

QString HexText(int32_t nValue)
{
    // The sign after the prefix: QString::number writes a negative number
    // in base 16 as its 64-bit two's complement.
    const QString digits = QString::number(qAbs(qint64(nValue)), 16);
    return QStringLiteral("0x") + (nValue < 0 ? QStringLiteral("-") + digits : digits);
}

void SetTextColour(QLineEdit* pEdit, Qt::GlobalColor colour)
{
    QPalette palette = pEdit->palette();
    palette.setColor(QPalette::Text, colour);
    pEdit->setPalette(palette);
}

// The file's content with the four values put into its group, the rest as
// it was (an empty content for a new file), made in memory (CIniText), so
// that the file itself is only ever written whole (WriteWholeFile). Empty
// text in *pWhy on success.
QByteArray WithValues(const QByteArray& existing, const int32_t values[4], QString* pWhy)
{
    QMap<QString, QVariant> map;
    QByteArray data;
    QString problem;
    // A file that is there but cannot be read is not overwritten.
    if (!CIniText::Parse(existing, &map, &problem)) {
        *pWhy = QStringLiteral("it is no INI file (%1)").arg(problem);
        return data;
    }
    for (int i = 0; i < 4; ++i)
        map.insert(QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(kKeys[i])), values[i]);
    CIniText::Make(map, &data, pWhy);
    return data;
}
} // namespace

CalibrateSetUpDialog::CalibrateSetUpDialog(QWidget* parent, HandleWork* pWork)
    : QDialog(parent), ui(new Ui::CalibrateSetUpDialog), m_pHandleWork(pWork)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    for (QLineEdit* pEdit : {ui->devCalParameter_LX, ui->devCalParameter_LY, ui->devCalParameter_RX,
                             ui->devCalParameter_RY, ui->fileCalParameter_LX, ui->fileCalParameter_LY,
                             ui->fileCalParameter_RX, ui->fileCalParameter_RY}) {
        QFont font = pEdit->font();
        font.setWeight(75);
        pEdit->setFont(font);
        SetTextColour(pEdit, Qt::blue);
    }
    ui->importCalParameter_Btn->setEnabled(false);
    setWindowTitle(tr("Calibrate SetUp"));
    setWindowIcon(QIcon(QStringLiteral(":/Image/Image-UI/setUp-E.png")));
    if (pWork) {
        connect(pWork, &HandleWork::EmitSaveCalibrateFileParamToDev, this,
                &CalibrateSetUpDialog::ReciveSendCalParamToDevResult);
    }
    UpdateDevCalParameter();
}

CalibrateSetUpDialog::~CalibrateSetUpDialog()
{
    // Destroyed with the main window, after the dispatcher: nothing here
    // reaches it.
    delete ui;
}

QString CalibrateSetUpDialog::ExportFileName(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz")) + QStringLiteral("-CaliabrateParameter.ini");
}

CalibrateSetUpDialog::SFileValues CalibrateSetUpDialog::ReadParameterFile(const QString& path)
{
    SFileValues values;
    // Read whole and parsed in memory: the same file gets the same verdict
    // every time (a missing file reads as one without keys).
    QByteArray data;
    const EFileRead read = ReadWholeFile(path, kMaxParameterFileBytes, &data, &values.problem);
    if (read == EFileRead::TooLarge || read == EFileRead::Unreadable)
        return values;
    values.problem.clear();
    QMap<QString, QVariant> map;
    QString problem;
    if (!CIniText::Parse(data, &map, &problem)) {
        values.problem = QStringLiteral("it is no INI file (%1)").arg(problem);
        return values;
    }
    values.bRead = true;
    int32_t* pValues[] = {&values.nLX, &values.nLY, &values.nRX, &values.nRY};
    for (int i = 0; i < 4; ++i) {
        const QString key = QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(kKeys[i]));
        const bool bPresent = map.contains(key);
        const QString text = map.value(key).toString();
        bool bDecimal = false;
        const int nValue = text.toInt(&bDecimal, 10);
        *pValues[i] = bDecimal ? nValue : 0;
        if (!values.problem.isEmpty())
            continue;
        if (!bPresent)
            values.problem = QStringLiteral("%1 is missing").arg(QLatin1String(kKeys[i]));
        else if (!bDecimal)
            values.problem = QStringLiteral("%1 is no decimal integer: \"%2\"").arg(QLatin1String(kKeys[i]), text);
        else if (nValue < 0 || nValue > 0xFFFF)
            values.problem = QStringLiteral("%1 = %2 is outside 0..65535").arg(QLatin1String(kKeys[i])).arg(nValue);
    }
    values.bValid = values.problem.isEmpty();
    return values;
}

int CalibrateSetUpDialog::ReadDeviceValues(int32_t* pValues, const char* szWho, const char* szInstead)
{
    const CDeviceAccess access(m_pHandleWork, m_frame, CStationClock::Timeout(kDeviceWaitMs), szWho, szInstead,
                               CDeviceAccess::ENeed::Live);
    if (HardwareInterface* pDevice = access.Hardware()) {
        pValues[0] = pDevice->GetCalLX();
        pValues[1] = pDevice->GetCalLY();
        pValues[2] = pDevice->GetCalRX();
        pValues[3] = pDevice->GetCalRY();
    }
    return int(access.Answer());
}

void CalibrateSetUpDialog::UpdateDevCalParameter()
{
    // The dialog is for the frame current now.
    m_frame = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    ShowDeviceValues("UpdateDevCalParameter");
}

void CalibrateSetUpDialog::ShowDeviceValues(const char* szWho)
{
    if (!m_frame.IsLiveApplication())
        return;
    int32_t values[4] = {0, 0, 0, 0};
    if (ReadDeviceValues(values, szWho, "the values shown are kept") != int(CDeviceAccess::EAnswer::Done))
        return;
    ui->devCalParameter_LX->setText(HexText(values[0]));
    ui->devCalParameter_LY->setText(HexText(values[1]));
    ui->devCalParameter_RX->setText(HexText(values[2]));
    ui->devCalParameter_RY->setText(HexText(values[3]));
}

void CalibrateSetUpDialog::TakeFrameIfNone()
{
    // Opened without a frame: the one attached when the operator acts.
    if (m_pHandleWork && !m_frame.IsLiveApplication())
        m_frame = m_pHandleWork->CurrentFrame();
}

void CalibrateSetUpDialog::on_outputCalparameter_Btn_clicked(bool)
{
    TakeFrameIfNone();
    if (!m_pHandleWork || !m_frame.IsLiveApplication()) {
        qInfo().noquote() << "on_outputCalparameter_Btn_clicked : no frame is plugged; there is nothing to export";
        return;
    }
    const QString proposed =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + ExportFileName(CLocalClock::Now());
    // The values exported are those of the dialog's frame: one that left or
    // was swapped while the name was chosen is not.
    const QString path = QFileDialog::getSaveFileName(this, tr("calibrate parameter file"), proposed,
                                                      QLatin1String(kFilter), nullptr);
    if (path.isEmpty())
        return;

    int32_t values[4] = {0, 0, 0, 0};
    // The line below says why, with the file's path.
    const auto access = CDeviceAccess::EAnswer(ReadDeviceValues(values, "on_outputCalparameter_Btn_clicked", nullptr));
    QString why;
    QString fileProblem;
    // An existing file is read whole before its four entries are replaced:
    // one too large, or no plain file, is neither read nor written.
    QByteArray existing;
    const EFileRead read = access == CDeviceAccess::EAnswer::Done
        ? ReadWholeFile(path, kMaxParameterFileBytes, &existing, &fileProblem)
        : EFileRead::Missing;
    if (access == CDeviceAccess::EAnswer::OtherFrame) {
        why = m_frame.WhatChangedTo(m_pHandleWork->CurrentFrame()) + QStringLiteral(" while the file was chosen");
    } else if (access == CDeviceAccess::EAnswer::Busy) {
        why = QStringLiteral("the device is busy");
    } else if (access == CDeviceAccess::EAnswer::NoFrame) {
        why = QStringLiteral("the frame is gone");
    } else if (read == EFileRead::TooLarge || read == EFileRead::Unreadable) {
        why = fileProblem;
    } else {
        const QByteArray data = WithValues(existing, values, &why);
        if (why.isEmpty())
            WriteWholeFile(path, data, &why);
    }
    if (!why.isEmpty()) {
        qWarning().noquote() << "on_outputCalparameter_Btn_clicked :" << path << "was not written:" << why;
        // The box gives the reason the run log has.
        QMessageBox::warning(this, tr("Calibrate SetUp"),
                             tr("Failed to write the calibration parameter file") + QLatin1Char('\n') + why);
        return;
    }
    qInfo().noquote() << "on_outputCalparameter_Btn_clicked : calibration parameters written to" << path;
    SetTextColour(ui->outCalParameterFilePath_lineEdit, Qt::green);
    ui->outCalParameterFilePath_lineEdit->setText(path);
}

void CalibrateSetUpDialog::on_browseCalParameterFile_Btn_clicked(bool)
{
    const QString path = QFileDialog::getOpenFileName(this, tr("calibrate parameter file"),
                                                      QCoreApplication::applicationDirPath(),
                                                      QLatin1String(kFilter), nullptr);
    SetTextColour(ui->calParameterFilePath_lineEdit, Qt::green);
    ui->calParameterFilePath_lineEdit->setText(path);
    qDebug().noquote() << "on_browseCalParameterFile_Btn_clicked" << ": paramFilePath = " + path;
    // A cancelled or vanished name keeps what was read before.
    if (path.isEmpty() || !QDir().exists(path))
        return;

    const SFileValues values = ReadParameterFile(path);
    m_nFileLX = values.nLX;
    m_nFileLY = values.nLY;
    m_nFileRX = values.nRX;
    m_nFileRY = values.nRY;
    if (values.bRead) {
        ShowFileValues();
    } else {
        // Nothing of the file is known.
        for (QLineEdit* pEdit : {ui->fileCalParameter_LX, ui->fileCalParameter_LY, ui->fileCalParameter_RX,
                                 ui->fileCalParameter_RY})
            pEdit->clear();
    }
    // Only a file that holds all four values as the frame takes them is
    // imported: anything else would put values into the frame that the
    // file does not hold.
    ui->importCalParameter_Btn->setEnabled(values.bValid);
    if (!values.bRead) {
        qWarning().noquote() << "on_browseCalParameterFile_Btn_clicked :" << path << "is not read:" << values.problem;
        QMessageBox::warning(this, tr("Import calibration parameters"), tr("Invalid calibration parameter file"));
    } else if (!values.bValid) {
        qWarning().noquote() << "on_browseCalParameterFile_Btn_clicked :" << path << "is no calibration parameter file:"
                             << values.problem;
        QMessageBox::warning(this, tr("Import calibration parameters"), tr("Invalid calibration parameter file"));
    }
}

void CalibrateSetUpDialog::ShowFileValues()
{
    ui->fileCalParameter_LX->setText(HexText(m_nFileLX));
    ui->fileCalParameter_LY->setText(HexText(m_nFileLY));
    ui->fileCalParameter_RX->setText(HexText(m_nFileRX));
    ui->fileCalParameter_RY->setText(HexText(m_nFileRY));
}

void CalibrateSetUpDialog::on_importCalParameter_Btn_clicked(bool)
{
    // The file's values go to the dialog's frame, with the task: the
    // dispatcher puts them into that frame's object and sends them, or
    // sends nothing to another frame.
    TakeFrameIfNone();
    if (!m_pHandleWork || !m_frame.IsLiveApplication()) {
        qInfo().noquote() << "on_importCalParameter_Btn_clicked : no frame is plugged; nothing is imported";
        return;
    }
    {
        // Said at once when the frame is busy or gone, rather than queued
        // behind a task that may hold it for minutes.
        const CDeviceAccess access(m_pHandleWork, m_frame, CStationClock::Timeout(kDeviceWaitMs),
                                   "on_importCalParameter_Btn_clicked", "nothing is imported",
                                   CDeviceAccess::ENeed::Live);
        if (!access.IsDone()) {
            QMessageBox::warning(this, tr("Import calibration parameters"), tr("Import failed"));
            return;
        }
    }
    const CTaskRequest request = CTaskRequest(QStringLiteral("SendFileCalibrateParameterToDev"))
                                     .For(m_frame)
                                     .From(this)
                                     .WithValues({m_nFileLX, m_nFileLY, m_nFileRX, m_nFileRY});
    if (!m_pHandleWork->PostTask(request)) {
        // The last import still runs: its answer comes.
        qWarning().noquote() << "on_importCalParameter_Btn_clicked : an import is still running; nothing more is "
                                "imported";
    }
}

void CalibrateSetUpDialog::TaskFailed(QString task, int32_t errorCode)
{
    qInfo().noquote() << "CalibrateSetUpDialog : the task" << task << "did not reach the frame,"
                      << QStringLiteral("0x%1").arg(uint32_t(errorCode), 0, 16);
    if (task == QLatin1String("SendFileCalibrateParameterToDev"))
        QMessageBox::warning(this, tr("Import calibration parameters"), tr("Import failed"));
}

void CalibrateSetUpDialog::ReciveSendCalParamToDevResult(bool result)
{
    if (result) {
        QMessageBox::warning(this, tr("Import calibration parameters"), tr("Import successful"));
        // Read back from the frame imported to, not from one plugged while
        // the box was open.
        ShowDeviceValues("ReciveSendCalParamToDevResult");
        return;
    }
    QMessageBox::warning(this, tr("Import calibration parameters"), tr("Import failed"));
    // The frame's own values replace the ones set for the import.
    if (m_pHandleWork)
        m_pHandleWork->PostTask(CTaskRequest(QStringLiteral("InitDeviceCalData")).For(m_frame).From(this));
}
