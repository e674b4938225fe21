/*
 * Checks how the list of ports offered to the operator is put together: nine COM names, then the
 * port opened last, then what the system reports. OfferedPorts and WithStableNames get fixed
 * offers and a temporary folder, so the results don't depend on the adapters plugged in. The last
 * test goes through the stored settings instead and overwrites the remembered port.
 */
#include "PortList.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList NamesOf(const QList<PortOffer> &offers)
{
    QStringList names;
    for (const PortOffer &offer : offers)
        names << offer.name;
    return names;
}

const QStringList kComPorts = {"COM1", "COM2", "COM3", "COM4", "COM5",
                               "COM6", "COM7", "COM8", "COM9"};

// The fields are the name to open, the device behind it when the name is a link, then the
// description and the maker. The second field is empty here because these are the kernel's own
// names.
const QList<PortOffer> kSystem = {
    {"/dev/ttyS0", {}, {}, {}},
    {"/dev/ttyUSB0", {}, "FT232R USB UART", "FTDI"},
    {"/dev/ttyACM0", {}, "USB-RS485", "Acme"},
};

TEST(PortList, ComPortsComeFirstThenTheSystemsPorts)
{
    EXPECT_EQ(NamesOf(OfferedPorts(kSystem, {})),
              (kComPorts + QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}));
}

TEST(PortList, LastOpenedPortComesRightAfterCom9AndOnlyOnce)
{
    EXPECT_EQ(NamesOf(OfferedPorts(kSystem, "/dev/ttyACM0")),
              (kComPorts + QStringList{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0"}));
    // A remembered port that the system doesn't report is still offered.
    EXPECT_EQ(NamesOf(OfferedPorts(kSystem, "/dev/pts/7")),
              (kComPorts + QStringList{"/dev/pts/7", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}));
    EXPECT_EQ(NamesOf(OfferedPorts(kSystem, "COM4")),
              (kComPorts + QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}))
        << "a COM port is already in its place";
}

TEST(PortList, ComPortsSayWhichDeviceTheyOpenAndWhatTheSystemKnowsOfIt)
{
    const QList<PortOffer> system = {{"/dev/ttyS2", {}, "16550A UART", "Intel"}};
    const QList<PortOffer> offers = OfferedPorts(system, {});
    // COM1 maps to a device absent from `system`, so only its path can be told; COM3 maps to
    // /dev/ttyS2 and takes over that port's details.
    EXPECT_EQ(PortSummary(offers[0]), "/dev/ttyS0");
    EXPECT_EQ(PortSummary(offers[2]), "/dev/ttyS2, 16550A UART, Intel");
}

TEST(PortList, EachSystemPortIsFollowedByItsStableNames)
{
    QTemporaryDir byId;
    ASSERT_TRUE(byId.isValid());
    const QString ftdi = byId.filePath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString acme = byId.filePath("usb-Acme_USB-RS485_0001-if00");
    ASSERT_TRUE(QFile::link("/dev/ttyUSB0", ftdi));
    ASSERT_TRUE(QFile::link("/dev/ttyACM0", acme));
    // This link leads to a device missing from kSystem, so it must not appear in the result.
    ASSERT_TRUE(QFile::link("/dev/ttyUSB9", byId.filePath("usb-unplugged-port0")));

    const QList<PortOffer> ports = WithStableNames(kSystem, byId.path());
    EXPECT_EQ(NamesOf(ports), (QStringList{"/dev/ttyS0", "/dev/ttyUSB0", ftdi, "/dev/ttyACM0",
                                           acme}));
    EXPECT_EQ(ports[2], (PortOffer{ftdi, "/dev/ttyUSB0", "FT232R USB UART", "FTDI"}));
    EXPECT_EQ(PortSummary(ports[2]), "/dev/ttyUSB0, FT232R USB UART, FTDI");
}

TEST(PortList, NoStableNamesFolderLeavesTheKernelNames)
{
    EXPECT_EQ(WithStableNames(kSystem, "/nonexistent/serial/by-id"), kSystem);
}

TEST(PortList, LastOpenedPortIsRemembered)
{
    RememberOpenedPort("/dev/ttyUSB3");
    EXPECT_EQ(LastOpenedPort(), "/dev/ttyUSB3");
    RememberOpenedPort("COM2");
    EXPECT_EQ(LastOpenedPort(), "COM2");
    EXPECT_TRUE(QSettings().fileName().startsWith(QDir::tempPath()))
        << "the tests keep their settings apart: " << QSettings().fileName().toStdString();
}

} // namespace
