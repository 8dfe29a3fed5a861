#pragma once

#include "retryquestion.h"

// The Retry/Cancel question in a modal box: a Warning titled "Error!" with
// the buttons Retry and Cancel, no parent. Its loop runs until it is
// answered; a box closed without a button (the program ends) is Cancel.
class CRetryBox : public CRetryQuestion
{
public:
    bool AskRetry(const QString &strText) override;
};
