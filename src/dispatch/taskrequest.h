#pragma once

#include "frameidentity.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

// One task as it is posted to the dispatcher and run on its worker thread:
// its name, the object it works for (the poster, answered by name), the
// frame it was posted for and the data it acts on. Everything a task needs
// travels in it, so that the worker never reads a view's state to learn what
// to send, and never sends it to a frame the work did not take.
//
//   PostTask(CTaskRequest(QStringLiteral("SaveBatchInfo")).For(m_frame).From(this).WithText(number));
class CTaskRequest
{
public:
    CTaskRequest() = default;
    explicit CTaskRequest(const QString& task) : m_task(task) {}

    // The frame the work took (CFrameIdentity names none: whatever the
    // dispatcher holds when the task runs).
    CTaskRequest& For(const CFrameIdentity& frame)
    {
        m_frame = frame;
        return *this;
    }
    // The object that posted it and hears its answers (a view).
    CTaskRequest& From(QObject* pPoster)
    {
        m_pPoster = pPoster;
        return *this;
    }
    // A text the task acts on: the serial number, the image path.
    CTaskRequest& WithText(const QString& text)
    {
        m_text = text;
        return *this;
    }
    // Numbers the task acts on: the calibration values LX, LY, RX, RY.
    CTaskRequest& WithValues(const QVector<int>& values)
    {
        m_values = values;
        return *this;
    }
    // The flag of "SetCheckLedError".
    CTaskRequest& WithFlag(bool bFlag)
    {
        m_bFlag = bFlag;
        return *this;
    }

    const QString& Task() const { return m_task; }
    const CFrameIdentity& Frame() const { return m_frame; }
    QObject* Poster() const { return m_pPoster; }
    const QString& Text() const { return m_text; }
    const QVector<int>& Values() const { return m_values; }
    bool Flag() const { return m_bFlag; }

private:
    QString m_task;
    CFrameIdentity m_frame;
    QObject* m_pPoster = nullptr;
    QString m_text;
    QVector<int> m_values;
    bool m_bFlag = false;
};

Q_DECLARE_METATYPE(CTaskRequest)
