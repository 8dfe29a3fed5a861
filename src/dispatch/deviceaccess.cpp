/*
 * Gives a GUI-thread caller the dispatcher's device object under the device mutex, with a bounded
 * wait. The constructor checks the frame before waiting and again once the mutex is held, then
 * settles on one answer. Only Done keeps the mutex, and Release or the destructor frees it. Any
 * other answer frees the mutex at once and, when szInstead is given, writes one run-log line
 * through Note.
 */
#include "deviceaccess.h"

#include "handlework.h"
#include "hardwareinterface.h"

#include <QDebug>
#include <QMutex>

CDeviceAccess::CDeviceAccess(HandleWork* pHandleWork, const CFrameIdentity& frame, int nWaitMs, const char* szWho,
                             const char* szInstead, ENeed eNeed)
{
    if (pHandleWork) {
        QMutex* pMutex = pHandleWork->GetDeviceMutex();
        // Neither waited for nor taken when the frame is gone already.
        if (frame.IsKnown() && !frame.IsSameAs(pHandleWork->CurrentFrame())) {
            m_eAnswer = EAnswer::OtherFrame;
        } else if (!pMutex || !pMutex->tryLock(qMax(0, nWaitMs))) {
            m_eAnswer = EAnswer::Busy;
        } else {
            // Under the device mutex the object is the one the identity names.
            m_now = pHandleWork->CurrentFrame();
            CTouchBase* pDevice = pHandleWork->GetTouchDevice();
            // Checked again because the generation may have changed during the wait, for example
            // when the port reports a frame leaving.
            if (frame.IsKnown() && !frame.IsSameAs(m_now))
                m_eAnswer = EAnswer::OtherFrame;
            else if (!pDevice || (eNeed == ENeed::Live && !m_now.IsLive()))
                m_eAnswer = EAnswer::NoFrame;
            else
                m_eAnswer = EAnswer::Done;
            if (m_eAnswer == EAnswer::Done) {
                m_pMutex = pMutex;
                m_pDevice = pDevice;
            } else {
                pMutex->unlock();
            }
        }
    }
    // With a null pHandleWork the answer stays at its default NoFrame, and the line is still
    // written.
    if (m_eAnswer != EAnswer::Done && szInstead)
        Note(pHandleWork, frame, nWaitMs, szWho, szInstead);
}

CDeviceAccess::~CDeviceAccess()
{
    Release();
}

void CDeviceAccess::Release()
{
    if (m_pMutex)
        m_pMutex->unlock();
    // Cleared, so a second Release, or the destructor after an early Release, unlocks nothing.
    m_pMutex = nullptr;
    m_pDevice = nullptr;
}

CTouchHardware* CDeviceAccess::Live() const
{
    return Hardware();
}

// Null after Release, and null for a replay, because m_now is then not live.
HardwareInterface* CDeviceAccess::Hardware() const
{
    // Every live device object of the dispatcher is a HardwareInterface.
    return m_pDevice && m_now.IsLive() ? static_cast<HardwareInterface*>(m_pDevice) : nullptr;
}

void CDeviceAccess::Note(HandleWork* pHandleWork, const CFrameIdentity& frame, int nWaitMs, const char* szWho,
                         const char* szInstead) const
{
    const QString who = QLatin1String(szWho);
    const QString instead = QLatin1String(szInstead);
    switch (m_eAnswer) {
    case EAnswer::OtherFrame:
        // The dispatcher's sentence for a frame that changed (its check
        // fails again: the generation only goes on).
        if (pHandleWork)
            pHandleWork->IsStillTheFrame(frame, who, instead);
        return;
    case EAnswer::Busy:
        qInfo().noquote() << who << QStringLiteral(": the device is busy after %1 ms; %2").arg(nWaitMs).arg(instead);
        return;
    case EAnswer::NoFrame:
        qInfo().noquote() << who << QStringLiteral(": no frame is attached; %1").arg(instead);
        return;
    case EAnswer::Done:
        return;
    }
}
