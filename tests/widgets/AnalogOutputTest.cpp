/*
 * Drives a TiAnalogOutput box with simulated mouse and keyboard input and checks the number it
 * holds, the text it shows and how often it reports a change. The central rule is that typed text
 * stays provisional: it becomes the value only when it is accepted, and Escape or an assignment
 * from code discards it. The fixture puts the box in an active window beside a plain line edit, so
 * that focus has somewhere else to go. Tests of formatting and defaults use a box without a
 * window.
 */
#include "TiAnalogOutput.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Every test sets the locale it expects, so the decimal separator does not depend on the
// machine's regional settings.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

private:
    // A default-constructed QLocale is the default in force at that moment. As a member it is set
    // before the constructor body runs, so it holds the old locale and not the new one.
    QLocale m_previous;
};

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// The members are public because the functions in Acceptance reach them through an
// AnalogOutputTest reference, which protected access would not allow.
class AnalogOutputTest : public testing::Test
{
public:
    explicit AnalogOutputTest(const QLocale &locale = kEnglish) : locale(locale) {}

    void SetUp() override
    {
        host.resize(200, 80);
        box = new TiAnalogOutput(&host);
        box->setGeometry(10, 10, 57, 21);
        other = new QLineEdit(&host);
        other->setGeometry(100, 10, 60, 21);
        host.show();
        host.activateWindow();
        // Keyboard focus and focus loss only work in an active window, so nothing may be typed
        // before this has succeeded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        // The text is edited in a line edit inside the box. Keys and clicks are sent there, while
        // value and text are read from the box.
        editor = box->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QObject::connect(box, &TiAnalogOutput::OnChange, box, [this] { ++changes; });
    }

    // What the operator does: click into the box, select what is there and type over it.
    void typeOver(const QString &typed)
    {
        QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, typed);
    }

    void moveFocusAway() { QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(5, 5)); }

    // Declared first, so the locale is in force before any widget is created and is restored after
    // the last one is gone. The box and the two line edits are children of host and are deleted
    // with it.
    LocaleScope locale;
    QWidget host;
    TiAnalogOutput *box = nullptr;
    QLineEdit *editor = nullptr;
    QLineEdit *other = nullptr;
    int changes = 0;
};

struct Acceptance
{
    const char *name;
    std::function<void(AnalogOutputTest &)> accept;
};

TEST_F(AnalogOutputTest, TypedTextIsAcceptedOnlyByEnterFocusLossOrApply)
{
    const Acceptance ways[] = {
        {"Return", [](AnalogOutputTest &t) { QTest::keyClick(t.editor, Qt::Key_Return); }},
        {"keypad Enter", [](AnalogOutputTest &t) { QTest::keyClick(t.editor, Qt::Key_Enter); }},
        {"focus loss", [](AnalogOutputTest &t) { t.moveFocusAway(); }},
        {"Apply",
         [](AnalogOutputTest &t) {
             auto *apply = t.box->findChild<QAction *>(QStringLiteral("Apply"));
             ASSERT_NE(apply, nullptr);
             EXPECT_EQ(apply->text(), QStringLiteral("Apply"));
             apply->trigger();
         }},
    };
    for (const Acceptance &way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts from the same value, with the count cleared after the assignment, so
        // that a change reported later can only come from the typing or the acceptance.
        box->setValue(1.0);
        changes = 0;
        typeOver(QStringLiteral("12.34"));
        EXPECT_EQ(box->Value(), 1.0) << "typing alone changes nothing";
        EXPECT_EQ(box->text(), QStringLiteral("12.34"));
        EXPECT_EQ(changes, 0);

        way.accept(*this);
        // The box shows the value with its own precision and keeps what was typed.
        EXPECT_DOUBLE_EQ(box->Value(), 12.34);
        EXPECT_EQ(box->text(), QStringLiteral("12.3"));
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(AnalogOutputTest, TextThatIsNotANumberRevertsSilently)
{
    // These texts, apart from the empty one, consist of characters the box lets through, so they
    // are refused when they are accepted and not while they are typed. 4.56 is shown as 4.6 with
    // one decimal, but the full value has to survive.
    const QString rejected[] = {QStringLiteral("7-"), QStringLiteral("-"), QString(),
                                QStringLiteral("1.2.3"), QStringLiteral("--5")};
    for (const QString &typed : rejected) {
        SCOPED_TRACE(typed.toStdString());
        box->setValue(4.56);
        changes = 0;
        typeOver(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(box->Value(), 4.56);
        EXPECT_EQ(box->text(), QStringLiteral("4.6"));
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(AnalogOutputTest, EscapeRevertsAndLeavesNothingToAccept)
{
    box->setValue(3.0);
    typeOver(QStringLiteral("99"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(box->text(), QStringLiteral("3.0"));
    // Leaving the box normally accepts typed text, so this shows that Escape has dropped the 99
    // for good.
    moveFocusAway();
    EXPECT_EQ(box->Value(), 3.0);
    EXPECT_EQ(changes, 0);
}

// The box shows 12.3 for 12.34. If leaving it or pressing Return read the shown text back, the
// second decimal would be lost, so only text that was really edited may be read.
TEST_F(AnalogOutputTest, FocusPassingThroughWithoutTypingKeepsTheFullValue)
{
    box->setValue(12.34);
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
    moveFocusAway();
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(box->Value(), 12.34);
    EXPECT_EQ(changes, 0);
}

TEST_F(AnalogOutputTest, AcceptingTheValueAlreadyHeldRaisesNoChange)
{
    box->setValue(5.0);
    // The text "5" differs from the "5.0" shown but is the same number. The text is put back into
    // its usual form, and no change is reported because the value decides.
    typeOver(QStringLiteral("5"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(box->Value(), 5.0);
    EXPECT_EQ(box->text(), QStringLiteral("5.0"));
    EXPECT_EQ(changes, 0);
}

TEST_F(AnalogOutputTest, TabbingInSelectsTheTextSoTypingReplacesIt)
{
    box->setValue(8.0);
    // The box was created before the other line edit and comes earlier in the tab order, so Tab
    // wraps round to it. If its text were not selected, 42 would be added to the 8.0 and not
    // replace it.
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Tab);
    ASSERT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("42"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(box->Value(), 42.0);
}

TEST_F(AnalogOutputTest, FilterAcceptsDigitsMinusAndTheSeparatorOnlyWithDecimals)
{
    struct Case
    {
        const char *name;
        int precision;
        QString typed;
        QString shown;
    };
    // The filter looks at single characters and not at the whole text, which is why "7-" gets
    // through. What it refuses is left out and the rest is kept: "a1 b2e+" becomes "12", and "1.5"
    // becomes "15" when there are no decimals.
    const Case cases[] = {
        {"separator with decimals", 1, QStringLiteral("1.5"), QStringLiteral("1.5")},
        {"separator refused without decimals", 0, QStringLiteral("1.5"), QStringLiteral("15")},
        {"minus sign", 0, QStringLiteral("-5"), QStringLiteral("-5")},
        {"minus sign anywhere", 1, QStringLiteral("7-"), QStringLiteral("7-")},
        {"letters and blanks refused", 2, QStringLiteral("a1 b2e+"), QStringLiteral("12")},
        {"foreign separator refused", 2, QStringLiteral("1,5"), QStringLiteral("15")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box->setPrecision(c.precision);
        typeOver(c.typed);
        EXPECT_EQ(box->text(), c.shown);
        // Discards the text so that the next row does not begin with an edit still waiting to be
        // accepted.
        QTest::keyClick(editor, Qt::Key_Escape);
    }
}

TEST_F(AnalogOutputTest, AssigningTheCurrentValueRestoresTheTextQuietly)
{
    box->setValue(2.5);
    typeOver(QStringLiteral("77"));
    // The value does not change here, yet the assignment still has to end the edit. Skipping it
    // because the numbers are equal would leave the 77 to be accepted by the Return below.
    box->setValue(2.5);
    EXPECT_EQ(box->text(), QStringLiteral("2.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(box->Value(), 2.5) << "the typed text is gone, not merely hidden";
    EXPECT_EQ(changes, 0);
}

TEST_F(AnalogOutputTest, AssigningAnotherValueShowsItWithoutOnChange)
{
    typeOver(QStringLiteral("77"));
    box->setValue(9.25);
    // 9.25 is exact in binary and lies midway between 9.2 and 9.3, so this also fixes that such a
    // value is rounded up.
    EXPECT_EQ(box->text(), QStringLiteral("9.3"));
    EXPECT_EQ(box->Value(), 9.25);
    EXPECT_EQ(changes, 0);
}

TEST_F(AnalogOutputTest, SetTextShowsOtherTextWithoutTouchingTheValue)
{
    box->setValue(1.5);
    box->setText(QStringLiteral("37"));
    EXPECT_EQ(box->text(), QStringLiteral("37"));
    EXPECT_EQ(box->Value(), 1.5);
    // Assigning the value already held has to write the text again, as the box still shows the 37.
    box->setValue(1.5);
    EXPECT_EQ(box->text(), QStringLiteral("1.5"));
    EXPECT_EQ(changes, 0);
}

TEST_F(AnalogOutputTest, LimitsClampOnlyWhenNotBothZero)
{
    struct Case
    {
        const char *name;
        double min;
        double max;
        QString typed;
        double expected;
    };
    // Zero for both limits means no limits, so -150 is taken as it is. A minimum of 0 does count
    // once the maximum is not zero; out of range input is then moved to the nearer limit and not
    // refused.
    const Case cases[] = {
        {"no limits", 0.0, 0.0, QStringLiteral("-150"), -150.0},
        {"above the maximum", 0.0, 100.0, QStringLiteral("150"), 100.0},
        {"below the minimum", 10.0, 100.0, QStringLiteral("5"), 10.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box->setValueMin(c.min);
        box->setValueMax(c.max);
        typeOver(c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(box->Value(), c.expected);
    }
}

TEST_F(AnalogOutputTest, AnyButtonReportsDownAndUpOnTheEditorAndOnTheBevel)
{
    std::vector<std::pair<char, Qt::MouseButton>> seen;
    QObject::connect(box, &TiAnalogOutput::OnMouseDown, box,
                     [&seen](Qt::MouseButton b) { seen.emplace_back('d', b); });
    QObject::connect(box, &TiAnalogOutput::OnMouseUp, box,
                     [&seen](Qt::MouseButton b) { seen.emplace_back('u', b); });
    struct Case
    {
        const char *name;
        QWidget *target;
        QPoint at;
    };
    const Case cases[] = {
        {"editor", editor, editor->rect().center()},
        {"bevel", box, QPoint(0, 0)},
    };
    for (const Case &c : cases) {
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(c.name);
            seen.clear();
            QTest::mouseClick(c.target, button, {}, c.at);
            using Seen = std::vector<std::pair<char, Qt::MouseButton>>;
            EXPECT_EQ(seen, (Seen{{'d', button}, {'u', button}}));
        }
    }
    // A double-click is two downs and two ups, so a handler that pairs them stays balanced.
    seen.clear();
    const QPoint at = editor->rect().center();
    QTest::mouseClick(editor, Qt::LeftButton, {}, at);
    // Qt delivers the second press as a double-click event and not as a press, so the box has to
    // report that event as a down too. The release is sent separately to complete the pair.
    QTest::mouseDClick(editor, Qt::LeftButton, {}, at);
    QTest::mouseRelease(editor, Qt::LeftButton, {}, at);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair('d', Qt::LeftButton)), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair('u', Qt::LeftButton)), 2);
}

TEST_F(AnalogOutputTest, ContextMenuOpensOnTheReleaseWithApplyInIt)
{
    int ups = 0;
    QObject::connect(box, &TiAnalogOutput::OnMouseUp, box, [&ups](Qt::MouseButton) { ++ups; });
    const QPoint at = editor->rect().center();
    QTest::mousePress(editor, Qt::RightButton, {}, at);
    // The request is sent by hand while the button is still down, as on platforms that ask for the
    // menu on the press. An open popup takes over the mouse, so the menu has to wait for the
    // release or OnMouseUp would be missed.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
    QApplication::sendEvent(editor, &request);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    QTest::mouseRelease(editor, Qt::RightButton, {}, at);
    EXPECT_EQ(ups, 1);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> actions = menu->actions();
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const QAction *a) {
        return a->objectName() == QStringLiteral("Apply");
    }));
    menu->close();
}

TEST_F(AnalogOutputTest, OpeningTheContextMenuDoesNotAcceptTheText)
{
    box->setValue(1.0);
    typeOver(QStringLiteral("6"));
    const QPoint at = editor->rect().center();
    // A request from the keyboard has no button release to wait for, so the menu opens at once. It
    // takes the focus from the editor, and that must not count as leaving the box: the 6 is still
    // only typed until Apply is triggered.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, editor->mapToGlobal(at));
    QApplication::sendEvent(editor, &request);
    QWidget *menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(box->Value(), 1.0);
    box->findChild<QAction *>(QStringLiteral("Apply"))->trigger();
    menu->close();
    EXPECT_EQ(box->Value(), 6.0);
    EXPECT_EQ(changes, 1);
}

TEST(AnalogOutputText, ShowsFixedPointWithUnitsText)
{
    const LocaleScope english(kEnglish);
    struct Case
    {
        const char *name;
        double value;
        int precision;
        QString units;
        QString shown;
    };
    // Register values are divided as float and widened to double, so 65535 / 100.0f is only close
    // to 655.35. Rounding to the set number of decimals has to hide that. The units text follows
    // the number directly, without a space.
    const Case cases[] = {
        {"start-up, one decimal", 0.0, 1, {}, QStringLiteral("0.0")},
        {"start-up, two decimals", 0.0, 2, {}, QStringLiteral("0.00")},
        {"start-up temperature", 0.0, 0, QStringLiteral("'C"), QStringLiteral("0'C")},
        {"largest register in tenths", 65535 / 10.0f, 1, {}, QStringLiteral("6553.5")},
        {"largest register in hundredths", 65535 / 100.0f, 2, {}, QStringLiteral("655.35")},
        {"largest temperature", 65535.0, 0, QStringLiteral("'C"), QStringLiteral("65535'C")},
        {"below one", 5 / 100.0f, 2, {}, QStringLiteral("0.05")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TiAnalogOutput box;
        box.setPrecision(c.precision);
        box.setUnitsText(c.units);
        box.setValue(c.value);
        EXPECT_EQ(box.text(), c.shown);
    }
}

TEST(AnalogOutputSettings, DefaultsMatchTheKind)
{
    const LocaleScope english(kEnglish);
    const TiAnalogOutput box;
    EXPECT_EQ(box.Value(), 0.0);
    EXPECT_EQ(box.Precision(), 1);
    EXPECT_TRUE(box.UnitsText().isEmpty());
    // Both limits start at zero, so a new box does not restrict its value.
    EXPECT_EQ(box.ValueMin(), 0.0);
    EXPECT_EQ(box.ValueMax(), 0.0);
    EXPECT_EQ(box.FontColor(), QColor(0, 0, 0));
    EXPECT_EQ(box.text(), QStringLiteral("0.0"));
}

class GermanAnalogOutputTest : public AnalogOutputTest
{
protected:
    // The locale has to go through the base constructor, because the widgets are created under
    // whatever it sets.
    GermanAnalogOutputTest() : AnalogOutputTest(kGerman) {}
};

TEST_F(GermanAnalogOutputTest, UsesTheCommaToShowFilterAndRead)
{
    box->setPrecision(2);
    box->setValue(65535 / 100.0f);
    EXPECT_EQ(box->text(), QStringLiteral("655,35"));

    // German groups thousands with a point, but the box accepts only the decimal separator, so the
    // point is dropped and 1234 remains. It is never accepted; the next call types over it.
    typeOver(QStringLiteral("12.34"));
    EXPECT_EQ(box->text(), QStringLiteral("1234")) << "the point is not the separator here";
    typeOver(QStringLiteral("12,345"));
    QTest::keyClick(editor, Qt::Key_Return);
    // All three decimals are kept in the value although the box shows only two.
    EXPECT_DOUBLE_EQ(box->Value(), 12.345);
    EXPECT_EQ(box->text(), QStringLiteral("12,35"));
}

} // namespace
