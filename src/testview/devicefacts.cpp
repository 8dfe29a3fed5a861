/*
 * Copies what a device object says of a unit into SDeviceFacts under the caller's device mutex. A
 * live frame contributes its batch, product and checksum properties, and a replay its stored
 * interface result and name. The signal fault code and message come from SignalVerdictOf, which
 * prefers the verdict a replay kept from its run over current readings.
 */
#include "devicefacts.h"

#include "deviceinfokey.h"
#include "touchbase.h"
#include "touchlogfile.h"

SDeviceFacts SDeviceFacts::Read(CTouchBase* pDevice, const CFrameIdentity& frame,
                                const QMap<QString, QString>& mapTestResult)
{
    SDeviceFacts facts;
    if (!pDevice)
        return facts;
    facts.bPresent = true;
    facts.frame = frame;
    CUnitVerdict::SUnit& unit = facts.unit;
    // Without a test result the fault code and message stay empty.
    if (!mapTestResult.isEmpty())
        SignalVerdictOf(pDevice, frame.IsReplay(), unit.faultCode, unit.faultMessage);
    unit.bLive = frame.IsLive();
    if (unit.bLive) {
        unit.batch = pDevice->GetProperty(DeviceInfoKey::kBatchInfo);
        unit.checksum = pDevice->GetProperty(DeviceInfoKey::kCheckSum);
        unit.product = pDevice->GetProperty(DeviceInfoKey::kProduct);
    }
    unit.bReplay = frame.IsReplay();
    if (unit.bReplay) {
        unit.interfaceResult = pDevice->GetInterfaceTestResult();
        facts.replayName = pDevice->GetName();
    }
    return facts;
}

void SDeviceFacts::SignalVerdictOf(CTouchBase* pDevice, bool bReplay, QString& strCode, QString& strMessage)
{
    if (bReplay) {
        // bReplay must mean the object is a CTouchLogfile; the cast does not check.
        auto* pReplay = static_cast<CTouchLogfile*>(pDevice);
        QString strKeptCode;
        QString strKeptMessage;
        // A kept verdict ends the lookup even when its code is empty, leaving the outputs as they
        // were.
        if (pReplay->GetRunVerdict(strKeptCode, strKeptMessage)) {
            if (!strKeptCode.isEmpty()) {
                strCode = strKeptCode;
                strMessage = strKeptMessage;
            }
            return;
        }
    }
    pDevice->GetTestResultCode(strCode, strMessage);
}
