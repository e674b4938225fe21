// The panel loads only the kv9-extras its own build made: one from another version or build is
// refused from its metadata, before any of its code runs, and the status line says why.

#include "CRC16.h"
#include "ExtrasInterface.h"
#include "PanelExtras.h"
#include "StatusLine.h"

#include <QPluginLoader>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kOwnDir = QStringLiteral(KV9_EXTRAS_DIR);
const QString kForeignDir = QStringLiteral(KV9_FOREIGN_EXTRAS_DIR);

// The version, then a digest of the declarations the panel and the plugin share: another
// version, or the same version built from other headers, has another id.
TEST(ExtrasPlugin, TheInterfaceIdNamesTheVersionAndADigest)
{
    const QRegularExpression form(
        QStringLiteral("^kv9\\.panel\\.Extras/%1\\+[0-9a-f]{16}$")
            .arg(QRegularExpression::escape(QStringLiteral(KV9_PROJECT_VERSION))));
    EXPECT_TRUE(form.match(QLatin1String(Kv9Extras_iid)).hasMatch()) << Kv9Extras_iid;
}

TEST(ExtrasPlugin, TheOneBuiltAlongsideLoads)
{
    std::unique_ptr<QPluginLoader> loader;
    QString error;
    EXPECT_NE(PanelExtras::LoadPlugin({kOwnDir}, &loader, &error), nullptr) << error.toStdString();
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->metaData().value(QLatin1String("IID")).toString(),
              QLatin1String(Kv9Extras_iid));
}

TEST(ExtrasPlugin, OneFromAnotherBuildIsRefusedWithoutRunningIt)
{
    std::unique_ptr<QPluginLoader> loader;
    QString error;
    EXPECT_EQ(PanelExtras::LoadPlugin({kForeignDir}, &loader, &error), nullptr);
    EXPECT_FALSE(loader);
    EXPECT_TRUE(error.contains(QStringLiteral("另一版本或另一次构建"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("kv9.panel.Extras/0.0.9+0123456789abcdef")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(Kv9Extras_iid))) << error.toStdString();
    EXPECT_FALSE(qEnvironmentVariableIsSet("KV9_FOREIGN_EXTRAS_LOADED"))
        << "the foreign library was loaded";
}

TEST(ExtrasPlugin, AForeignOneFirstInThePathIsPassedOver)
{
    std::unique_ptr<QPluginLoader> loader;
    QString error;
    EXPECT_NE(PanelExtras::LoadPlugin({kForeignDir, kOwnDir}, &loader, &error), nullptr)
        << error.toStdString();
}

TEST(ExtrasPlugin, TheRefusalIsShownOnTheStatusLine)
{
    TForm1 form;
    PanelExtras extras(&form, {kForeignDir});
    extras.ShowMonitor();
    EXPECT_EQ(extras.Loaded(), nullptr);
    const QString status = form.findChild<StatusLine *>(QStringLiteral("StatusLine"))->text();
    EXPECT_TRUE(status.contains(QStringLiteral("无法加载扩展模块 kv9-extras"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("另一版本或另一次构建"))) << status.toStdString();
}

} // namespace
