#ifdef KV9_CORE_APPLICATION
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Tests never need a display; a run under a real X session stays off screen too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
#ifdef KV9_CORE_APPLICATION
    // Tests of code that must run without any display link no Qt Gui at all.
    QCoreApplication app(argc, argv);
#else
    QApplication app(argc, argv);
#endif

    // Whatever the code under test remembers (QSettings) goes to a folder of this run, never
    // into the user's own settings.
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("kv9-tests"));
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, settings.path());
        QSettings::setPath(format, QSettings::SystemScope, settings.path());
    }
    return RUN_ALL_TESTS();
}
