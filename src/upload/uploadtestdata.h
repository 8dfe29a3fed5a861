#pragma once

#include "databasesession.h"
#include "retrybox.h"
#include "runqueue.h"
#include "testrecord.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class CFtpClient;
class CPendingLogs;
class CSqlDatabase;
class CUploadService;

// The test-record upload, switched on by the file "ServerInfo.ini" in the
// working folder alone. The one instance, made by the first GetInstance()
// that finds the file and kept until the program ends, reads the file whole
// (ReadWholeFile) and takes the "FtpServer" and "Database" groups from those
// bytes (CIniText), builds the FTP client (which connects at its first
// transfer) and opens the database connection (at most
// CSqlDatabase::kLoginTimeoutS seconds).
//
// UploadTestData(record) stores the record as one row of "TouchTestRecord"
// in a transaction and, only once that is committed, queues the log for FTP
// under the record's log path (relative to the working folder); the record
// then holds the log's URL. A database it cannot use, or a statement that
// runs out of its bound, asks Retry or Cancel. Runs on the GUI thread; only
// the database step blocks it, each statement for at most its deadline
// (CDatabaseSession). That step is a sequence of steps (CSessionSteps) run
// under one policy (CDatabaseStepDriver).
//
// A commit without an answer (past its deadline, or its connection lost)
// has an outcome the station does not know: it is never called rolled back.
// The station waits a little longer for the abandoned commit's answer, then
// asks the server on a new connection (a PostgreSQL server, through QPSQL
// or ODBC alike), by the witness read before the COMMIT, what became of the
// transaction, and looks for the run's row (Test_LogUrl and Test_HostMac)
// on that connection. The transaction's id is the run's only while the
// run's own session is on the server (a crash frees the id for the next
// transaction): while it is, the server's "committed" is taken (its row, if
// it can be read, must agree), and a transaction still in progress has that
// session ended; once the session is gone, the COMMIT can no longer land
// and the row alone is final (an id the server calls aborted holds no row
// of anyone's). Found, the run is stored and its log goes; not found once
// it is final (or, on a server without such a word, once the abandoned
// commit has ended), it is not stored; else it stays unknown, which the run
// log and the box say. Retry learns the outcome first and inserts only a
// run that is not stored; while it is unknown Retry inserts nothing.
//
// One run at a time: a run handed over while another one's database box is
// open (its loop delivers the next run) waits until that run is through,
// so database boxes never stack, and a run's entry in the list is settled
// by nothing else while its box waits. Every run-log line that says what
// became of a run names its log, and the last one of each run is true.
//
// The logs whose delivery is not settled are listed in "FtpPending.txt"
// (CPendingLogs): "row unknown" before the insert is sent, "owed" once the
// commit answered, off the list once the FTP server has the log, or once
// the run is known not to be stored. The list is read when the instance is
// made, and settled at every upload (and at the program's start,
// SettleAtStart()): owed logs are queued, unknown rows learnt.
class CUploadTestData : public QObject
{
    Q_OBJECT

public:
    // The instance; null while there is none and "ServerInfo.ini" is absent
    // or cannot be read (larger than kMaxFileBytes, no plain file, not text
    // or not in the INI format: a Warning names the file and why; no
    // connection is tried, and the next call reads the file again). Missing
    // or empty keys are not looked for.
    static CUploadTestData *GetInstance();
    // The same where an operator waits for a finished run whose log is
    // strLog: a description that cannot be read is also told in a box that
    // asks Retry (the file is read again) or Cancel (null: the run is not
    // stored and its log not uploaded, which the run log says).
    static CUploadTestData *GetInstanceAsking(const QString &strLog);

    // Over the description's keys ("FtpServer/Url", ...).
    explicit CUploadTestData(const QMap<QString, QVariant> &description, QObject *parent = nullptr);
    ~CUploadTestData() override;

    // A key of the description the instance was made from, as text (empty
    // when absent).
    QString DescriptionValue(const QString &strKey) const;

    // 1 committed (also a commit that answered late, or whose row was
    // found), 0 cancelled (or unusable for a reason a reconnect does not
    // mend; the run is not stored, or, when that is not known, listed as
    // "row unknown"), -1 the insert or the commit failed and was rolled back.
    int InsertToDatabase(CTestRecord &record);
    // The whole upload of a run; the record then holds its log's URL. While
    // another run's upload is under way (its box open), the record is kept
    // and uploaded once that run is through.
    void UploadTestData(CTestRecord &record);

    // At the program's start: when the working folder holds "FtpPending.txt"
    // and "ServerInfo.ini", makes the instance and settles the list (once
    // the run under way is through, should one be).
    static void SettleAtStart();

    CFtpClient *FtpClient() const { return m_pFtpClient; }
    CSqlDatabase *Database() const { return m_pDatabase; }
    const CPendingLogs &PendingLogs() const { return *m_pPending; }

    // Tests only: pService takes the place of the process-wide upload
    // service; null restores the real one and drops the instance, so that
    // the next GetInstance() looks for the file again.
    static void SetServiceForTest(CUploadService *pService);

    static constexpr const char *kFileName = "ServerInfo.ini";
    // The largest server description read (a few hundred bytes are usual).
    static constexpr qint64 kMaxFileBytes = 64 * 1024;
    static constexpr const char *kTableName = "TouchTestRecord";

private:
    // Makes the instance when the file is there and can be read; else null,
    // and *pWhy says why when the file is there.
    static CUploadTestData *MakeInstance(QString *pWhy);
    // Reads the server description whole into *pDescription; false when it
    // is absent (pWhy empty) or cannot be read (pWhy says why, naming the
    // file).
    static bool ReadDescription(QMap<QString, QVariant> *pDescription, QString *pWhy);

    // Settles the listed logs but strSkip: an owed one goes to the FTP
    // client unless it has it; an unknown row is learnt (bLookUp: with
    // look-ups, until one fails).
    void SettlePending(const QString &strSkip, bool bLookUp);
    // The upload of one run; UploadTestData() runs it for each run in turn.
    void UploadRun(CTestRecord &record);
    // Names in the run log what the list keeps at the exit.
    void ReportUnsettled() const;

    friend class CUploadService;
    static CUploadService *s_pServiceForTest;
    static CUploadTestData *s_pInstance;

    // The description as read when the instance was made.
    const QMap<QString, QVariant> m_description;
    CFtpClient *m_pFtpClient = nullptr;
    CSqlDatabase *m_pDatabase = nullptr;
    // The statements of the database step, bounded on this side too.
    std::unique_ptr<CDatabaseSession> m_pSession;
    std::unique_ptr<CPendingLogs> m_pPending;
    // The commits without an outcome yet, by log.
    QHash<QString, std::shared_ptr<CDatabaseSession::CLateCommit>> m_lateCommits;
    // The question of the database step.
    CRetryBox m_question;
    // The run whose upload is under way, and the runs that came meanwhile
    // (in a box's loop); and the start's settling, when it came meanwhile.
    CRunQueue m_runs;
    bool m_bSettleWaiting = false;
};
