#pragma once

#include <QCoreApplication>
#include <QString>

#include "frameidentity.h"

class HandleWork;
class QWidget;

// The question a tuning screen asks as it closes with values moved: keep
// them in the frame, or reset them. The answer is for the frame the screen
// tuned: when another frame is there by then (or none), the answer is not
// for it, and one run-log line and a toast over the screen say so.
class CCalSaveQuestion
{
    Q_DECLARE_TR_FUNCTIONS(CCalSaveQuestion)

public:
    enum class EAnswer
    {
        Keep,       // "Yes", for the frame tuned
        Reset,      // "No", for the frame tuned
        NotApplied, // answered, but the frame tuned is no longer there
        None,       // the box closed without an answer
    };

    // Asks over the screen (title and question already translated, in the
    // screen's words); who names the screen's step in the run log.
    static EAnswer Ask(QWidget* pScreen, HandleWork* pWork, const CFrameIdentity& frame, const QString& who,
                       const QString& title, const QString& question);
};
