// The main window and the parameter dialog as designed: every control in its place with its
// text, range, colours and fonts; the lamp pictures; captions that render; the title that alone
// follows the window's width; the rendered colours at spots the layout fixes (the rendered
// pictures stay beside the test binary for looking at).

#include "CRC16.h"
#include "PanelLook.h"
#include "TiAnalogDisplay.h"
#include "TiAnalogOutput.h"
#include "TiLabel.h"
#include "TiLedRound.h"
#include "Unit2.h"
#include "UpDown.h"
#include "ui_CRC16.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QSet>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for the Qt values compared below.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// The alpha channel is printed too, because some expected colours are fully transparent: without
// it, transparent black and opaque black would look alike in a failure message.
static void PrintTo(const QColor &colour, std::ostream *os)
{
    *os << colour.name(QColor::HexArgb).toStdString();
}

// These printers stand outside the unnamed namespace because GoogleTest finds them by
// argument-dependent lookup, which searches the namespace of the Qt type, here the global one.
static void PrintTo(const QRect &r, std::ostream *os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

static void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << p.x() << "," << p.y();
}

namespace {

// Colours that must not depend on the desktop. Those that follow the desktop scheme are compared
// through palette roles instead.
const QColor kMaroon(128, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kBlue(0, 0, 255);
const QColor kSilver(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kSkyBlue(166, 202, 240);

// One row of a layout table, checked against the live control by ExpectPlacedAsDesigned. Positions
// count from the parent's corner, not the window's: Image9 at 136,96 in Panel3 at 512,-3 in Panel2
// at 0,24 lands at 648,117 in the window.
struct Placed
{
    // The object name, by which the control is looked up through all levels of the form, so it has
    // to be unique within one form.
    const char *Name;
    const char *Class;
    // The object name of the immediate parent; a control moved to another panel fails here even if
    // it looks the same on screen.
    const char *Parent;
    // X and Y may be negative: Panel5 starts at -8,-1 and is cut off by its parent's edge.
    int X, Y, W, H;
    // What the control shows at start: its text, caption or value text (with '.' standing for
    // the desktop's decimal separator), a knob's or bar's position, "lit lamp"/"unlit lamp" for
    // the pictures.
    const char *Shown;
};

// TiLabel widths follow their text (AutoSize); for them W is the design width and the check is
// that the text fits. 0 where the design gives no width.
const Placed kMainWindow[] = {
    {"Label1", "QLabel", "TForm1", 0, 0, 801, 24, "KV9_三相控制界面  "},
    {"Panel2", "QFrame", "TForm1", 0, 24, 801, 521, ""},
    {"Label4", "QLabel", "Panel2", 728, 173, 3, 13, ""},
    {"Panel5", "QFrame", "Panel2", -8, -1, 521, 41, ""},
    {"Panel3", "QFrame", "Panel2", 512, -3, 297, 140, ""},
    {"Panel1", "QFrame", "Panel2", 0, 40, 513, 97, ""},
    {"Panel6", "QFrame", "Panel2", -8, 136, 633, 177, ""},
    {"Panel4", "QFrame", "Panel2", 624, 136, 177, 177, ""},
    {"Panel11", "QFrame", "Panel2", 0, 312, 225, 209, ""},
    {"Panel10", "QFrame", "Panel2", 224, 312, 225, 209, ""},
    {"Panel7", "QFrame", "Panel2", 448, 312, 185, 145, ""},
    {"Panel8", "QFrame", "Panel2", 632, 312, 169, 145, ""},
    {"iLinearGauge1", "TiLinearGauge", "Panel2", 712, 360, 60, 96, "0"},
    {"Memo12", "QPlainTextEdit", "Panel2", 520, 487, 73, 27, "0"},
    {"Memo13", "QPlainTextEdit", "Panel2", 608, 487, 73, 27, "0"},

    {"CheckBox2", "QCheckBox", "Panel5", 24, 8, 49, 25, "通讯"},
    {"Image7", "QLabel", "Panel5", 88, 8, 33, 33, "unlit lamp"},
    {"Image14", "QLabel", "Panel5", 88, 8, 33, 33, "lit lamp"},
    {"Label9", "QLabel", "Panel5", 160, 8, 78, 19, "地址:   "},
    {"ComboBox1", "QComboBox", "Panel5", 208, 8, 49, 21, "1"},
    {"iSwitchLed1", "TiSwitchLed", "Panel5", 312, 8, 177, 28, "STOP"},

    {"Label23", "QLabel", "Panel3", 58, 10, 52, 16, "端口: "},
    {"ComboBox4", "PortComboBox", "Panel3", 106, 2, 97, 21, "COM4"},
    {"Label25", "QLabel", "Panel3", 42, 34, 87, 16, "波特率:   "},
    {"ComboBox5", "QComboBox", "Panel3", 106, 34, 97, 21, "19200"},
    {"Label26", "QLabel", "Panel3", 58, 66, 52, 16, "位元: "},
    {"ComboBox6", "QComboBox", "Panel3", 106, 66, 97, 21, "8_N_2"},
    {"BitBtn7", "QPushButton", "Panel3", 58, 96, 65, 35, "打开串口"},
    {"Image9", "QLabel", "Panel3", 136, 96, 33, 33, "unlit lamp"},
    {"Image20", "QLabel", "Panel3", 136, 96, 33, 33, "lit lamp"},

    {"Label2", "QLabel", "Panel1", 8, 8, 36, 13, "警报："},
    {"iLabel5", "TiLabel", "Panel1", 248, 8, 30, 13, "TEMP"},
    {"iLabel8", "TiLabel", "Panel1", 400, 8, 31, 13, "CUUR"},
    {"iLabel1", "TiLabel", "Panel1", 16, 32, 33, 13, "PWER"},
    {"iLabel2", "TiLabel", "Panel1", 64, 32, 8, 13, "R"},
    {"iLabel3", "TiLabel", "Panel1", 104, 32, 7, 13, "S"},
    {"iLabel4", "TiLabel", "Panel1", 144, 32, 7, 13, "T"},
    {"iLabel6", "TiLabel", "Panel1", 232, 32, 23, 13, "MAX"},
    {"iLabel7", "TiLabel", "Panel1", 272, 32, 21, 13, "LOA"},
    {"iLabel9", "TiLabel", "Panel1", 360, 32, 23, 13, "MAX"},
    {"iLabel10", "TiLabel", "Panel1", 400, 32, 21, 13, "PLO"},
    {"iLabel11", "TiLabel", "Panel1", 440, 32, 23, 13, "SHO"},
    {"iLedRound1", "TiLedRound", "Panel1", 24, 48, 20, 20, "unlit"},
    {"iLedRound2", "TiLedRound", "Panel1", 64, 48, 20, 20, "unlit"},
    {"iLedRound3", "TiLedRound", "Panel1", 104, 48, 20, 20, "unlit"},
    {"iLedRound4", "TiLedRound", "Panel1", 144, 48, 20, 20, "unlit"},
    {"iLedRound5", "TiLedRound", "Panel1", 232, 48, 20, 20, "unlit"},
    {"iLedRound6", "TiLedRound", "Panel1", 272, 48, 20, 20, "unlit"},
    {"iLedRound7", "TiLedRound", "Panel1", 360, 48, 20, 20, "unlit"},
    {"iLedRound8", "TiLedRound", "Panel1", 400, 48, 20, 20, "unlit"},
    {"iLedRound9", "TiLedRound", "Panel1", 448, 48, 20, 20, "unlit"},

    {"iLabel13", "TiLabel", "Panel6", 16, 8, 36, 13, "输入："},
    {"iAnalogOutput2", "TiAnalogOutput", "Panel6", 16, 40, 57, 21, "0.00"},
    {"UpDown1", "UpDown", "Panel6", 73, 40, 15, 21, "0"},
    {"iKnob1", "TiKnob", "Panel6", 88, 16, 150, 150, "0"},
    {"Panel9", "QFrame", "Panel6", 248, 0, 217, 177, ""},
    {"iLabel15", "TiLabel", "Panel6", 488, 16, 48, 13, "输出量："},
    {"iAnalogOutput4", "TiAnalogOutput", "Panel6", 488, 40, 57, 21, "0.0"},
    {"iLedBar2", "TiLedBar", "Panel6", 560, 16, 25, 153, "0"},

    {"iLabel31", "TiLabel", "Panel9", 8, 8, 36, 13, "温控："},
    {"iLabel14", "TiLabel", "Panel9", 32, 32, 26, 13, "PV："},
    {"iAnalogDisplay7", "TiAnalogDisplay", "Panel9", 62, 29, 57, 21, "0.0"},
    {"iLabel26", "TiLabel", "Panel9", 32, 56, 26, 13, "SV："},
    {"iAnalogDisplay8", "TiAnalogDisplay", "Panel9", 62, 53, 57, 21, "0.0"},
    {"iAnalogOutput3", "TiAnalogOutput", "Panel9", 128, 56, 49, 21, "0.0"},
    {"iSwitchLed2", "TiSwitchLed", "Panel9", 184, 56, 33, 25, "SET"},
    {"iLabel27", "TiLabel", "Panel9", 32, 80, 31, 13, "AL1："},
    {"iAnalogDisplay9", "TiAnalogDisplay", "Panel9", 62, 77, 57, 21, "0.0"},
    {"iAnalogOutput5", "TiAnalogOutput", "Panel9", 128, 80, 49, 21, "0.0"},
    {"iSwitchLed3", "TiSwitchLed", "Panel9", 184, 80, 33, 25, "SET"},
    {"iLabel28", "TiLabel", "Panel9", 32, 104, 19, 13, "P："},
    {"iAnalogDisplay10", "TiAnalogDisplay", "Panel9", 62, 101, 57, 21, "0.0"},
    {"iAnalogOutput6", "TiAnalogOutput", "Panel9", 128, 104, 49, 21, "0.0"},
    {"iSwitchLed4", "TiSwitchLed", "Panel9", 184, 104, 33, 25, "SET"},
    {"iLabel29", "TiLabel", "Panel9", 32, 128, 15, 13, "I："},
    {"iAnalogDisplay11", "TiAnalogDisplay", "Panel9", 62, 125, 57, 21, "0"},
    {"iAnalogOutput7", "TiAnalogOutput", "Panel9", 128, 128, 49, 21, "0"},
    {"iSwitchLed5", "TiSwitchLed", "Panel9", 184, 128, 33, 25, "SET"},
    {"iLabel30", "TiLabel", "Panel9", 32, 152, 20, 13, "D："},
    {"iAnalogDisplay12", "TiAnalogDisplay", "Panel9", 62, 149, 57, 21, "0"},
    {"iAnalogOutput8", "TiAnalogOutput", "Panel9", 128, 152, 49, 21, "0"},
    {"iSwitchLed6", "TiSwitchLed", "Panel9", 184, 152, 33, 25, "SET"},

    {"iLabel12", "TiLabel", "Panel4", 8, 8, 36, 13, "温度："},
    {"iAnalogOutput1", "TiAnalogOutput", "Panel4", 8, 40, 49, 21, "0'C"},
    {"iThermometer1", "TiThermometer", "Panel4", 72, 16, 100, 150, "25"},

    {"iLabel23", "TiLabel", "Panel11", 16, 8, 96, 13, "最大输出量限制："},
    {"iAnalogDisplay5", "TiAnalogDisplay", "Panel11", 126, 13, 57, 21, "0.0"},
    {"iKnob2", "TiKnob", "Panel11", 40, 48, 145, 137, "0"},
    {"iLabel24", "TiLabel", "Panel10", 16, 8, 96, 13, "最小输出量限制："},
    {"iAnalogDisplay6", "TiAnalogDisplay", "Panel10", 126, 13, 57, 21, "0.0"},
    {"iKnob3", "TiKnob", "Panel10", 40, 48, 145, 137, "0"},

    {"iLabel19", "TiLabel", "Panel7", 20, 24, 21, 13, "R_C"},
    {"iAnalogDisplay1", "TiAnalogDisplay", "Panel7", 54, 21, 57, 21, "0.0"},
    {"iLabel16", "TiLabel", "Panel7", 121, 23, 0, 13, "A"},
    {"iLabel20", "TiLabel", "Panel7", 21, 56, 20, 13, "S_C"},
    {"iAnalogDisplay2", "TiAnalogDisplay", "Panel7", 55, 53, 57, 21, "0.0"},
    {"iLabel17", "TiLabel", "Panel7", 122, 57, 0, 13, "A"},
    {"iLabel21", "TiLabel", "Panel7", 21, 88, 20, 13, "T_C"},
    {"iAnalogDisplay3", "TiAnalogDisplay", "Panel7", 55, 85, 57, 21, "0.0"},
    {"iLabel18", "TiLabel", "Panel7", 121, 89, 0, 13, "A"},
    {"iLabel25", "TiLabel", "Panel8", 28, 24, 18, 13, "Volt"},
    {"iAnalogDisplay4", "TiAnalogDisplay", "Panel8", 54, 21, 57, 21, "0.0"},
    {"iLabel22", "TiLabel", "Panel8", 121, 23, 0, 13, "V"},
};

// The dialog has a table of its own because names such as Panel1 and Label1 occur in both forms.
// Trailing spaces in the texts belong to the comparison.
const Placed kParameterDialog[] = {
    {"Panel1", "QFrame", "TForm2", 0, 0, 385, 193, ""},
    {"Label1", "QLabel", "Panel1", 24, 24, 42, 13, "小数点: "},
    {"Label3", "QLabel", "Panel1", 8, 56, 57, 13, "菜单自动 "},
    {"Label4", "QLabel", "Panel1", 8, 72, 57, 13, "退出时间: "},
    {"Label2", "QLabel", "Panel1", 8, 112, 54, 13, "输入信号: "},
    {"Label5", "QLabel", "Panel1", 152, 24, 39, 13, "下限值:"},
    {"Label6", "QLabel", "Panel1", 152, 72, 39, 13, "上限值:"},
    {"Label7", "QLabel", "Panel1", 152, 112, 39, 13, "迂回值:"},
    {"Edit1", "QLineEdit", "Panel1", 72, 16, 41, 21, ""},
    {"Edit2", "QLineEdit", "Panel1", 72, 64, 41, 21, ""},
    {"Edit3", "QLineEdit", "Panel1", 72, 104, 41, 21, ""},
    {"Edit4", "QLineEdit", "Panel1", 200, 16, 41, 21, ""},
    {"Edit5", "QLineEdit", "Panel1", 200, 64, 41, 21, ""},
    {"Edit6", "QLineEdit", "Panel1", 200, 104, 41, 21, ""},
    {"BitBtn1", "QPushButton", "Panel1", 96, 144, 89, 25, "确定"},
};

// Reduces a control to the text a table row can hold. Known classes are tried first, then the
// "Caption" property, then "Position"; a control with none of these, such as a plain panel, gives
// an empty string. The caption test uses this function too, to find the texts to render.
QString Shown(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        // A label without a picture is an ordinary text label; the others are compared with the
        // two lamp pictures.
        if (label->pixmap().isNull())
            return label->text();
        // Images of different pixel formats compare as unequal even when they look the same, and
        // the trip through a pixmap may change the format. Both sides are therefore brought to
        // ARGB32 first.
        const auto pixels = [](const QImage &image) {
            return image.convertToFormat(QImage::Format_ARGB32);
        };
        const QImage picture = pixels(label->pixmap().toImage());
        if (picture == pixels(QImage(QStringLiteral(":/panel/lamp_lit.xpm"))))
            return QStringLiteral("lit lamp");
        if (picture == pixels(QImage(QStringLiteral(":/panel/lamp_unlit.xpm"))))
            return QStringLiteral("unlit lamp");
        // Matches no table row, so a wrong picture fails with a message that says what is wrong.
        return QStringLiteral("some other picture");
    }
    // Covers check boxes and push buttons alike, since both derive from QAbstractButton.
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->currentText();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(w))
        return memo->toPlainText();
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    if (const auto *display = qobject_cast<const TiAnalogDisplay *>(w))
        return display->text();
    if (const auto *box = qobject_cast<const TiAnalogOutput *>(w))
        return box->text();
    // A round lamp reports "lit" or "unlit"; the picture labels above use "lit lamp" and "unlit
    // lamp", so the two kinds cannot be mixed up in a table.
    if (const auto *lamp = qobject_cast<const TiLedRound *>(w))
        return lamp->Active() ? QStringLiteral("lit") : QStringLiteral("unlit");
    // property() returns an invalid value for a name the object does not have, which is what lets
    // the search go on to the next property.
    const QVariant caption = w->property("Caption");
    if (caption.isValid())
        return caption.toString();
    const QVariant position = w->property("Position");
    // QString::number ignores the locale and drops needless decimals: 25.0 becomes "25", as the
    // thermometer's row has it.
    if (position.isValid())
        return QString::number(position.toDouble());
    return {};
}

// Turns a row's text into what this desktop shows. Only the TiAnalog classes get the local
// separator: where that is a comma, "0.0" becomes "0,0", while a dot in another control's text
// stays as written.
QString Expected(const Placed &row)
{
    QString text = QString::fromUtf8(row.Shown);
    if (QLatin1String(row.Class).startsWith(QLatin1String("TiAnalog")))
        text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text;
}

// Names of the controls the layout places: the form's own children and those of every panel.
QSet<QString> PlacedNames(QWidget *form)
{
    QSet<QString> names;
    std::vector<QWidget *> parents{form};
    // QLabel and QPlainTextEdit derive from QFrame as well, so this search returns them too; the
    // name prefix keeps the real panels.
    for (QFrame *panel : form->findChildren<QFrame *>()) {
        if (panel->objectName().startsWith(QLatin1String("Panel")))
            parents.push_back(panel);
    }
    for (QWidget *parent : parents) {
        // Direct children only: the inner parts of a combo box or text box are no controls of the
        // layout and would otherwise show up as extra names.
        for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            names.insert(child->objectName());
    }
    return names;
}

// Checks in both directions: each row must find its control with the designed class, parent, place
// and text, and at the end the form must hold no placed control that lacks a row.
void ExpectPlacedAsDesigned(QWidget *form, const Placed *rows, std::size_t count)
{
    QSet<QString> tableNames;
    for (std::size_t i = 0; i < count; ++i) {
        const Placed &row = rows[i];
        SCOPED_TRACE(row.Name);
        tableNames.insert(QString::fromLatin1(row.Name));

        QWidget *w = form->findChild<QWidget *>(QString::fromLatin1(row.Name));
        // A missing control ends this helper at once, so the later rows and the comparison of
        // names are not reached; the calling test itself goes on.
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.Class);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.Parent));
        EXPECT_EQ(w->pos(), QPoint(row.X, row.Y));
        EXPECT_EQ(w->height(), row.H);
        // Text widths depend on the font the desktop provides, so for these labels only the fit is
        // checked. The row's W is not used, which is why a row like iLabel16 can carry 0.
        if (const auto *label = qobject_cast<const TiLabel *>(w)) {
            EXPECT_TRUE(label->AutoSize());
            EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(label->Caption()));
        } else {
            EXPECT_EQ(w->width(), row.W);
        }
        EXPECT_EQ(Shown(w), Expected(row));
        // The forms are not shown here, so isVisible would be false for every control; isVisibleTo
        // asks whether the control would appear if its form did.
        EXPECT_TRUE(w->isVisibleTo(form));
    }
    // Catches a control that was added to the form but not to the table. Hidden ones count too,
    // because the names are collected whatever their visibility.
    EXPECT_EQ(PlacedNames(form), tableNames);
}

// One expected property value. A data member may bear the name of its class only while the class
// declares no constructor, so this has to stay a plain aggregate.
struct Property
{
    const char *Name;
    const char *Property;
    // A QVariant lets one table hold numbers, flags, colours and strings, and it is the type that
    // QObject::property returns.
    QVariant Value;
};

// Builds the expected settings: individual ones in the list, those shared by a group of controls
// through the loops below, so that a new member of a group needs only its name.
std::vector<Property> InstrumentSettings()
{
    std::vector<Property> rows = {
        {"iKnob1", "PositionMin", 0.0},
        {"iKnob1", "PositionMax", 10000.0},
        {"iKnob1", "KnobRadius", 27},
        {"iKnob2", "PositionMin", 0.0},
        {"iKnob2", "PositionMax", 1000.0},
        {"iKnob2", "KnobRadius", 23},
        {"iKnob3", "PositionMin", 0.0},
        {"iKnob3", "PositionMax", 400.0},
        {"iKnob3", "KnobRadius", 26},

        {"iLinearGauge1", "PositionMin", 0.0},
        {"iLinearGauge1", "PositionMax", 380.0},
        {"iLinearGauge1", "PointerColor", kBlue},

        {"iThermometer1", "PositionMin", 0.0},
        {"iThermometer1", "PositionMax", 100.0},
        {"iThermometer1", "IndicatorColor", kRed},
        {"iThermometer1", "TubeColor", kMaroon},

        {"iLedBar2", "PositionMin", 0.0},
        {"iLedBar2", "PositionMax", 100.0},
        {"iLedBar2", "SectionCount", 1},
        {"iLedBar2", "SectionColor1", kYellow},
        {"iLedBar2", "BackGroundColor", kSilver},
        {"iLedBar2", "SegmentSize", 5},
        {"iLedBar2", "SegmentSpacing", 2},
        {"iLedBar2", "SegmentMargin", 2},
        {"iLedBar2", "ShowOffSegments", true},

        {"iAnalogOutput1", "Precision", 0},
        {"iAnalogOutput1", "UnitsText", QStringLiteral("'C")},
        {"iAnalogOutput2", "Precision", 2},
        {"iAnalogOutput4", "Precision", 1},
        {"iAnalogOutput3", "Precision", 1},
        {"iAnalogOutput5", "Precision", 1},
        {"iAnalogOutput6", "Precision", 1},
        {"iAnalogOutput7", "Precision", 0},
        {"iAnalogOutput8", "Precision", 0},

        {"iAnalogDisplay8", "FontColor", kRed},

        {"iSwitchLed1", "ActiveColor", kLime},

        {"UpDown1", "Min", 0},
        {"UpDown1", "Max", 100},
        {"UpDown1", "Increment", 1},
    };
    // iAnalogOutput1 is left out because it has the unit 'C from the list above.
    for (const char *unitless :
         {"iAnalogOutput2", "iAnalogOutput3", "iAnalogOutput4", "iAnalogOutput5", "iAnalogOutput6",
          "iAnalogOutput7", "iAnalogOutput8"})
        rows.push_back({unitless, "UnitsText", QString()});
    // The number is the count of decimals. The last two displays have none, in line with their
    // starting text "0" in the layout table.
    const std::pair<const char *, int> displays[] = {
        {"iAnalogDisplay1", 1},  {"iAnalogDisplay2", 1},  {"iAnalogDisplay3", 1},
        {"iAnalogDisplay4", 1},  {"iAnalogDisplay5", 1},  {"iAnalogDisplay6", 1},
        {"iAnalogDisplay7", 1},  {"iAnalogDisplay8", 1},  {"iAnalogDisplay9", 1},
        {"iAnalogDisplay10", 1}, {"iAnalogDisplay11", 0}, {"iAnalogDisplay12", 0}};
    for (const auto &[name, precision] : displays) {
        rows.push_back({name, "Precision", precision});
        rows.push_back({name, "BackGroundColor", kBlack});
        // iAnalogDisplay8 already has its red font in the list above; a second row asking for aqua
        // would contradict it.
        if (QLatin1String(name) != QLatin1String("iAnalogDisplay8"))
            rows.push_back({name, "FontColor", kAqua});
    }
    for (const char *lamp : {"iLedRound1", "iLedRound2", "iLedRound3", "iLedRound4", "iLedRound5",
                             "iLedRound6", "iLedRound7", "iLedRound8", "iLedRound9"}) {
        rows.push_back({lamp, "ActiveColor", kLime});
        rows.push_back({lamp, "AutoInactiveColor", true});
    }
    // iSwitchLed1 is not in this group: it lights in lime, as listed above.
    for (const char *setEnt :
         {"iSwitchLed2", "iSwitchLed3", "iSwitchLed4", "iSwitchLed5", "iSwitchLed6"})
        rows.push_back({setEnt, "ActiveColor", kRed});
    // All six switches must start inactive, whatever colour they use when active.
    for (const char *onOff :
         {"iSwitchLed1", "iSwitchLed2", "iSwitchLed3", "iSwitchLed4", "iSwitchLed5", "iSwitchLed6"})
        rows.push_back({onOff, "Active", false});
    return rows;
}

// Chinese characters and the full-width colon: text that needs a CJK font.
bool NeedsCjkFont(const QString &text)
{
    // The test is coarse: one character beyond ASCII is enough. "PV：" counts because of its wide
    // colon, "COM4" does not.
    for (const QChar ch : text) {
        if (ch.unicode() > 0x7f)
            return true;
    }
    return false;
}

// Every glyph of `text` laid out in `font` comes from a font that has the character: a missing
// glyph would be glyph 0, the box.
void ExpectRendersAsGlyphs(const QString &text, const QFont &font)
{
    // Glyph runs exist only after a line has been created between beginLayout and endLayout. No
    // width is set, as the text need not wrap.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const quint32 index : run.glyphIndexes()) {
            EXPECT_NE(index, 0u) << "in " << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
    }
    // Without this count, a layout that produced no glyphs would pass, since the loop above would
    // have had nothing to check. The text is trimmed because spaces at its ends need not yield
    // glyphs.
    EXPECT_GE(glyphs, text.trimmed().size());
    for (const QChar ch : text) {
        if (ch.unicode() <= 0x7f)
            continue;
        // One text can be split into several runs with different fonts, for example Latin letters
        // in one and Chinese in another; it is enough that one of the fonts used has the
        // character.
        bool covered = false;
        for (const QGlyphRun &run : layout.glyphRuns())
            covered = covered || run.rawFont().supportsCharacter(ch);
        EXPECT_TRUE(covered) << "no font for U+" << std::hex << int(ch.unicode());
    }
}

// Builds the design alone, a bare widget with the generated controls and the panel look, without
// the TForm1 class. The tests so see the state before TForm1's start-up: there is no status line,
// and the entry boxes and lit lamps still count as visible. MainWindow below covers the real
// window.
class MainFormLayout : public testing::Test
{
protected:
    // Runs once, before the first form of the suite is made, so that fonts named in the form are
    // already substituted when its controls are created.
    static void SetUpTestSuite() { InstallFontSubstitutes(); }

    void SetUp() override
    {
        // setupUi creates the controls, so it has to run before the look is applied to the form.
        ui.setupUi(&form);
        ApplyPanelLook(&form);
    }

    template <typename T> T *Find(const char *name) const
    {
        T *w = form.findChild<T *>(QString::fromLatin1(name));
        // ASSERT cannot be used in a function that returns a value, so a missing control is only
        // reported here. Callers get the null pointer and have to test it before using it.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The form owns the controls; ui holds plain pointers to them, which are valid only as long as
    // the form lives.
    QWidget form;
    Ui::TForm1 ui;
};

TEST_F(MainFormLayout, EveryControlSitsWhereDesignedWithItsStartingText)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("QZ_Modbus RTU"));
    // The height leaves 11 pixels below Panel2, which ends at 24 + 521 = 545; the form's own
    // background shows there.
    EXPECT_EQ(form.size(), QSize(801, 556));
    EXPECT_EQ(form.pos(), QPoint(352, 105));
    ExpectPlacedAsDesigned(&form, kMainWindow, std::size(kMainWindow));
}

TEST_F(MainFormLayout, InstrumentsHaveTheirRangesPrecisionsAndColours)
{
    for (const Property &row : InstrumentSettings()) {
        SCOPED_TRACE(std::string(row.Name) + "." + row.Property);
        const QObject *w = Find<QObject>(row.Name);
        // Find has reported the failure already; this stops the test before the null pointer is
        // used.
        ASSERT_NE(w, nullptr);
        const QVariant actual = w->property(row.Property);
        // An invalid value means that the control has no property of this name, so a misspelt row
        // fails instead of being skipped.
        ASSERT_TRUE(actual.isValid());
        EXPECT_EQ(actual, row.Value) << actual.toString().toStdString();
    }
}

TEST_F(MainFormLayout, LampsAreUnlitAndShowTheirDimmedColour)
{
    for (const TiLedRound *lamp : form.findChildren<TiLedRound *>()) {
        SCOPED_TRACE(lamp->objectName().toStdString());
        EXPECT_FALSE(lamp->Active());
        // The dimmed colour is a third of the active lime: 255 / 3 = 85 in the green channel.
        EXPECT_EQ(lamp->paintedColor(), QColor(0, 85, 0));
    }
    // Also proves that the loop above had lamps to look at.
    EXPECT_EQ(form.findChildren<TiLedRound *>().size(), 9);
}

TEST_F(MainFormLayout, ComboBoxesAreEditableWithTheirItems)
{
    // The address box offers 1 to 255, so the list is generated rather than written out.
    QStringList addresses;
    for (int i = 1; i <= 255; ++i)
        addresses << QString::number(i);
    const struct
    {
        const char *Name;
        QStringList Items;
        // The entry shown at start, which need not be the first: the speed box starts on the third
        // item.
        QString Text;
        bool Framed;
    } rows[] = {
        {"ComboBox1", addresses, QStringLiteral("1"), true},
        {"ComboBox4",
         {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"},
         QStringLiteral("COM4"),
         false},
        {"ComboBox5", {"4800", "9600", "19200", "38400"}, QStringLiteral("19200"), false},
        {"ComboBox6", {"8_N_2", "8_E_1", "8_O_1"}, QStringLiteral("8_N_2"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // Searching for the base class also finds ComboBox4, whose own class is PortComboBox.
        const QComboBox *combo = Find<QComboBox>(row.Name);
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, row.Items);
        EXPECT_EQ(combo->currentText(), row.Text);
        // Standard controls are flat, except the slave address box.
        EXPECT_EQ(combo->hasFrame(), row.Framed);
    }
}

// Sizes are compared in pixels, not points, so that the result does not depend on the screen's
// resolution setting.
TEST_F(MainFormLayout, FontsKeepTheirPixelHeights)
{
    const QString sans = QStringLiteral("MS Sans Serif");
    const QString song = QStringLiteral("宋体");
    // family() returns the name that was asked for, not the face the system chose, so these rows
    // hold on desktops that lack both fonts.
    const struct
    {
        const char *Name;
        int PixelSize;
        QString Family;
        bool Bold;
        bool Italic;
    } rows[] = {
        {"TForm1", 11, sans, false, false},    {"Label1", 20, sans, true, true},
        {"Panel1", 11, sans, false, false},    {"iLabel13", 11, sans, false, false},
        {"CheckBox2", 11, sans, false, false}, {"ComboBox1", 11, sans, false, false},
        {"Label9", 19, song, false, false},    {"Panel3", 11, sans, true, false},
        {"ComboBox4", 11, sans, true, false},  {"ComboBox5", 11, sans, true, false},
        {"ComboBox6", 11, sans, true, false},  {"BitBtn7", 11, sans, true, false},
        {"Label23", 16, song, true, false},    {"Label25", 16, song, true, false},
        {"Label26", 16, song, true, false},    {"Memo12", 19, song, true, false},
        {"Memo13", 19, song, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // findChild does not return the object it is called on, so the form itself has to be taken
        // directly.
        const QWidget *w = row.Name == QLatin1String("TForm1") ? &form : Find<QWidget>(row.Name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->font().pixelSize(), row.PixelSize);
        EXPECT_EQ(w->font().family(), row.Family);
        EXPECT_EQ(w->font().bold(), row.Bold);
        EXPECT_EQ(w->font().italic(), row.Italic);
        // Here the face really chosen counts: QRawFont resolves the name, and U+5730 is the first
        // character of the address label, 地.
        if (row.Family == song) {
            // Not just a fallback for missing glyphs: the face chosen for "宋体" is a CJK one.
            EXPECT_TRUE(QRawFont::fromFont(w->font()).supportsCharacter(QChar(0x5730)))
                << QFontInfo(w->font()).family().toStdString();
        }
    }
}

// For the listed controls the role is compared, not the colour, because the role is what lets them
// follow a change of the desktop scheme.
TEST_F(MainFormLayout, ColoursComeFromTheirDesktopRolesOrAreFixed)
{
    const struct
    {
        const char *Name;
        QPalette::ColorRole Background;
    } roles[] = {
        {"Label1", QPalette::Link},    {"Panel2", QPalette::Midlight},
        {"Panel5", QPalette::Mid},     {"Panel3", QPalette::Mid},
        {"Panel1", QPalette::Button},  {"Panel6", QPalette::Button},
        {"Panel9", QPalette::Button},  {"Panel4", QPalette::Button},
        {"Panel11", QPalette::Button}, {"Panel10", QPalette::Button},
        {"Panel7", QPalette::Button},  {"Panel8", QPalette::Button},
    };
    EXPECT_EQ(form.backgroundRole(), QPalette::Dark);
    for (const auto &row : roles) {
        SCOPED_TRACE(row.Name);
        const QWidget *w = Find<QWidget>(row.Name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->backgroundRole(), row.Background);
        // The role alone paints nothing: a child widget fills its background only when this flag
        // is set.
        EXPECT_TRUE(w->autoFillBackground());
    }
    for (const char *memo : {"Memo12", "Memo13"}) {
        SCOPED_TRACE(memo);
        const auto *edit = Find<QPlainTextEdit>(memo);
        ASSERT_NE(edit, nullptr);
        // A text box is a scroll area, and its background belongs to the viewport, so the role has
        // to be looked up there rather than on the box itself.
        EXPECT_EQ(edit->viewport()->backgroundRole(), QPalette::Midlight);
        EXPECT_EQ(edit->document()->defaultTextOption().alignment(), Qt::AlignRight);
        EXPECT_EQ(edit->frameShadow(), QFrame::Sunken);
    }

    // Colours set on the control itself. These are compared as colours since they must stay the
    // same under every desktop scheme.
    const struct
    {
        const char *Name;
        QPalette::ColorRole Role;
        QColor Colour;
    } fixed[] = {
        {"Label1", QPalette::WindowText, kWhite},
        {"CheckBox2", QPalette::WindowText, kMaroon},
        {"iLabel26", QPalette::WindowText, kMaroon},
    };
    for (const auto &row : fixed) {
        SCOPED_TRACE(row.Name);
        const QWidget *w = Find<QWidget>(row.Name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->palette().color(row.Role), row.Colour);
    }
}

// Swaps the application's palette for a moment: the parts tied to a role must take the new
// colours, while the title's white text, set on the label itself, must stay.
TEST_F(MainFormLayout, DesktopSchemeChangeRepaintsTheSystemColours)
{
    const QPalette original = QApplication::palette();
    QPalette scheme = original;
    scheme.setColor(QPalette::Midlight, QColor(10, 20, 30));
    scheme.setColor(QPalette::Link, QColor(40, 50, 60));
    QApplication::setPalette(scheme);
    // Lets the change reach the widgets before their colours are read.
    QCoreApplication::processEvents();
    const QColor panel2 = ui.Panel2->palette().color(ui.Panel2->backgroundRole());
    const QColor title = ui.Label1->palette().color(ui.Label1->backgroundRole());
    const QColor titleText = ui.Label1->palette().color(QPalette::WindowText);
    // The results are kept in locals so that the old palette is back before the first check; it is
    // shared by the whole process, and later tests would otherwise see the altered colours.
    QApplication::setPalette(original);

    EXPECT_EQ(panel2, QColor(10, 20, 30));
    EXPECT_EQ(title, QColor(40, 50, 60));
    EXPECT_EQ(titleText, kWhite);
}

TEST_F(MainFormLayout, LitLampsAreStackedOverTheirUnlitPictures)
{
    // Each pair is unlit first, lit second. The lit picture covers the unlit one, so showing or
    // hiding the upper label is enough to switch the lamp.
    const std::pair<const char *, const char *> pairs[] = {{"Image7", "Image14"},
                                                           {"Image9", "Image20"}};
    for (const auto &[unlitName, litName] : pairs) {
        SCOPED_TRACE(litName);
        QLabel *unlit = Find<QLabel>(unlitName);
        QLabel *lit = Find<QLabel>(litName);
        ASSERT_TRUE(unlit && lit);
        EXPECT_EQ(unlit->geometry(), lit->geometry());
        // Qt paints siblings in the order of this list, later ones on top, so the lit picture
        // needs the higher index.
        const QObjectList stack = lit->parent()->children();
        EXPECT_GT(stack.indexOf(lit), stack.indexOf(unlit));
        for (const QLabel *picture : {unlit, lit}) {
            // The picture is 32 pixels square and its label 33. Unscaled and at the top left it
            // keeps its exact pixels, which the comparison with the lamp files in Shown relies on.
            EXPECT_FALSE(picture->hasScaledContents());
            EXPECT_EQ(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
        }
    }
}

TEST(LampPictures, AreDiscsWithRingOutlineAndRays)
{
    const QImage unlit(QStringLiteral(":/panel/lamp_unlit.xpm"));
    const QImage lit(QStringLiteral(":/panel/lamp_lit.xpm"));
    // A resource that fails to load gives an empty image, so the size check comes before any pixel
    // is read.
    ASSERT_EQ(unlit.size(), QSize(32, 32));
    ASSERT_EQ(lit.size(), QSize(32, 32));
    const QColor none(0, 0, 0, 0);
    // Samples along the axes and diagonals around the centre 15,15. The ring lies 6 pixels out and
    // the black outline 7, as at 15,9 and 15,8; at 8 pixels both pictures are transparent, and at
    // 10 the lit one has its red ray.
    const struct
    {
        const char *Where;
        int X, Y;
        QColor Unlit, Lit;
    } samples[] = {
        {"centre", 15, 15, kBlack, kRed},         {"inside, left", 11, 15, kBlack, kRed},
        {"ring, top", 15, 9, kWhite, kWhite},     {"ring, right", 21, 15, kWhite, kWhite},
        {"outline, top", 15, 8, kBlack, kBlack},  {"outline, bottom", 15, 22, kBlack, kBlack},
        {"outline, left", 8, 15, kBlack, kBlack}, {"outline, right", 22, 15, kBlack, kBlack},
        {"just outside", 15, 7, none, none},      {"ray, up", 15, 5, none, kRed},
        {"ray, down", 15, 25, none, kRed},        {"ray, left", 5, 15, none, kRed},
        {"ray, right", 25, 15, none, kRed},       {"ray, up-left", 8, 8, none, kRed},
        {"ray, down-right", 22, 22, none, kRed},  {"ray, up-right", 22, 8, none, kRed},
        {"ray, down-left", 8, 22, none, kRed},    {"corner", 0, 0, none, none},
        {"last column", 31, 15, none, none},
    };
    // A transparent pixel may still carry some colour beneath, and QColor compares all channels.
    // Mapping each of them to one value makes "transparent" equal to the expected none.
    const auto colourAt = [](const QImage &image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.alpha() == 0 ? QColor(0, 0, 0, 0) : c;
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(s.Where);
        EXPECT_EQ(colourAt(unlit, s.X, s.Y), s.Unlit);
        EXPECT_EQ(colourAt(lit, s.X, s.Y), s.Lit);
    }
    // Round, and the rays evenly spread: both pictures look the same mirrored about the centre
    // column and about the diagonal.
    for (int y = 0; y <= 30; ++y) {
        for (int x = 0; x <= 30; ++x) {
            for (const QImage &image : {unlit, lit}) {
                EXPECT_EQ(colourAt(image, x, y), colourAt(image, 30 - x, y)) << x << "," << y;
                EXPECT_EQ(colourAt(image, x, y), colourAt(image, y, x)) << x << "," << y;
            }
        }
    }
}

TEST_F(MainFormLayout, EveryChineseCaptionRendersAsGlyphs)
{
    TForm2 dialog;
    // The two windows are added by hand, since findChildren returns only what lies inside them.
    std::vector<QWidget *> widgets{&form, &dialog};
    for (QWidget *top : {static_cast<QWidget *>(&form), static_cast<QWidget *>(&dialog)}) {
        for (QWidget *w : top->findChildren<QWidget *>())
            widgets.push_back(w);
    }
    int captions = 0;
    for (QWidget *w : widgets) {
        // A window's text is its title. The main form's title is plain ASCII and drops out at the
        // next check; the dialog's is Chinese and counts.
        const QString text = w->isWindow() ? w->windowTitle() : Shown(w);
        if (!NeedsCjkFont(text))
            continue;
        SCOPED_TRACE(w->objectName().toStdString() + ": " + text.toStdString());
        ExpectRendersAsGlyphs(text, w->font());
        ++captions;
    }
    // The title, "通讯", the address, the port box, the headings, the temperature-control rows,
    // the dialog's caption, labels and button.
    EXPECT_EQ(captions, 29);
}

TEST(ParameterDialog, IsBuiltAsDesignedAndStaysHidden)
{
    InstallFontSubstitutes();
    TForm2 dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("修改参数"));
    EXPECT_EQ(dialog.pos(), QPoint(730, 394));
    // Building the dialog must not show it; it stays hidden until something else opens it.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.font().pixelSize(), 11);
    EXPECT_EQ(dialog.backgroundRole(), QPalette::Button);
    ExpectPlacedAsDesigned(&dialog, kParameterDialog, std::size(kParameterDialog));

    const auto *panel = dialog.findChild<QFrame *>(QStringLiteral("Panel1"));
    ASSERT_NE(panel, nullptr);
    // The colour is read through the panel's background role, so the check does not depend on
    // which role carries the sky blue.
    EXPECT_EQ(panel->palette().color(panel->backgroundRole()), kSkyBlue);
    EXPECT_TRUE(panel->autoFillBackground());
    for (const QLabel *label : panel->findChildren<QLabel *>())
        EXPECT_EQ(label->palette().color(QPalette::WindowText), kMaroon)
            << label->objectName().toStdString();
    for (const QLineEdit *edit : panel->findChildren<QLineEdit *>()) {
        // The two roles are compared with each other rather than with a fixed colour, since Mid is
        // whatever the desktop scheme makes it.
        EXPECT_EQ(edit->palette().color(QPalette::Base), edit->palette().color(QPalette::Mid))
            << edit->objectName().toStdString();
    }
    const auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->palette().color(QPalette::ButtonText), kBlue);
}

TEST(ParameterDialog, RendersSkyBlueInsideThePanelAndTheFaceColourBesideIt)
{
    InstallFontSubstitutes();
    TForm2 dialog;
    // grab() renders the widget off screen, so the dialog need not be shown.
    const QImage shot = dialog.grab().toImage();
    // 300,150 lies to the right of the edits, which end at 241, and of the button, so only the
    // panel's own colour can be there.
    EXPECT_EQ(shot.pixelColor(300, 150), kSkyBlue);
    // The panel covers columns 0 to 384, so column 385 is the first one of the dialog itself.
    // Going through rgb() reduces the palette colour to the opaque 8-bit form that a pixel has.
    EXPECT_EQ(shot.pixelColor(385, 100), QColor(dialog.palette().color(QPalette::Button).rgb()));
    // Kept for looking at, not compared.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(KV9_TEST_ARTEFACT_DIR)));
    EXPECT_TRUE(shot.save(QStringLiteral(KV9_TEST_ARTEFACT_DIR "/parameter-dialog.png")));
}

TEST(ParameterDialog, OkButtonHidesIt)
{
    TForm2 dialog;
    dialog.show();
    // Makes the last check mean something: a dialog that had not opened would also count as
    // hidden.
    ASSERT_TRUE(dialog.isVisible());
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

// Works on the real TForm1, including what its constructor changes after the design is loaded.
// Each test gets a new window, and the fonts are substituted before the first one is built.
class MainWindow : public testing::Test
{
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }

    template <typename T> T *Find(const char *name) const
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::unique_ptr<TForm1> window = std::make_unique<TForm1>();
};

// Looks at the state TForm1 leaves behind: the lit pictures are hidden so that the unlit ones
// beneath show, and the five entry boxes stay hidden until their SET switch opens them. The window
// is not shown here, so visibility is asked relative to it.
TEST_F(MainWindow, AfterCreationLampsAreDarkAndEntryBoxesHidden)
{
    for (const char *hidden : {"Image14", "Image20", "iAnalogOutput3", "iAnalogOutput5",
                               "iAnalogOutput6", "iAnalogOutput7", "iAnalogOutput8"}) {
        const QWidget *w = Find<QWidget>(hidden);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisibleTo(window.get())) << hidden;
    }
    for (const char *shown :
         {"Image7", "Image9", "iAnalogOutput1", "iAnalogOutput2", "iAnalogOutput4"}) {
        const QWidget *w = Find<QWidget>(shown);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisibleTo(window.get())) << shown;
    }
}

TEST_F(MainWindow, EnlargingTheWindowMovesNothingButTheTitleWidth)
{
    window->show();
    // Geometry is compared only once the window is on screen, so that changes made while showing
    // it are not taken for effects of the resizing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Popups of the combo boxes are windows of their own, placed when they open.
    const auto inWindow = [this] {
        QList<QWidget *> widgets;
        for (QWidget *w : window->findChildren<QWidget *>()) {
            // Leaves out widgets whose top-level window is another one.
            if (w->window() == window.get())
                widgets << w;
        }
        return widgets;
    };
    // Keyed by pointer, so unnamed inner widgets are compared as well. A widget that appeared only
    // after the resizing would get an empty rectangle from value() and fail.
    QMap<const QWidget *, QRect> before;
    for (const QWidget *w : inWindow())
        before.insert(w, w->geometry());

    window->resize(1000, 700);
    // A window manager may carry out the new size later, so the test waits up to five seconds for
    // it before comparing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(1000, 700); }, 5000));
    QCoreApplication::processEvents();

    int compared = 0;
    for (const QWidget *w : inWindow()) {
        // The title and the status line are meant to change with the window, and the parts of the
        // status line may move along with it; the first two are checked on their own below.
        if (w->objectName() == QLatin1String("Label1") ||
            w->objectName() == QLatin1String("StatusLine") || w->parent() == Find<QWidget>("StatusLine"))
            continue;
        EXPECT_EQ(w->geometry(), before.value(w)) << w->objectName().toStdString();
        ++compared;
    }
    // Guards against a loop that skipped nearly everything.
    EXPECT_GT(compared, 100);
    EXPECT_EQ(Find<QWidget>("Label1")->geometry(), QRect(0, 0, 1000, 24));
    // The status line stays beneath everything, across the whole width.
    EXPECT_EQ(Find<QWidget>("StatusLine")->geometry(), QRect(0, 680, 1000, 20));
}

// The status line is added beneath the designed client area: the window grows by the line and
// nothing of the panel moves.
TEST_F(MainWindow, StatusLineSitsBeneathTheUnchangedClientArea)
{
    const QWidget *line = Find<QWidget>("StatusLine");
    ASSERT_NE(line, nullptr);
    // The line's height is taken from the widget, so this test keeps holding if the line becomes
    // taller; the tests around it have 20 pixels built into their numbers.
    EXPECT_EQ(window->size(), QSize(801, 556 + line->height()));
    EXPECT_EQ(line->geometry(), QRect(0, 556, 801, line->height()));
    EXPECT_EQ(Find<QWidget>("Panel2")->geometry(), QRect(0, 24, 801, 521));
}

TEST_F(MainWindow, RendersTheDesignedColoursAtSpotsTheLayoutFixes)
{
    // Rendered without being shown, at the size the window was created with.
    const QImage shot = window->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(801, 576)) << "the client area and the status line beneath it";
    // Kept for looking at, not compared.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(KV9_TEST_ARTEFACT_DIR)));
    EXPECT_TRUE(shot.save(QStringLiteral(KV9_TEST_ARTEFACT_DIR "/panel.png")));

    // A few spots whose colour the layout fixes: the title's corner, the strip under Panel2,
    // the communication strip, a dark lamp's centre and the silver LED bar's margin.
    const QPalette palette = window->palette();
    // Window coordinates, chosen clear of other controls. For the link lamp, Panel5's -8 and the
    // picture's 88 give 80, and 15 more reaches the centre column, 95; the row is 24 - 1 + 8 + 15
    // = 46. The spot at 400,550 lies between the end of Panel2 at 545 and the status line at 556.
    const struct
    {
        const char *Where;
        QPoint At;
        QColor Colour;
    } spots[] = {
        {"title", {3, 3}, palette.color(QPalette::Link)},
        {"workspace below Panel2", {400, 550}, palette.color(QPalette::Dark)},
        {"Panel2 under the memos", {700, 540}, palette.color(QPalette::Midlight)},
        {"communication strip", {300, 60}, palette.color(QPalette::Mid)},
        {"link lamp, dark", {80 + 15, 24 - 1 + 8 + 15}, kBlack},
        {"port lamp, dark", {512 + 136 + 15, 24 - 3 + 96 + 15}, kBlack},
    };
    for (const auto &spot : spots) {
        SCOPED_TRACE(spot.Where);
        // Both sides are opaque 8-bit colours; rgb() drops whatever alpha or finer precision the
        // palette colour may carry.
        EXPECT_EQ(shot.pixelColor(spot.At), QColor(spot.Colour.rgb()));
    }
}

} // namespace
