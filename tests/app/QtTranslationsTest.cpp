/*
 * Checks that LoadQtTranslations makes the texts of Qt's own dialogs come out in Chinese.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(QtTranslations, QtsOwnButtonsSpeakChinese)
{
    ASSERT_EQ(LoadQtTranslations(*QCoreApplication::instance()), 2)
        << "qtbase_zh_CN.qm and qtserialport_zh_CN.qm (Debian: qt6-translations-l10n)";
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("QZ_Modbus RTU"),
                    QStringLiteral("打开串口错误"), QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    box.setDetailedText(QStringLiteral("x"));
    // Context and source text must match Qt's own strings exactly, or translate() hands back the
    // English text.
    EXPECT_EQ(QCoreApplication::translate("QMessageBox", "Show Details..."),
              QStringLiteral("显示详情..."));
}

} // namespace
