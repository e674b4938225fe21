// The caption face, the panel's own small font for its Chinese texts: every Chinese character
// written in the panel's sources is in it, the windows and message boxes take their Chinese
// glyphs from it rather than from a large system font, and Qt's own texts in Chinese are covered
// for when its translation is loaded.

#include "CRC16.h"
#include "PanelLook.h"
#include "Unit2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QLabel>
#include <QLibraryInfo>
#include <QMap>
#include <QRawFont>
#include <QTextLayout>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

// Readable failure messages for the Qt values compared below.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString kSourceDir = QStringLiteral(KV9_SOURCE_DIR);
const QString kTextList = QStringLiteral("panel/fonts/captions.txt");

// Characters that need a CJK face: ideographs, CJK punctuation and the full-width forms.
bool IsCjk(char32_t c)
{
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3134F);
}

std::string Describe(char32_t c)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    return std::string(code) + " '" + QString::fromUcs4(&c, 1).toStdString() + "'";
}

QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Every CJK character of the text, each with the first file it was seen in.
void CollectCjk(const QString &text, const QString &where, QMap<char32_t, QString> *found)
{
    for (const char32_t c : text.toUcs4()) {
        if (IsCjk(c) && !found->contains(c))
            found->insert(c, where);
    }
}

QRawFont EmbeddedFace()
{
    CaptionFamily(); // registers the resource
    QFile face(QStringLiteral(":/fonts/KV9Hei.otf"));
    if (!face.open(QIODevice::ReadOnly))
        return {};
    return QRawFont(face.readAll(), 16);
}

// The family whose glyph draws `c` when it is laid out alone in `font`, in lower case: the font
// database keeps a family's case as it was asked for.
QString FamilyDrawing(char32_t c, const QFont &font)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().glyphIndexes().value(0) == 0)
        return QStringLiteral("(no glyph)");
    return runs.first().rawFont().familyName().toLower();
}

QString CaptionFamilyLower()
{
    return CaptionFamily().toLower();
}

class CaptionFace : public testing::Test
{
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }

    QRawFont face = EmbeddedFace();
};

TEST_F(CaptionFace, IsEmbeddedUnderItsOwnName)
{
    ASSERT_TRUE(face.isValid());
    EXPECT_EQ(face.familyName(), CaptionFamily());
    EXPECT_EQ(CaptionFamily(), QStringLiteral("KV9 Hei"));
}

TEST_F(CaptionFace, HoldsEveryChineseCharacterOfThePanelSources)
{
    ASSERT_TRUE(face.isValid());
    QMap<char32_t, QString> used;
    for (const char *folder :
         {"panel", "line", "app", "extras", "monitor", "history", "trend", "overview", "mqtt"}) {
        QDirIterator it(kSourceDir + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            CollectCjk(ReadText(path), path.mid(kSourceDir.size() + 1), &used);
        }
    }
    // The forms alone hold dozens; finding none would mean the sources were not read.
    ASSERT_GT(used.size(), 50);
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        EXPECT_TRUE(face.supportsCharacter(it.key()))
            << Describe(it.key()) << " in " << it.value().toStdString()
            << " is missing from the caption face: add the text to " << kTextList.toStdString();
    }
}

TEST_F(CaptionFace, HoldsEveryCharacterOfTheTextList)
{
    ASSERT_TRUE(face.isValid());
    const QString list = ReadText(kSourceDir + QLatin1Char('/') + kTextList);
    ASSERT_FALSE(list.isEmpty());
    QMap<char32_t, QString> listed;
    for (const QString &line : list.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('#')))
            CollectCjk(line, kTextList, &listed);
    }
    ASSERT_GT(listed.size(), 50);
    for (char32_t c = 0x20; c < 0x7F; ++c)
        listed.insert(c, QStringLiteral("printable ASCII"));
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        EXPECT_TRUE(face.supportsCharacter(it.key())) << Describe(it.key()) << " of the "
                                                      << it.value().toStdString();
}

QString ShownText(const QWidget *w)
{
    if (w->isWindow())
        return w->windowTitle();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    const QVariant caption = w->property("Caption");
    return caption.isValid() ? caption.toString() : QString();
}

TEST_F(CaptionFace, WindowsTakeTheirChineseGlyphsFromIt)
{
    TForm1 main;
    TForm2 dialog;
    int checked = 0;
    for (QWidget *top : {static_cast<QWidget *>(&main), static_cast<QWidget *>(&dialog)}) {
        QList<QWidget *> widgets = top->findChildren<QWidget *>();
        widgets.prepend(top);
        for (const QWidget *w : widgets) {
            for (const char32_t c : ShownText(w).toUcs4()) {
                if (!IsCjk(c))
                    continue;
                EXPECT_EQ(FamilyDrawing(c, w->font()), CaptionFamilyLower())
                    << Describe(c) << " of " << w->objectName().toStdString();
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 80);
}

TEST_F(CaptionFace, MessageBoxesTakeTheirChineseGlyphsFromIt)
{
    // A message box is a window of its own and uses the application's font.
    const QString text = QStringLiteral("打开串口错误");
    for (const char32_t c : text.toUcs4())
        EXPECT_EQ(FamilyDrawing(c, QApplication::font()), CaptionFamilyLower()) << Describe(c);
    // Its Latin text stays on the face it had.
    EXPECT_NE(FamilyDrawing(U'O', QApplication::font()), CaptionFamilyLower());
}

TEST_F(CaptionFace, HoldsQtsOwnChineseTexts)
{
    QTranslator qtbase;
    if (!qtbase.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        GTEST_SKIP() << "Qt's Chinese translation (qt6-translations-l10n) is not installed";
    const struct
    {
        const char *Context;
        const char *Source;
    } texts[] = {
        {"QPlatformTheme", "OK"},          {"QPlatformTheme", "Save"},
        {"QPlatformTheme", "Save All"},    {"QPlatformTheme", "Open"},
        {"QPlatformTheme", "&Yes"},        {"QPlatformTheme", "Yes to &All"},
        {"QPlatformTheme", "&No"},         {"QPlatformTheme", "N&o to All"},
        {"QPlatformTheme", "Abort"},       {"QPlatformTheme", "Retry"},
        {"QPlatformTheme", "Ignore"},      {"QPlatformTheme", "Close"},
        {"QPlatformTheme", "Cancel"},      {"QPlatformTheme", "Discard"},
        {"QPlatformTheme", "Help"},        {"QPlatformTheme", "Apply"},
        {"QPlatformTheme", "Reset"},       {"QPlatformTheme", "Restore Defaults"},
        {"QMessageBox", "Show Details..."}, {"QMessageBox", "Hide Details..."},
        {"QLineEdit", "&Undo"},            {"QLineEdit", "&Redo"},
        {"QLineEdit", "Cu&t"},             {"QLineEdit", "&Copy"},
        {"QLineEdit", "&Paste"},           {"QLineEdit", "Delete"},
        {"QLineEdit", "Select All"},       {"QWidgetTextControl", "Copy &Link Location"},
    };
    for (const auto &text : texts) {
        const QString translated = qtbase.translate(text.Context, text.Source);
        SCOPED_TRACE(std::string(text.Context) + " " + text.Source + ": " +
                     translated.toStdString());
        EXPECT_FALSE(translated.isEmpty());
        for (const char32_t c : translated.toUcs4()) {
            if (IsCjk(c)) {
                EXPECT_TRUE(face.supportsCharacter(c)) << Describe(c);
            }
        }
    }
}

// The forms' default text height is the one they are designed with, so that no control lays
// out its text at the desktop's default size while the form is built.
TEST(FormFonts, FormsAreBuiltAtTheirDesignTextHeight)
{
    InstallFontSubstitutes();
    TForm1 main;
    TForm2 dialog;
    for (const QWidget *form : {static_cast<QWidget *>(&main), static_cast<QWidget *>(&dialog)}) {
        SCOPED_TRACE(form->metaObject()->className());
        EXPECT_EQ(QApplication::font(form).pixelSize(), form->font().pixelSize());
    }
}

} // namespace
