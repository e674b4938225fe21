#include "PanelFixture.h"

#include "TComm.h"

#include <QLineEdit>

#include <termios.h>

namespace {

// What the operator types into an editable box stays as typed: no completion from the list, no
// change on Enter, and the list never grows.
struct TypedRow
{
    const char *name;
    const char *box;
    const char *typed;
};

const TypedRow kTyped[] = {
    {"PortLetterIsNotCompletedToAnItem", "ComboBox4", "c"},
    {"PortNameInOtherCaseIsKeptOnEnter", "ComboBox4", "com5"},
    {"NewPortNameIsNotAddedToTheList", "ComboBox4", "/dev/ttyUSB7"},
    {"FirstDigitOfABaudRateIsNotCompleted", "ComboBox5", "1"},
    {"NewBaudRateIsNotAddedToTheList", "ComboBox5", "57600"},
    {"PartialParityIsNotCompleted", "ComboBox6", "8_E"},
    {"ParityInOtherCaseIsKeptOnEnter", "ComboBox6", "8_e_1"},
    {"AddressOutsideTheListIsNotAdded", "ComboBox1", "300"},
    {"AddressPrefixIsNotCompleted", "ComboBox1", "0"},
};

void PrintTo(const TypedRow &row, std::ostream *os)
{
    *os << row.name;
}

class TypingTest : public PanelFixture
{
protected:
    // Replaces the box's text key by key, as the operator would, then presses Enter.
    void Type(QComboBox *box, const QString &text)
    {
        QLineEdit *edit = box->lineEdit();
        ASSERT_NE(edit, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    bool ShownInvalid(QComboBox *box) const
    {
        return box->palette().color(QPalette::Text) == QColor(Qt::red);
    }
};

class TypedText : public TypingTest, public testing::WithParamInterface<TypedRow>
{
};

TEST_P(TypedText, StaysAsTypedAndTheListKeepsItsItems)
{
    auto *box = Child<QComboBox>(GetParam().box);
    const int items = box->count();
    Type(box, QString::fromLatin1(GetParam().typed));
    EXPECT_EQ(box->currentText(), QString::fromLatin1(GetParam().typed));
    EXPECT_EQ(box->count(), items);
    // Focus leaving the box changes nothing either.
    Child<QPushButton>("BitBtn7")->setFocus();
    EXPECT_EQ(box->currentText(), QString::fromLatin1(GetParam().typed));
    EXPECT_EQ(box->count(), items);
}

INSTANTIATE_TEST_SUITE_P(Boxes, TypedText, testing::ValuesIn(kTyped),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TypingTest, PartlyTypedParityLeavesTheParity)
{
    auto *box = Child<QComboBox>("ComboBox6");
    Type(box, QStringLiteral("8_O_1"));
    ASSERT_EQ(form->Comm()->Parity(), TParity::Odd);
    Type(box, QStringLiteral("8_E"));
    EXPECT_EQ(form->Comm()->Parity(), TParity::Odd);
    Type(box, QStringLiteral("8_E_1"));
    EXPECT_EQ(form->Comm()->Parity(), TParity::Even);
}

TEST_F(TypingTest, BaudRateIsTakenOnlyOnceItIsARealRate)
{
    auto *box = Child<QComboBox>("ComboBox5");
    ASSERT_FALSE(ShownInvalid(box));
    // Every keystroke of "9600" on the way: "9" and "96" are no rates, "960" and "9600" are.
    Type(box, QStringLiteral("9600"));
    EXPECT_EQ(form->Comm()->BaudRate(), 9600u);
    EXPECT_FALSE(ShownInvalid(box));

    Type(box, QStringLiteral("1"));
    EXPECT_EQ(form->Comm()->BaudRate(), 9600u) << "the first digit of 19200";
    EXPECT_TRUE(ShownInvalid(box));

    // Typed key by key, a long number passes through rates on its way, each taken as typed;
    // these are pasted whole.
    const char *const refused[] = {"1", "0", "-9600", "fast", "", "99999999999", "4000001"};
    for (const char *text : refused) {
        box->setCurrentText(QString::fromLatin1(text));
        EXPECT_EQ(form->Comm()->BaudRate(), 9600u) << "text '" << text << "'";
        EXPECT_TRUE(ShownInvalid(box)) << "text '" << text << "'";
    }
    Type(box, QStringLiteral("4800"));
    EXPECT_EQ(form->Comm()->BaudRate(), 4800u);
    EXPECT_FALSE(ShownInvalid(box));
}

TEST_F(TypingTest, RefusedBaudRateDoesNotReachTheLineAtTheNextOpen)
{
    Type(Child<QComboBox>("ComboBox5"), QStringLiteral("9600"));
    Child<QComboBox>("ComboBox5")->setCurrentText(QStringLiteral("40000000"));
    OpenLine();
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty->masterFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
}

} // namespace
