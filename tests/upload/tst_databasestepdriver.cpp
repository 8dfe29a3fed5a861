// The one policy of the database step, on steps whose outcomes a table
// scripts and a question it answers: which steps run and in what order,
// when the connection is made again (once per run), which question is asked
// and what each answer does, when a commit in doubt is settled, inserted
// again or kept unknown, and what becomes of the run. No server: the real
// steps are tried against PostgreSQL in tst_uploadsequence.

#include "databasestepdriver.h"
#include "retryquestion.h"
#include "runlogcapture.h"
#include "testenvironment.h"

#include <QHash>
#include <QMap>
#include <QtTest>

namespace {

using EStep = CDatabaseSteps::EStep;
using EOutcome = CDatabaseSteps::EOutcome;
using EEnd = CDatabaseStepDriver::EEnd;

const char *const kLog = "/Data/X1/1A2B/20240102_030405_PASS.xml";

const QHash<QString, EStep> &StepNames()
{
    static const QHash<QString, EStep> names{
        {"open", EStep::Open},     {"begin", EStep::Begin},           {"note", EStep::NoteTransaction},
        {"insert", EStep::Insert}, {"checks", EStep::DeferredChecks}, {"commit", EStep::Commit},
        {"settle", EStep::Settle}, {"recall", EStep::Recall}};
    return names;
}

const QHash<QString, EOutcome> &OutcomeNames()
{
    static const QHash<QString, EOutcome> names{{"Done", EOutcome::Done},
                                                {"Unusable", EOutcome::Unusable},
                                                {"Refused", EOutcome::Refused},
                                                {"Reconnect", EOutcome::Reconnect},
                                                {"InDoubt", EOutcome::InDoubt}};
    return names;
}

QString EndName(EEnd end)
{
    switch (end) {
    case EEnd::Stored:
        return QStringLiteral("Stored");
    case EEnd::Refused:
        return QStringLiteral("Refused");
    case EEnd::NotStored:
        return QStringLiteral("NotStored");
    case EEnd::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// Steps whose outcomes come from a script such as "insert:Reconnect
// settle:InDoubt,Unusable": each call of a step takes the next outcome
// listed for it, Done once none is left. Every call goes to the trace: the
// step's name, with "-" when it was told it may not answer Reconnect, and
// "close" for Close(). A step's reason names the step and its call
// ("settle 2").
class CScriptedSteps : public CDatabaseSteps
{
public:
    CScriptedSteps(const QString &strScript, QStringList *pTrace) : m_pTrace(pTrace)
    {
        for (const QString &strPart : strScript.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString strStep = strPart.section(QLatin1Char(':'), 0, 0);
            for (const QString &strOutcome : strPart.section(QLatin1Char(':'), 1).split(QLatin1Char(',')))
                m_script[StepNames().value(strStep)].append(OutcomeNames().value(strOutcome));
            m_names[StepNames().value(strStep)] = strStep;
        }
        for (auto it = StepNames().begin(); it != StepNames().end(); ++it)
            m_names[it.value()] = it.key();
    }

    SResult Run(EStep step, bool bMayReconnect) override
    {
        const QString strName = m_names.value(step);
        m_pTrace->append(strName + (bMayReconnect ? QString() : QStringLiteral("-")));
        const int nCall = ++m_calls[step];
        QList<EOutcome> &left = m_script[step];
        const EOutcome outcome = left.isEmpty() ? EOutcome::Done : left.takeFirst();
        return {outcome, QStringLiteral("%1 %2").arg(strName).arg(nCall)};
    }

    void Close() override { m_pTrace->append(QStringLiteral("close")); }

    // The outcomes scripted and never given.
    int Left() const
    {
        int nLeft = 0;
        for (const QList<EOutcome> &left : m_script)
            nLeft += left.size();
        return nLeft;
    }

private:
    QStringList *m_pTrace;
    QMap<EStep, QList<EOutcome>> m_script;
    QMap<EStep, QString> m_names;
    QMap<EStep, int> m_calls;
};

// Answers with the answers given, in order ("Retry", "Cancel"), Cancel once
// none is left; each question goes to the trace as "?text=answer".
class CScriptedQuestion : public CRetryQuestion
{
public:
    CScriptedQuestion(const QStringList &answers, QStringList *pTrace) : m_answers(answers), m_pTrace(pTrace) {}

    bool AskRetry(const QString &strText) override
    {
        const QString strAnswer = m_answers.isEmpty() ? QStringLiteral("Cancel") : m_answers.takeFirst();
        m_pTrace->append(QStringLiteral("?%1=%2").arg(strText, strAnswer));
        return strAnswer == QLatin1String("Retry");
    }

    int Left() const { return m_answers.size(); }

private:
    QStringList m_answers;
    QStringList *m_pTrace;
};

} // namespace

class TestDatabaseStepDriver : public QObject
{
    Q_OBJECT

private slots:
    void policy_data();
    void policy();
};

void TestDatabaseStepDriver::policy_data()
{
    QTest::addColumn<QString>("script");  // the steps' outcomes (CScriptedSteps)
    QTest::addColumn<QString>("answers"); // to the questions, in order
    QTest::addColumn<QString>("trace");   // the calls and questions, in order
    QTest::addColumn<QString>("end");     // what became of the run
    QTest::addColumn<QString>("said");    // in the run log, on a line naming the log (empty: nothing)

    const QString strRow = QStringLiteral("open begin note insert checks commit");
    const QString strRowAgain = QStringLiteral("close open begin note insert checks commit");

    QTest::newRow("every step done") << "" << "" << strRow << "Stored" << "";
    QTest::newRow("insert refused: not asked, not tried again")
        << "insert:Refused" << "" << "open begin note insert" << "Refused" << "";
    QTest::newRow("commit refused") << "commit:Refused" << "" << strRow << "Refused" << "";

    // A lost connection: connected again once per run, then the failure
    // counts as the step's own.
    QTest::newRow("connection lost at the transaction start: connected again")
        << "begin:Reconnect" << "" << "open begin close open- begin- note- insert- checks- commit-" << "Stored"
        << "";
    QTest::newRow("connection lost again: the step's failure, asked")
        << "begin:Reconnect,Unusable" << "Cancel" << "open begin close open- begin- ?unusable=Cancel"
        << "NotStored" << "Database step cancelled, the run is not stored and its log not uploaded:";
    QTest::newRow("once per run, across a Retry")
        << "insert:Reconnect begin:Done,Unusable" << "Retry"
        << "open begin note insert close open- begin- ?unusable=Retry close open- begin- note- insert- checks- "
           "commit-"
        << "Stored" << "";

    // The database cannot be used: asked until it can, or Cancel.
    QTest::newRow("insert out of its bound, Retry")
        << "insert:Unusable" << "Retry" << "open begin note insert ?unusable=Retry " + strRowAgain << "Stored"
        << "";
    QTest::newRow("no connection, Retry, Retry, Cancel")
        << "open:Unusable,Unusable,Unusable" << "Retry Retry Cancel"
        << "open ?unusable=Retry close open ?unusable=Retry close open ?unusable=Cancel" << "NotStored"
        << "Database step cancelled, the run is not stored";

    // A commit without an outcome: settled at once.
    QTest::newRow("commit in doubt, settled stored")
        << "commit:InDoubt settle:Done" << "" << strRow + " settle" << "Stored"
        << "Database commit settled, the run is stored (settle 1):";
    QTest::newRow("commit in doubt, refused late")
        << "commit:InDoubt settle:Refused" << "" << strRow + " settle" << "Refused" << "";
    QTest::newRow("commit in doubt, not stored: asked, Retry inserts again")
        << "commit:InDoubt settle:Unusable" << "Retry" << strRow + " settle ?unusable=Retry " + strRowAgain
        << "Stored" << "Database commit settled, the run is not stored (settle 1); the database cannot be used now:";
    QTest::newRow("commit in doubt, not stored, Cancel: not stored, nothing recalled")
        << "commit:InDoubt settle:Unusable" << "Cancel" << strRow + " settle ?unusable=Cancel" << "NotStored"
        << "Database step cancelled, the run is not stored";

    // Unknown: the question says so, Retry only learns again.
    QTest::newRow("unknown, Retry, then not stored: inserted again without a second question")
        << "commit:InDoubt settle:InDoubt,Unusable" << "Retry"
        << strRow + " settle ?doubt=Retry close settle open begin note insert checks commit" << "Stored"
        << "Database commit settled, the run is not stored (settle 2); it is inserted again:";
    QTest::newRow("unknown, Retry, then stored")
        << "commit:InDoubt settle:InDoubt,Done" << "Retry" << strRow + " settle ?doubt=Retry close settle"
        << "Stored" << "Database commit settled, the run is stored (settle 2):";
    QTest::newRow("unknown, Retry, unknown, Cancel: kept unknown")
        << "commit:InDoubt settle:InDoubt,InDoubt recall:InDoubt" << "Retry Cancel"
        << strRow + " settle ?doubt=Retry close settle ?doubt=Cancel recall-" << "Unknown"
        << "Database step cancelled; whether the run is stored is unknown, its log stays listed in FtpPending.txt";
    QTest::newRow("unknown, Cancel, its answer came meanwhile: stored")
        << "commit:InDoubt settle:InDoubt recall:Done" << "Cancel" << strRow + " settle ?doubt=Cancel recall-"
        << "Stored" << "Database step cancelled, yet the run is stored (recall 1); its log is uploaded:";
    QTest::newRow("unknown, Cancel, refused meanwhile: not stored")
        << "commit:InDoubt settle:InDoubt recall:Refused" << "Cancel" << strRow + " settle ?doubt=Cancel recall-"
        << "NotStored" << "Database step cancelled, the run is not stored";
    // Only a Retry answered since the commit sent last inserts again at once.
    QTest::newRow("a second commit in doubt: the Retry before it inserts nothing")
        << "commit:InDoubt,InDoubt settle:InDoubt,Unusable,Unusable" << "Retry Cancel"
        << strRow + " settle ?doubt=Retry close settle open begin note insert checks commit settle ?unusable=Cancel"
        << "NotStored" << "Database commit settled, the run is not stored (settle 3); the database cannot be used now:";
}

void TestDatabaseStepDriver::policy()
{
    QFETCH(QString, script);
    QFETCH(QString, answers);
    QFETCH(QString, trace);
    QFETCH(QString, end);
    QFETCH(QString, said);

    QStringList calls;
    CScriptedSteps steps(script, &calls);
    CScriptedQuestion question(answers.split(QLatin1Char(' '), Qt::SkipEmptyParts), &calls);
    CRunLogCapture log;
    const EEnd result =
        CDatabaseStepDriver(steps, question, {QStringLiteral("unusable"), QStringLiteral("doubt")},
                            QString::fromLatin1(kLog))
            .Run();

    QCOMPARE(calls.join(QLatin1Char(' ')), trace);
    QCOMPARE(EndName(result), end);
    QCOMPARE(steps.Left(), 0);
    QCOMPARE(question.Left(), 0);
    const QStringList lines = log.Lines().filter(QLatin1String(kLog));
    if (!said.isEmpty())
        QVERIFY2(!lines.filter(said).isEmpty(), qPrintable(log.Lines().join(QLatin1Char('\n'))));
    // A connection made again is said once, with the error of the step
    // that found it lost (the step before the first "close open-").
    const QStringList reconnects = log.Lines(QtWarningMsg).filter(QStringLiteral("connecting again"));
    const QStringList tokens = trace.split(QLatin1Char(' '));
    const int nAgain = tokens.indexOf(QStringLiteral("open-"));
    QCOMPARE(reconnects.size(), nAgain < 0 ? 0 : 1);
    if (nAgain >= 0)
        QVERIFY2(reconnects.first().endsWith(QStringLiteral("\"%1 1\"").arg(tokens.at(nAgain - 2))),
                 qPrintable(reconnects.first()));
}

STATION_TEST_MAIN(TestDatabaseStepDriver)
#include "tst_databasestepdriver.moc"
