// SPDX-License-Identifier: GPL-3.0-or-later
// quellspan run as a script runs it, without a display: --summary's table against a plain
// computation written here, its time range, what it says on the error output and its exit
// status; and quellspan FILE..., which shows recordings without looking for the unit.
#include "data/csvwriter.h"
#include "support/programrun.h"
#include "support/runfiles.h"
#include "support/statisticsreference.h"

#include <QProcess>

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The program with arguments, without a display, platform or session to reach.
ProgramRun run(const QStringList &arguments)
{
    return runProgram(QStringLiteral(QUELLSPAN_BINARY), arguments);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void summaryOfEveryColumn();
    void summaryMistakesAndDamage_data();
    void summaryMistakesAndDamage();
    void recordingsOpenWithoutTheUnit();
    void publishMistakes();
    void fileNamesThatAreNotUtf8();
};

void TestCommandLine::summaryOfEveryColumn()
{
    // Two sensors, times half a second apart, values far from zero with little spread.
    RecordedRun recorded;
    QVector<double> &time = recorded.time;
    QVector<double> *columns = recorded.channels.data();
    for (int i = 0; i < 9000; ++i) {
        time.append(i * 0.5);
        columns[0].append(3e5 + 1e-3 * std::sin(i * 0.7));
        columns[1].append(21.5 + (i % 11) * 0.1);
        columns[2].append(-5 + (i % 3));
        columns[3].append(i % 500 == 0 ? qInf() : 19.0 + std::cos(i));
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(saveCsv(file, recorded.view(), 2, nullptr));

    // The whole run, then a stretch whose ends are sample times (both included).
    const QList<QPair<QStringList, QPair<double, double>>> cases = {
        {{}, {-qInf(), qInf()}},
        {{"--from", "1000", "--to=3000.5"}, {1000, 3000.5}},
    };
    for (const auto &c : cases) {
        const ProgramRun r = run(QStringList{"--summary", file} + c.first);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.errText().isEmpty(), qPrintable(r.errText()));
        const QStringList lines = r.outText().split('\n');
        QCOMPARE(lines.size(), 6); // the header, four columns, the last line end
        QCOMPARE(lines[0], QStringLiteral("channel\tsamples\tmean\tmin\tmax\tsd"));
        const QPair<int, int> rows = referenceRows(time, c.second.first, c.second.second);
        for (int k = 1; k <= 4; ++k) {
            const ChannelStatistics e = referenceStatistics(columns[k - 1], rows.first, rows.second);
            const QStringList f = lines[k].split('\t');
            QCOMPARE(f.size(), 6);
            QCOMPARE(f[0], QStringLiteral("CH%1").arg(k));
            QCOMPARE(f[1].toLongLong(), e.samples);
            QVERIFY2(closeToReference(f[2].toDouble(), e.mean, e.mean), qPrintable(lines[k]));
            QCOMPARE(f[3].toDouble(), e.min);
            QCOMPARE(f[4].toDouble(), e.max);
            QVERIFY2(closeToReference(f[5].toDouble(), e.sd, e.sd), qPrintable(lines[k]));
        }
    }
    // One sample: no sd; none: only the count.
    ProgramRun r = run({"--summary", file, "--from", "10", "--to", "10"});
    const QString value = QString::fromLatin1(formatCsvNumber(columns[0][20])); // the sample at 10 s
    QCOMPARE(r.outText().split('\n').value(1), QStringLiteral("CH1\t1\t%1\t%1\t%1\t").arg(value));
    r = run({"--summary", file, "--from", "10.1", "--to", "10.2"});
    QCOMPARE(r.outText().split('\n').value(4), QStringLiteral("CH4\t0\t\t\t\t"));
}

void TestCommandLine::summaryMistakesAndDamage_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the file, or null for none
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    const QByteArray good = "0,1,2\n1,2,3\n2,3,4\n";
    QTest::newRow("missing file") << QByteArray() << QStringList() << 2 << "could not be opened";
    QTest::newRow("no file") << good << QStringList{"--summary"} << 2 << "--summary needs a value.";
    QTest::newRow("not a number") << good << QStringList{"--from", "ten"} << 2 << "--from must be a time";
    QTest::newRow("inf") << good << QStringList{"--to", "inf"} << 2 << "--to must be a time";
    QTest::newRow("backwards") << good << QStringList{"--from", "2", "--to", "1"} << 2
                               << "--from (2 s) is after --to (1 s)";
    QTest::newRow("unknown option") << good << QStringList{"--mean"} << 2 << "Unexpected argument \"--mean\"";
    QTest::newRow("twice") << good << QStringList{"--to", "1", "--to", "2"} << 2 << "--to is given twice";
    QTest::newRow("empty") << QByteArray("") << QStringList() << 2 << "The file is empty.";
    QTest::newRow("binary") << QByteArray("\0\1\2\3garbage\n", 12) << QStringList() << 2 << "not a text file";
    QTest::newRow("wrong shape") << QByteArray("1,2\n3,4\n") << QStringList() << 2
                                 << "its lines have 2 fields";
    QTest::newRow("torn and garbage") << QByteArray("0,1,2\nnoise\n1,2,3\n2,3") << QStringList() << 0
                                      << "The last line has no line end (3 bytes)";
}

void TestCommandLine::summaryMistakesAndDamage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString file =
        bytes.isNull() ? dir.filePath(QStringLiteral("none.csv")) : writeTestFile(dir, "run.csv", bytes);
    const ProgramRun r = run(QStringList{"--summary", file} + options);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.errText().startsWith(QStringLiteral("quellspan: ")) && r.errText().contains(said),
             qPrintable(r.errText()));
    if (exitCode == 0) {
        QVERIFY(r.errText().contains(QStringLiteral("1 lines are not lines of samples")));
        QCOMPARE(
            r.outText(),
            QStringLiteral("channel\tsamples\tmean\tmin\tmax\tsd\nCH1\t2\t1.5\t1\t2\t0.7071067811865476\n"
                           "CH2\t2\t2.5\t2\t3\t0.7071067811865476\n"));
    } else {
        QVERIFY(r.outText().isEmpty());
    }
}

void TestCommandLine::recordingsOpenWithoutTheUnit()
{
    // Shown in a window: the program stays up, never looks for the unit (the port census is its
    // first sign of doing so) and recovers nothing in the recordings folder.
    QTemporaryDir dir;
    const QString file = writeTestFile(dir, QStringLiteral("run.csv"), "0,1,2\n1,2,3\n");
    const QString recordings = dir.filePath(QStringLiteral("recordings"));
    QVERIFY(QDir().mkpath(recordings));
    // A recording left open by a program that died: a normal start would cut its torn line.
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    writeTestFile(
        dir, QStringLiteral("recordings/2026-01-01_00-00-00.lock"),
        QStringLiteral("%1\nquellspan\n%2\n").arg(deadPid).arg(QSysInfo::machineHostName()).toUtf8());
    const QString torn =
        writeTestFile(dir, QStringLiteral("recordings/2026-01-01_00-00-00.csv"), "0,1,2\n1,2");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUELLSPAN_BINARY),
                  {"--recordings", recordings, file, dir.filePath("missing.csv")});
    QVERIFY(process.waitForStarted());
    QVERIFY2(!process.waitForFinished(1500), qPrintable(process.readAllStandardError()));
    process.kill();
    process.waitForFinished();
    QVERIFY(!process.readAllStandardError().contains("number of ports"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("recordings/2026-01-01_00-00-00.lock"))));
    QCOMPARE(QFileInfo(torn).size(), qint64(9));
}

void TestCommandLine::publishMistakes()
{
    // Refused before anything needs a display, with the reason and exit status 2.
    const struct
    {
        QStringList options;
        const char *said;
    } cases[] = {
        {{"--publish", "mqtt://broker/lab/+/rig"}, "wildcard"},
        {{"--publish", "mqtt://broker/lab//rig"}, "empty level"},
        {{"--publish", "http://broker/lab"}, "mqtt://"},
        {{"--publish", "mqtt://anna:secret@broker/lab"}, "password"},
        {{"--publish-ca", "ca.pem"}, "--publish-ca goes with --publish"},
        {{"--publish", "mqtt://broker/lab", "--publish-ca", "ca.pem"}, "mqtts://"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = run(c.options);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("quellspan: ") && r.err.contains(c.said), qPrintable(r.said()));
    }
    QVERIFY(run({"--help"}).out.contains("--publish <url>"));
}

// A name whose bytes are not UTF-8, given as a shell gives it (the bytes made by printf, so that
// nothing in this test decodes them), in a UTF-8 locale and in the C locale.
void TestCommandLine::fileNamesThatAreNotUtf8()
{
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/run_\xff\xfe.csv";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "0,1,2\n1,3,4\n", 12), ssize_t(12));
    ::close(fd);
    const QString pattern = dir.path() + QStringLiteral("/run_\\377\\376.csv"); // printf's escapes
    for (const char *locale : {"C.UTF-8", "C"}) {
        QProcessEnvironment environment = environmentWithoutDisplay();
        environment.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
        const ProgramRun r = runProgram(
            QStringLiteral("/bin/sh"),
            {"-c", "exec \"$0\" --summary \"$(printf \"$1\")\"", QStringLiteral(QUELLSPAN_BINARY), pattern},
            environment);
        QVERIFY2(r.exitCode == 0 && r.out.contains("CH1\t2\t2\t1\t3\t"), qPrintable(locale + r.said()));
    }
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
