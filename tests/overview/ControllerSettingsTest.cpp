// The controller lists kept per port in QSettings, in an ini file of the test's own.

#include "ControllerSettings.h"
#include "EntryPrinting.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using Entries = QList<kv9::ControllerEntry>;

// Every test gets a temporary folder of its own, which goes away with the fixture, so no list
// leaks from one test into another.
class ControllerSettingsFile : public testing::Test
{
protected:
    // Each call opens the same path anew, which stands for another run of the program. The caller
    // owns the result and declares it before the ControllerSettings that uses its raw pointer, so
    // that it is destroyed after it.
    std::unique_ptr<QSettings> Open()
    {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("kv9-panel.ini")),
                                           QSettings::IniFormat);
    }

    QTemporaryDir dir;
};

TEST_F(ControllerSettingsFile, EachPortKeepsItsOwnListAcrossRuns)
{
    ASSERT_TRUE(dir.isValid());
    {
        // The inner scope ends the first run: destroying the QSettings writes pending changes out
        // before the file is opened again.
        auto file = Open();
        ControllerSettings settings(file.get());
        EXPECT_FALSE(settings.IsSaved(QStringLiteral("COM4")));
        EXPECT_TRUE(settings.Load(QStringLiteral("COM4")).isEmpty());
        settings.Save(QStringLiteral("COM4"), {{1, "炉 1"}, {2, "炉 2"}});
        settings.Save(QStringLiteral("/dev/ttyUSB0"), {{17, "泵站"}});
        // A saved empty list differs from no list: further down COM5 counts as saved and loads
        // empty, while COM6 is not saved.
        settings.Save(QStringLiteral("COM5"), {});
    }
    auto file = Open();
    const ControllerSettings settings(file.get());
    EXPECT_EQ(settings.Load(QStringLiteral("COM4")), (Entries{{1, "炉 1"}, {2, "炉 2"}}));
    EXPECT_EQ(settings.Load(QStringLiteral("/dev/ttyUSB0")), (Entries{{17, "泵站"}}));
    EXPECT_TRUE(settings.IsSaved(QStringLiteral("COM5")));
    EXPECT_TRUE(settings.Load(QStringLiteral("COM5")).isEmpty());
    EXPECT_FALSE(settings.IsSaved(QStringLiteral("COM6")));
    // One key per port, '/' in a port's name not taken as groups.
    EXPECT_EQ(file->value(QStringLiteral("controllers/%2Fdev%2FttyUSB0")).toStringList(),
              QStringList{QStringLiteral("17=泵站")});
    EXPECT_EQ(file->childGroups(), QStringList{QStringLiteral("controllers")});
}

TEST_F(ControllerSettingsFile, AHandEditedListBringsInNoAddressTheWindowRefuses)
{
    ASSERT_TRUE(dir.isValid());
    {
        auto file = Open();
        // Written through QSettings directly, past Save, so Load has to do the filtering: 0 and
        // 248 are out of range, the second 9 loses to the first, and the text without '=' is
        // dropped.
        file->setValue(QStringLiteral("controllers/COM4"),
                       QStringList{QStringLiteral("9=泵"), QStringLiteral("0=x"),
                                   QStringLiteral("248=y"), QStringLiteral("3=炉"),
                                   QStringLiteral("9=again"), QStringLiteral("nonsense")});
    }
    auto file = Open();
    EXPECT_EQ(ControllerSettings(file.get()).Load(QStringLiteral("COM4")),
              (Entries{{3, "炉"}, {9, "泵"}}));
}

TEST(ControllerSettingsOfTheApplication, UseItsOwnSettings)
{
    // The test main points the application's settings at a folder of this run.
    QSettings().remove(QStringLiteral("controllers"));
    // Built without a QSettings, the class uses the application's own. The group is removed before
    // and after, so leftovers cannot affect this test or a later one.
    ControllerSettings().Save(QStringLiteral("COM9"), {{4, "四"}});
    EXPECT_EQ(QSettings().value(QStringLiteral("controllers/COM9")).toStringList(),
              QStringList{QStringLiteral("4=四")});
    EXPECT_EQ(ControllerSettings().Load(QStringLiteral("COM9")), (Entries{{4, "四"}}));
    QSettings().remove(QStringLiteral("controllers"));
}

} // namespace
