#include "PanelFixture.h"

#include "MessageBoxAnswerer.h"
#include "TComm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

namespace {

// The port name is the one thing the operator types that the panel opens. Whatever it names
// besides a character device is refused with the usual message, and nothing on disk is made,
// emptied or touched.
struct UnsafeName
{
    const char *name;
    // Makes what the name points at inside `dir` (or nothing) and returns the name to type.
    std::function<QString(const QDir &dir)> prepare;
};

void PrintTo(const UnsafeName &row, std::ostream *os)
{
    *os << row.name;
}

const QByteArray kContent = "operator notes: do not lose\n";

QString WriteFile(const QDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return file.fileName();
}

const UnsafeName kUnsafeNames[] = {
    {"RegularFile", [](const QDir &dir) { return WriteFile(dir, "notes.txt", kContent); }},
    {"EmptyRegularFile", [](const QDir &dir) { return WriteFile(dir, "empty", {}); }},
    {"Directory",
     [](const QDir &dir) {
         dir.mkdir("folder");
         WriteFile(QDir(dir.filePath("folder")), "inside.txt", kContent);
         return dir.filePath("folder");
     }},
    {"MissingPath", [](const QDir &dir) { return dir.filePath("ttyKV9"); }},
    {"MissingPathInMissingFolder", [](const QDir &dir) { return dir.filePath("dev/ttyKV9"); }},
    {"LinkToRegularFile",
     [](const QDir &dir) {
         const QString target = WriteFile(dir, "target.txt", kContent);
         QFile::link(target, dir.filePath("port-link"));
         return dir.filePath("port-link");
     }},
    {"DanglingLink",
     [](const QDir &dir) {
         QFile::link(dir.filePath("never-made"), dir.filePath("dangling"));
         return dir.filePath("dangling");
     }},
    {"NamedPipe",
     [](const QDir &dir) {
         ::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600);
         return dir.filePath("pipe");
     }},
};

// Everything under a folder: path, kind, size, modification time and content.
QStringList Snapshot(const QString &root)
{
    QStringList entries;
    const QFileInfoList infos =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                     QDir::Hidden,
                                 QDir::Name);
    for (const QFileInfo &info : infos) {
        QString line = info.fileName() + QLatin1Char(' ');
        if (info.isSymLink()) {
            line += QStringLiteral("link->") + info.symLinkTarget();
        } else if (info.isDir()) {
            line += QStringLiteral("dir [") + Snapshot(info.filePath()).join(QLatin1Char(';')) +
                    QLatin1Char(']');
        } else {
            line += QString::number(info.size()) + QLatin1Char(' ') +
                    QString::number(info.lastModified().toMSecsSinceEpoch());
            if (info.isFile()) {
                QFile file(info.filePath());
                if (file.open(QIODevice::ReadOnly))
                    line += QLatin1Char(' ') + QString::fromLatin1(file.readAll().toHex());
            }
        }
        entries << line;
    }
    return entries;
}

class PortNameSafetyTest : public PanelFixture, public testing::WithParamInterface<UnsafeName>
{
protected:
    QPushButton *Button() { return Child<QPushButton>("BitBtn7"); }

    // Types the name into the port box key by key, as the operator would.
    void TypePortName(const QString &name)
    {
        QLineEdit *edit = Child<QComboBox>("ComboBox4")->lineEdit();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, name);
    }

    // Clicks BitBtn7 and answers the message box it shows, if any; returns the box's text.
    QString ClickOpenAndAnswer()
    {
        MessageBoxAnswerer boxes;
        QTest::mouseClick(Button(), Qt::LeftButton);
        return boxes.Text();
    }
};

TEST_P(PortNameSafetyTest, IsRefusedAndLeavesTheDiskAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = GetParam().prepare(QDir(dir.path()));
    ASSERT_FALSE(name.isEmpty());
    const QStringList before = Snapshot(dir.path());

    TypePortName(name);
    ASSERT_EQ(form->Line()->PortName(), name);
    EXPECT_EQ(ClickOpenAndAnswer(), QStringLiteral("打开串口错误"));
    EXPECT_FALSE(form->Comm()->isOpen());
    EXPECT_EQ(Snapshot(dir.path()), before) << "nothing created, emptied or changed";

    // A second attempt, as an operator would try again, changes nothing either.
    if (Button()->text() != QStringLiteral("打开串口"))
        QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_EQ(ClickOpenAndAnswer(), QStringLiteral("打开串口错误"));
    EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Names, PortNameSafetyTest, testing::ValuesIn(kUnsafeNames),
                         [](const testing::TestParamInfo<UnsafeName> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
