#pragma once

#include "CRC16.h"

#include "SimulatorProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The panel, shown off screen, against the controller simulator over a pseudo-terminal, with
// the simulator's log of every request it received.
class SimFixture : public testing::Test, protected SimulatorProcess
{
protected:
    void TearDown() override
    {
        form.reset();
        StopSimulator();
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

    template <typename T> T *Child(const char *name) const
    {
        T *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::unique_ptr<TForm1> form;
};
