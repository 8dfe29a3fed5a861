#pragma once

#include <QString>

// The question an upload asks where the operator waits on a step that
// failed: Retry (the step is tried again) or Cancel. The database step, the
// FTP upload and the read of the server description ask it; the station asks
// it in a modal box (CRetryBox), a test may answer it itself.
class CRetryQuestion
{
public:
    virtual ~CRetryQuestion() = default;

    // Asks strText; true: Retry.
    virtual bool AskRetry(const QString &strText) = 0;
};
