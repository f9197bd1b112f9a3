/*
 * Runs a small job through runIsolated() and checks how each way the job can end comes back to the
 * caller. outcomes_data() gives every row a kind, which picks the job's branch in outcomes(), with
 * the expected result and reason. The job may raise SIGSEGV, loop without end or call _Exit, so
 * the later rows can run only if runIsolated() keeps those endings out of the test process.
 */
#include "scene/isolated_call.h"
#include "test_support.h"

#include <QElapsedTimer>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

class TestIsolatedCall : public QObject
{
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");
        QTest::newRow("answer") << 0 << true << QString();
        QTest::newRow("empty answer") << 1 << true << QString();
        QTest::newRow("large answer") << 2 << true << QString();
        QTest::newRow("crash") << 3 << false << QStringLiteral("读取程序崩溃（信号 %1）").arg(SIGSEGV);
        QTest::newRow("endless loop") << 4 << false << QStringLiteral("读取程序未能在 0 秒内完成");
        QTest::newRow("exit without answer") << 5 << false << QStringLiteral("读取程序结束时未给出结果");
        QTest::newRow("exception") << 6 << false << QStringLiteral("读取程序结束时未给出结果");
    }
    void outcomes()
    {
        QFETCH(int, kind);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        const QByteArray large(3 << 20, 'x'); // more than a pipe holds at once
        auto work = [kind, &large]() -> QByteArray {
            switch (kind) {
            case 0:
                // The length is given because the text holds a NUL: 5 + 1 + 4 = 10 bytes, where a
                // plain string would end after "shape".
                return QByteArray("shape\0data", 10);
            case 1:
                return QByteArray();
            case 2:
                return large;
            case 3:
                std::raise(SIGSEGV);
                return QByteArray();
            case 4:
                for (;;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            case 5:
                std::_Exit(3);
            default:
                throw std::runtime_error("reader gave up");
            }
        };
        // The start value shows whether the output was written: a failed job must leave it alone,
        // while the empty answer of kind 1 must replace it.
        QByteArray answer = "untouched";
        QString why;
        QCOMPARE(runIsolated(work, 300, &answer, &why), ok);
        QCOMPARE(why, reason);
        if (kind == 0)
            QCOMPARE(answer, QByteArray("shape\0data", 10));
        if (kind == 1)
            QVERIFY(answer.isEmpty());
        if (kind == 2)
            QVERIFY(answer == large);
        if (!ok)
            QCOMPARE(answer, QByteArray("untouched"));
    }
};

SD_TEST_MAIN(TestIsolatedCall)
#include "tst_isolated_call.moc"
