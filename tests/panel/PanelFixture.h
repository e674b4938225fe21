#pragma once

#include "CRC16.h"
#include "PtyPair.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

using Frame8 = std::array<std::uint8_t, 8>;

// The real main window, shown off screen, optionally with its port open on a pseudo-terminal so
// the test sees every byte the panel puts on the line.
class PanelFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts as on a fresh machine: no port remembered from an earlier test.
        QSettings().clear();
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename T> T *Child(const char *name) const
    {
        T *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Opens the panel's port on the test's pseudo-terminal through the port box and ticks
    // "通讯", as an operator would.
    void OpenLine()
    {
        pty = std::make_unique<PtyPair>();
        Child<QComboBox>("ComboBox4")->setCurrentText(QString::fromStdString(pty->slavePath()));
        QTest::mouseClick(Child<QPushButton>("BitBtn7"), Qt::LeftButton);
        ASSERT_EQ(Child<QPushButton>("BitBtn7")->text(), QStringLiteral("关闭串口"));
        Child<QCheckBox>("CheckBox2")->click();
        ASSERT_TRUE(Child<QCheckBox>("CheckBox2")->isChecked());
    }

    // Lets the window run for `ms`, handling timers and deliveries.
    static void Run(int ms) { QTest::qWait(ms); }

    // The frames the panel wrote since the last call, split into its 8-byte requests.
    std::vector<Frame8> SentFrames(std::chrono::milliseconds quiet = std::chrono::milliseconds(150))
    {
        QCoreApplication::processEvents();
        const auto bytes = pty->readUntilQuiet(quiet);
        EXPECT_EQ(bytes.size() % 8, 0u) << "every request is exactly 8 bytes";
        std::vector<Frame8> frames;
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            Frame8 f{};
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 8, f.begin());
            frames.push_back(f);
        }
        return frames;
    }

    // Only the write requests (function 06) of SentFrames.
    std::vector<Frame8> SentWrites()
    {
        std::vector<Frame8> writes;
        for (const auto &f : SentFrames())
            if (f[1] == 0x06)
                writes.push_back(f);
        return writes;
    }

    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<TForm1> form;
};
