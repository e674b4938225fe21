#pragma once

#include "CRC16.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The panel, shown off screen, against the controller simulator over a pseudo-terminal, with
// the simulator's log of every request it received.
class SimFixture : public testing::Test
{
protected:
    struct Request
    {
        qint64 atMs;  // when the test saw the line
        QString hex;  // "01 03 00 00 00 0A C5 CD"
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

    void TearDown() override
    {
        form.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.closeWriteChannel();
            if (!sim.waitForFinished(3000)) {
                sim.kill();
                sim.waitForFinished(3000);
            }
        }
    }

    // Opens the panel on the simulator's port and ticks "通讯", as an operator would.
    void StartPanel()
    {
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        Child<QComboBox>("ComboBox4")->setCurrentText(port);
        QTest::mouseClick(Child<QPushButton>("BitBtn7"), Qt::LeftButton);
        ASSERT_TRUE(Child<QLabel>("Image20")->isVisible());
        Child<QCheckBox>("CheckBox2")->click();
    }

    // A console command to the simulator, and its one-line answer.
    QString Command(const QString &line)
    {
        sim.write((line + QLatin1Char('\n')).toUtf8());
        return NextOutputLine();
    }

    template <typename T> T *Child(const char *name) const
    {
        T *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QProcess sim;
    QElapsedTimer clock;
    QString port;
    std::vector<Request> requests;
    QByteArray errBuffer;
    QByteArray outBuffer;
    std::unique_ptr<TForm1> form;
};
