#include "uploadservice.h"

#include "runqueue.h"
#include "testrecord.h"
#include "uploadtestdata.h"

namespace {
// The product's service: the caller's order of the upload, the instance
// first. A run handed over while the box that says the server description
// cannot be read is open (its loop delivers the next run) waits until that
// box is answered, then takes its own turn: those boxes never stack.
class CServerInfoUploadService : public CUploadService
{
public:
    bool UploadTestData(const CTestRecord &record) override
    {
        if (m_asking.Keep(record))
            return true;
        const bool bTaken = Upload(record);
        CTestRecord next;
        while (m_asking.TakeNext(&next))
            Upload(next);
        return bTaken;
    }

private:
    bool Upload(const CTestRecord &record)
    {
        m_asking.Begin(record.GetLogUrl());
        CUploadTestData *pUpload = CUploadTestData::GetInstanceAsking(record.GetLogUrl());
        m_asking.End();
        if (!pUpload)
            return false;
        CTestRecord copy(record);
        pUpload->UploadTestData(copy);
        return true;
    }

    CRunQueue m_asking{QStringLiteral("Upload: the run waits until the box of the run %1 is answered (the server "
                                      "description cannot be read):")};
};
} // namespace

CUploadService *CUploadService::Instance()
{
    static CServerInfoUploadService service;
    if (CUploadTestData::s_pServiceForTest)
        return CUploadTestData::s_pServiceForTest;
    return &service;
}
