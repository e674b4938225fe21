/*
 * Exercises the panel's editable port box: what its list holds when opened, what a refresh leaves
 * alone, and how a long name is drawn. The fixture gives the form a port source that reads the
 * member `fed` at each call, so a test changes the offered ports by editing that list and opening
 * the popup again. Results are read from the box's items, text and tooltips, or from an image
 * grabbed from its line edit.
 */
#include "PanelFixture.h"

#include "PortComboBox.h"
#include "TComm.h"

#include <QAbstractItemView>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>

namespace {

const QStringList kComPorts = {"COM1", "COM2", "COM3", "COM4", "COM5",
                               "COM6", "COM7", "COM8", "COM9"};
const QString kStableName =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

// The second entry's second field is the first entry's path: one adapter under two names. Both are
// expected in the list as items of their own.
const QList<PortOffer> kFedPorts = {
    {"/dev/ttyUSB0", {}, "FT232R USB UART", "FTDI"},
    {kStableName, "/dev/ttyUSB0", "FT232R USB UART", "FTDI"},
    {"/dev/ttyACM0", {}, "USB-RS485", "Acme"},
};

class PortListBoxTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        box = form->findChild<PortComboBox *>(QStringLiteral("ComboBox4"));
        ASSERT_NE(box, nullptr);
        // The lambda captures the fixture, not a copy of the list, so a change to `fed` shows at
        // the next call.
        form->SetPortSource([this] { return fed; });
    }

    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }

    // The box's line edit as drawn now.
    QImage Drawn() const { return box->lineEdit()->grab().toImage(); }

    // Belongs to the form, so it dangles once a test resets `form`.
    PortComboBox *box = nullptr;
    QList<PortOffer> fed = kFedPorts;
};

TEST_F(PortListBoxTest, OpeningTheListOffersComPortsThenTheSystemsPorts)
{
    QSignalSpy changes(box, &QComboBox::currentTextChanged);
    box->showPopup();
    EXPECT_EQ(Items(), (kComPorts + QStringList{"/dev/ttyUSB0", kStableName, "/dev/ttyACM0"}));
    // Items 0 to 8 are COM1 to COM9, so 9 is /dev/ttyUSB0 and 10 is the stable name; likewise item
    // 3 below is COM4.
    EXPECT_TRUE(box->itemData(10, Qt::ToolTipRole).toString().contains("FT232R USB UART"));
    EXPECT_TRUE(box->itemData(10, Qt::ToolTipRole).toString().contains(kStableName));
    EXPECT_TRUE(box->itemData(3, Qt::ToolTipRole).toString().contains(
        TComm::SystemPortName(QStringLiteral("COM4"))));
    box->hidePopup();

    EXPECT_EQ(box->currentText(), QStringLiteral("COM4"));
    EXPECT_EQ(changes.count(), 0) << "refreshing runs no change handler";
}

TEST_F(PortListBoxTest, EachOpeningRefreshesTheListAndKeepsWhatIsTyped)
{
    QLineEdit *edit = box->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("/dev/tty"));
    // Made after the typing, so that the keystrokes' own changes are not counted.
    QSignalSpy changes(box, &QComboBox::currentTextChanged);

    box->showPopup();
    box->hidePopup();
    // Nine COM names and the three fed ports. A refresh that appended instead of replacing would
    // give more at the second opening.
    EXPECT_EQ(Items().size(), 12);

    fed.removeLast(); // the adapter was unplugged
    box->showPopup();
    box->hidePopup();
    EXPECT_EQ(Items(), (kComPorts + QStringList{"/dev/ttyUSB0", kStableName}));
    EXPECT_EQ(box->currentText(), QStringLiteral("/dev/tty"));
    EXPECT_EQ(form->Line()->PortName(), QStringLiteral("/dev/tty"));
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(PortListBoxTest, PortOpenedLastIsOfferedAfterCom9AtTheNextStart)
{
    PtyPair line;
    const QString path = QString::fromStdString(line.slavePath());
    box->setCurrentText(path);
    QTest::mouseClick(Child<QPushButton>("BitBtn7"), Qt::LeftButton);
    ASSERT_TRUE(form->Comm()->isOpen());
    // The first click opened the port, this one closes it before the form goes away.
    QTest::mouseClick(Child<QPushButton>("BitBtn7"), Qt::LeftButton);

    // Without this reset, the assignment below would build the new form while the old one still
    // lives. `box` dangles from here on, hence the new lookup.
    form.reset();
    form = std::make_unique<TForm1>();
    form->show();
    auto *next = form->findChild<PortComboBox *>(QStringLiteral("ComboBox4"));
    ASSERT_NE(next, nullptr);
    // Index 9 comes right after COM9 at index 8. The popup was not opened on this form, so the
    // item is there from the start.
    EXPECT_EQ(next->itemText(9), path);
    EXPECT_EQ(next->currentText(), QStringLiteral("COM4")) << "the start stays as designed";
    EXPECT_FALSE(form->Comm()->isOpen()) << "nothing is opened by itself";
}

TEST_F(PortListBoxTest, LongNameIsElidedInTheMiddleOnlyInItsDrawing)
{
    // The focus must be elsewhere: the box shortens its drawing only without it, as the end of
    // this test shows.
    Child<QPushButton>("BitBtn7")->setFocus();
    box->setCurrentText(kStableName);
    const QImage elided = Drawn();
    EXPECT_EQ(box->currentText(), kStableName) << "the text itself stays whole";
    EXPECT_EQ(form->Line()->PortName(), kStableName);
    EXPECT_TRUE(box->toolTip().contains(kStableName));

    // The drawing begins with the name's head, where Qt's own line edit would show its tail.
    box->setCurrentText(kStableName.left(10));
    const QImage head = Drawn();
    ASSERT_EQ(elided.size(), head.size());
    // The first characters, before the ellipsis: the line edit's text margin and "/de".
    const int headWidth = box->lineEdit()->fontMetrics().horizontalAdvance(QStringLiteral("/de"));
    const QRect start(0, 0, headWidth + 4, elided.height());
    EXPECT_EQ(elided.copy(start), head.copy(start));

    // With the focus, the box shows the text as Qt does, to be edited.
    box->setCurrentText(kStableName);
    box->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(box->hasFocus());
    EXPECT_NE(Drawn().copy(start), head.copy(start));
}

TEST_F(PortListBoxTest, ListElidesLongNamesInsteadOfGrowingPastItsWidth)
{
    // 18 characters of folder and 150 of name, 168 in all, to make the popup want more than its
    // maximum width.
    fed.append({QStringLiteral("/dev/serial/by-id/") + QString(150, u'x'), {}, {}, {}});
    box->showPopup();
    QWidget *popup = box->view()->window();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_LE(popup->width(), PortComboBox::PopupMaxWidth);
    EXPECT_EQ(box->view()->textElideMode(), Qt::ElideMiddle);
    box->hidePopup();
}

} // namespace
