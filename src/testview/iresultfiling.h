#pragma once

#include <QString>

class CUnitVerdict;

// What the filing of a final result asks of the test view, each step in a
// turn of the event loop of its own (CTestRun::FileResult): the pages
// refreshed from the result's frame, the log saved, its record handed over
// and the result ended. GUI thread only.
class IResultFiling
{
public:
    virtual ~IResultFiling() = default;
    // The diagram and the histograms from the result's frame.
    virtual void RefreshPages() = 0;
    // The run's log saved: its path, or empty when none was written.
    virtual QString SaveLog(const CUnitVerdict& verdict) = 0;
    // The record of the saved log handed to the upload (may ask the
    // operator in a box of its own).
    virtual void UploadRecord(const QString& logPath, const CUnitVerdict& verdict) = 0;
    // The buttons of the source again; the draw button as the result left it.
    virtual void EndResult(bool bDrawDisabled) = 0;
};
