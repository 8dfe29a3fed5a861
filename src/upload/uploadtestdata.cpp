#include "uploadtestdata.h"

#include "databasesession.h"
#include "databasestepdriver.h"
#include "ftpclient.h"
#include "initext.h"
#include "pendinglogs.h"
#include "rowlearner.h"
#include "sessionsteps.h"
#include "sqldatabase.h"
#include "testrecord.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>

CUploadService *CUploadTestData::s_pServiceForTest = nullptr;
CUploadTestData *CUploadTestData::s_pInstance = nullptr;

namespace {

// A port key: a number from 1 to 65535. Anything else (missing, not a
// number, out of range) is named in the run log and handed on as it is (0
// when it is no number), never cut to 16 bits: the client counts the server
// as unreachable.
int ReadPort(const QMap<QString, QVariant> &description, const QString &strKey)
{
    const QString strRaw = description.value(strKey).toString();
    bool bOk = false;
    const uint nPort = strRaw.toUInt(&bOk);
    if (bOk && nPort >= 1 && nPort <= 65535)
        return int(nPort);
    qWarning().noquote() << QStringLiteral("%1: %2 \"%3\" is not a port (1 to 65535); the server counts as unreachable")
                                .arg(QLatin1String(CUploadTestData::kFileName), strKey, strRaw);
    return bOk && nPort <= uint(INT_MAX) ? int(nPort) : 0;
}

} // namespace

bool CUploadTestData::ReadDescription(QMap<QString, QVariant> *pDescription, QString *pWhy)
{
    const QString strPath = QDir::current().absoluteFilePath(QString::fromLatin1(kFileName));
    QByteArray content;
    QString strError;
    switch (ReadWholeFile(strPath, kMaxFileBytes, &content, &strError)) {
    case EFileRead::Read:
        break;
    case EFileRead::Missing:
        // No file (or gone since it was seen): no upload.
        return false;
    case EFileRead::TooLarge:
    case EFileRead::Unreadable:
        // The sentence names the file (and the bound).
        *pWhy = QStringLiteral("The server description cannot be read: %1").arg(strError);
        return false;
    }
    // Most binary content parses as settings without an error (with no
    // keys): a description is text, so a control character other than tab
    // and line ends says it is not one.
    for (int i = 0; i < content.size(); ++i) {
        const uchar c = uchar(content.at(i));
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            *pWhy = QStringLiteral("The server description %1 cannot be read: it is not text (byte 0x%2 at offset %3)")
                        .arg(strPath)
                        .arg(uint(c), 2, 16, QLatin1Char('0'))
                        .arg(i);
            return false;
        }
    }
    // The values come from these bytes, the ones looked at: the file is not
    // read again by its name.
    QString strProblem;
    if (!CIniText::Parse(content, pDescription, &strProblem)) {
        *pWhy = QStringLiteral("The server description %1 cannot be read: it is not in the INI format (%2)")
                    .arg(strPath, strProblem);
        return false;
    }
    return true;
}

CUploadTestData *CUploadTestData::MakeInstance(QString *pWhy)
{
    if (s_pInstance)
        return s_pInstance;
    // Nothing is connected to with a description that cannot be read.
    QMap<QString, QVariant> description;
    if (!ReadDescription(&description, pWhy)) {
        if (pWhy->isEmpty())
            return nullptr;
        qWarning().noquote() << *pWhy + QStringLiteral("; nothing is stored or uploaded, no server is connected "
                                                       "to");
        return nullptr;
    }
    s_pInstance = new CUploadTestData(description, nullptr);
    return s_pInstance;
}

CUploadTestData *CUploadTestData::GetInstance()
{
    QString strWhy;
    return MakeInstance(&strWhy);
}

CUploadTestData *CUploadTestData::GetInstanceAsking(const QString &strLog)
{
    for (;;) {
        QString strWhy;
        if (CUploadTestData *pUpload = MakeInstance(&strWhy))
            return pUpload;
        if (strWhy.isEmpty())
            return nullptr;
        // Retry reads the file again (the instance may also have been made
        // meanwhile, by the start's settling).
        if (!CRetryBox().AskRetry(tr("The server description %1 cannot be read, please check the file and retry or "
                                     "contact the IT department...")
                                      .arg(QDir::current().absoluteFilePath(QString::fromLatin1(kFileName))))) {
            qWarning() << "Upload cancelled, the server description cannot be read: the run is not stored and its "
                          "log not uploaded:"
                       << strLog;
            return nullptr;
        }
    }
}

CUploadTestData::CUploadTestData(const QMap<QString, QVariant> &description, QObject *parent)
    : QObject(parent),
      m_description(description),
      m_runs(QStringLiteral("Database: the run waits until the box of the run %1 is answered:"))
{
    const QString strFtpUrl = DescriptionValue(QStringLiteral("FtpServer/Url"));
    const int nFtpPort = ReadPort(description, QStringLiteral("FtpServer/PortNo"));
    const QString strFtpUser = DescriptionValue(QStringLiteral("FtpServer/User"));
    const QString strFtpPassword = DescriptionValue(QStringLiteral("FtpServer/Password"));
    m_pFtpClient = new CFtpClient(strFtpUrl, nFtpPort, strFtpUser, strFtpPassword, nullptr);

    const QString strServer = DescriptionValue(QStringLiteral("Database/Server"));
    const int nDbPort = int(description.value(QStringLiteral("Database/PortNo")).toUInt());
    const QString strType = DescriptionValue(QStringLiteral("Database/Type"));
    const QString strName = DescriptionValue(QStringLiteral("Database/Name"));
    const QString strUser = DescriptionValue(QStringLiteral("Database/User"));
    const QString strPassword = DescriptionValue(QStringLiteral("Database/Password"));
    m_pDatabase = new CSqlDatabase(strServer, nDbPort, strType, strName, strUser, strPassword);
    m_pSession = std::make_unique<CDatabaseSession>();

    // The logs an earlier run left unsettled; each leaves the list once the
    // FTP server has it, or once it no longer can be sent.
    m_pPending = std::make_unique<CPendingLogs>(QDir::current().absoluteFilePath(
        QString::fromLatin1(CPendingLogs::kFileName)));
    m_pPending->Load();
    const auto settled = [this](const QString &strPath) { m_pPending->Remove(strPath); };
    connect(m_pFtpClient, &CFtpClient::UploadDelivered, this, settled);
    connect(m_pFtpClient, &CFtpClient::UploadDropped, this, settled);

    // The statements' thread ends with the program, its connection closed.
    if (QCoreApplication *pApp = QCoreApplication::instance()) {
        connect(pApp, &QCoreApplication::aboutToQuit, this, [this] {
            m_pSession->Close();
            ReportUnsettled();
        });
    }
}

// The two clients live as long as the program (a test drops them itself).
CUploadTestData::~CUploadTestData() = default;

QString CUploadTestData::DescriptionValue(const QString &strKey) const
{
    return m_description.value(strKey).toString();
}

void CUploadTestData::SetServiceForTest(CUploadService *pService)
{
    s_pServiceForTest = pService;
    if (pService || !s_pInstance)
        return;
    s_pInstance->m_pSession.reset();
    s_pInstance->m_lateCommits.clear();
    delete s_pInstance->m_pFtpClient;
    delete s_pInstance->m_pDatabase;
    delete s_pInstance;
    s_pInstance = nullptr;
}

int CUploadTestData::InsertToDatabase(CTestRecord &record)
{
    const QString strLog = record.GetLogUrl();
    CSessionSteps steps(*m_pSession, *m_pPending, m_lateCommits, record, QString::fromLatin1(kTableName));
    const CDatabaseStepDriver::SQuestions questions{
        tr("Connect to DataBase server error, please check the internet and retry or contact the IT department..."),
        tr("The database has not yet said whether this test was stored. Retry asks it again and stores nothing twice; "
           "Cancel keeps the test log for a later upload.")};
    switch (CDatabaseStepDriver(steps, m_question, questions, strLog).Run()) {
    case CDatabaseStepDriver::EEnd::Stored:
        m_lateCommits.remove(strLog);
        m_pPending->MarkOwed(strLog);
        return 1;
    case CDatabaseStepDriver::EEnd::Refused:
        m_lateCommits.remove(strLog);
        m_pPending->Remove(strLog);
        return -1;
    case CDatabaseStepDriver::EEnd::NotStored:
        m_lateCommits.remove(strLog);
        m_pPending->Remove(strLog);
        return 0;
    case CDatabaseStepDriver::EEnd::Unknown:
        break;
    }
    // Listed as "row unknown", settled at the next upload.
    return 0;
}

void CUploadTestData::SettlePending(const QString &strSkip, bool bLookUp)
{
    if (m_pPending->IsEmpty())
        return;
    QSet<QString> queued;
    for (const QString &strPath : m_pFtpClient->PendingUploads())
        queued.insert(strPath);
    const CRowLearner learner(*m_pSession, QString::fromLatin1(kTableName));
    int nNotLookedUp = 0;
    // A copy: an upload can take its log off the list at once.
    const QVector<CPendingLogs::SEntry> entries = m_pPending->Entries();
    for (const CPendingLogs::SEntry &entry : entries) {
        if (entry.strPath == strSkip)
            continue;
        if (entry.state == CPendingLogs::EState::RowUnknown) {
            const auto late = m_lateCommits.value(entry.strPath);
            QString strWhy;
            bool bUnanswered = false;
            // The witness of the commit this run sent last.
            const CCommitWitness witness = late ? late->Witness() : entry.witness;
            const CRowLearner::EKnown known =
                learner.Learn(entry.strPath, entry.strHostMac, witness, late, 0, bLookUp, &strWhy, &bUnanswered);
            if (known == CRowLearner::EKnown::Unknown) {
                if (!bLookUp && !late) {
                    ++nNotLookedUp;
                    continue;
                }
                qWarning().noquote() << QStringLiteral("Database: whether an earlier run is stored is still unknown "
                                                       "(%1); its log stays listed:")
                                            .arg(strWhy)
                                     << entry.strPath;
                // The others would fail the same way: they wait.
                if (bUnanswered)
                    bLookUp = false;
                continue;
            }
            m_lateCommits.remove(entry.strPath);
            if (known != CRowLearner::EKnown::Stored) {
                qWarning().noquote() << QStringLiteral("Database: an earlier run is not stored (%1), its log not "
                                                       "uploaded:")
                                            .arg(strWhy)
                                     << entry.strPath;
                m_pPending->Remove(entry.strPath);
                continue;
            }
            qInfo().noquote() << QStringLiteral("Database: an earlier run is stored (%1); its log is uploaded:")
                                     .arg(strWhy)
                              << entry.strPath;
            m_pPending->MarkOwed(entry.strPath);
        } else if (queued.contains(entry.strPath)) {
            continue;
        }
        m_pFtpClient->UploadOwedFile(entry.strPath);
    }
    if (nNotLookedUp > 0) {
        qInfo().noquote() << QStringLiteral("Database: %1 earlier runs whose row is unknown wait for an upload that "
                                            "reaches the database")
                                 .arg(nNotLookedUp);
    }
}

void CUploadTestData::ReportUnsettled() const
{
    for (const CTestRecord &record : m_runs.Kept()) {
        qWarning().noquote() << QStringLiteral("Upload not started at the exit (it waited for the box of the run "
                                               "%1): the run is not stored and its log not uploaded:")
                                    .arg(m_runs.Running())
                             << record.GetLogUrl();
    }
    for (const CPendingLogs::SEntry &entry : m_pPending->Entries()) {
        qWarning().noquote() << QStringLiteral("Upload not settled at the exit (%1): %2; %3")
                                    .arg(CPendingLogs::StateText(entry.state), entry.strPath,
                                         m_pPending->IsWritten()
                                             ? QStringLiteral("%1 keeps it for the next start")
                                                   .arg(QLatin1String(CPendingLogs::kFileName))
                                             : QStringLiteral("%1 could not be written, the log stays on the "
                                                              "station only")
                                                   .arg(QLatin1String(CPendingLogs::kFileName)));
    }
}

void CUploadTestData::SettleAtStart()
{
    if (!QFileInfo::exists(QString::fromLatin1(CPendingLogs::kFileName)))
        return;
    CUploadTestData *pUpload = GetInstance();
    if (!pUpload) {
        qWarning().noquote() << QStringLiteral("%1 lists logs whose upload is not settled, but there is no %2 that "
                                               "can be read: they stay listed")
                                    .arg(QLatin1String(CPendingLogs::kFileName), QLatin1String(kFileName));
        return;
    }
    // A run whose box is open keeps its entry: the list is settled once
    // that run is through.
    if (pUpload->m_runs.IsBusy()) {
        pUpload->m_bSettleWaiting = true;
        return;
    }
    pUpload->SettlePending(QString(), true);
}

void CUploadTestData::UploadTestData(CTestRecord &record)
{
    // A run that comes while another one's database box is open (its loop
    // delivers the next run) waits until that run is through: the boxes
    // never stack, and an entry stays its run's until its box is answered.
    if (m_runs.Keep(record))
        return;
    UploadRun(record);
    CTestRecord next;
    while (m_runs.TakeNext(&next))
        UploadRun(next);
    if (m_bSettleWaiting) {
        m_bSettleWaiting = false;
        SettlePending(QString(), true);
    }
}

void CUploadTestData::UploadRun(CTestRecord &record)
{
    m_runs.Begin(record.GetLogUrl());
    const int nResult = InsertToDatabase(record);
    // The database answered just now: the earlier runs' rows are looked for.
    SettlePending(record.GetLogUrl(), nResult == 1);
    m_runs.End();
    if (nResult != 1)
        return;
    record.SetLogUrl(m_pFtpClient->UploadFile(record.GetLogUrl()));
}
