/*
 * Asks the keep-or-reset question over a tuning screen and turns the box's answer into an EAnswer
 * for the frame tuned. It notes whether another frame was already current before the box, waits
 * for the modal answer, then checks that the frame tuned is still current; if not, the answer is
 * NotApplied and a toast says whether the change came before or during the question.
 */
#include "calsavequestion.h"

#include <QMessageBox>

#include "handlework.h"
#include "toast.h"

CCalSaveQuestion::EAnswer CCalSaveQuestion::Ask(QWidget* pScreen, HandleWork* pWork, const CFrameIdentity& frame,
                                                const QString& who, const QString& title,
                                                const QString& question)
{
    // Already another frame before the question: the toast says so in the
    // words of the screens' other refusals.
    const bool bChangedBefore = !frame.IsSameAs(pWork->CurrentFrame());
    const QMessageBox::StandardButton answer =
        QMessageBox::information(pScreen, title, question, QMessageBox::Yes | QMessageBox::No);
    // A close without Yes or No gives None: no frame check, no toast.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return EAnswer::None;
    const bool bKeep = answer == QMessageBox::Yes;
    // The text passed names which answer is dropped, for the run log.
    if (!pWork->IsStillTheFrame(frame, who,
                                QStringLiteral("the answer to the save question (%1) is not sent")
                                    .arg(QLatin1String(bKeep ? "keep the values" : "reset them")))) {
        CToast::Instance()->ShowTip(
            2, bChangedBefore ? tr("The frame changed; the calibration values were not applied to it")
                              : tr("The frame changed while the question was open; the answer was not applied to it"));
        return EAnswer::NotApplied;
    }
    return bKeep ? EAnswer::Keep : EAnswer::Reset;
}
