#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

// The controller simulator kv9-sim on a pseudo-terminal of its own, with its log of every
// request it received and its console. Stopped (and killed if it must be) with the object.
// StartSimulatorWithSlaves puts several controllers on the line; the console then takes an
// address after the verb ("get 5 36", "fault 5 silent") and answers with it in front.
class SimulatorProcess
{
public:
    ~SimulatorProcess() { StopSimulator(); }

protected:
    struct Request
    {
        qint64 atMs;  // when the test saw the line
        QString hex;  // "01 03 00 00 00 0A C5 CD"

        int address() const { return hex.left(2).toInt(nullptr, 16); }
    };

    void StartSimulator(const QStringList &args)
    {
        sim.setProgram(QStringLiteral(KV9_SIM_BINARY));
        sim.setArguments(QStringList{QStringLiteral("--verbose"), QStringLiteral("--seed"),
                                     QStringLiteral("7")} +
                         args);
        QObject::connect(&sim, &QProcess::readyReadStandardError, &sim, [this] {
            errBuffer += sim.readAllStandardError();
            for (qsizetype nl; (nl = errBuffer.indexOf('\n')) >= 0;) {
                const QString text = QString::fromUtf8(errBuffer.left(nl)).trimmed();
                errBuffer.remove(0, nl + 1);
                const qsizetype at = text.indexOf(QLatin1String("request: "));
                if (at >= 0)
                    requests.push_back({clock.elapsed(), text.mid(at + 9, 23)});
            }
        });
        QObject::connect(&sim, &QProcess::readyReadStandardOutput, &sim,
                         [this] { outBuffer += sim.readAllStandardOutput(); });
        clock.start();
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(5000));
        const QString first = NextOutputLine();
        ASSERT_TRUE(first.startsWith(QLatin1String("port: "))) << first.toStdString();
        port = first.mid(6);
    }

    // Controllers at every address of `slaves` ("1-8,12"), each answering `turnaroundMs` after
    // the end of a request to it.
    void StartSimulatorWithSlaves(const QString &slaves, int turnaroundMs = 0,
                                  const QStringList &args = {})
    {
        StartSimulator(QStringList{QStringLiteral("--slaves"), slaves,
                                   QStringLiteral("--turnaround"), QString::number(turnaroundMs)} +
                       args);
    }

    // The next line the simulator printed on its standard output ("" after 5 s without one).
    QString NextOutputLine()
    {
        QString line;
        (void)QTest::qWaitFor(
            [&] {
                const qsizetype nl = outBuffer.indexOf('\n');
                if (nl < 0)
                    return false;
                line = QString::fromUtf8(outBuffer.left(nl)).trimmed();
                outBuffer.remove(0, nl + 1);
                return true;
            },
            5000);
        return line;
    }

    // A console command to the simulator, and its one-line answer.
    QString Command(const QString &line)
    {
        sim.write((line + QLatin1Char('\n')).toUtf8());
        return NextOutputLine();
    }

    void StopSimulator()
    {
        if (sim.state() == QProcess::NotRunning)
            return;
        sim.closeWriteChannel();
        if (!sim.waitForFinished(3000)) {
            sim.kill();
            sim.waitForFinished(3000);
        }
    }

    QProcess sim;
    QElapsedTimer clock;
    QString port;
    std::vector<Request> requests;
    QByteArray errBuffer;
    QByteArray outBuffer;
};
