/*
 * Builds the operator's Chinese messages for a failed open and for a port that is lost, back or no
 * longer awaited. The open-failure path first joins typed name and device into one quoted label,
 * cutting long names, then puts it into the text chosen by the reason. Nothing is kept between
 * calls.
 */
#include "PortTexts.h"

namespace PortText {
namespace {

// A name too long for the system would fill the box; its ends are what tell it apart.
QString Shortened(const QString &name)
{
    constexpr qsizetype kMost = 80;
    if (name.size() <= kMost)
        return name;
    // 60 QChars from the front, the ellipsis and 19 from the end make exactly 80, so a cut name
    // just meets the limit.
    return name.left(kMost - 20) + QStringLiteral("…") + name.right(19);
}

// "COM4" (/dev/ttyS3), or just the path when that is what was typed.
QString Named(const QString &typed, const QString &device)
{
    if (device.isEmpty() || device == typed)
        return QStringLiteral("“%1”").arg(Shortened(typed));
    return QStringLiteral("“%1”（%2）").arg(Shortened(typed), Shortened(device));
}

} // namespace

QString OpenFailed(OpenFailure reason, const QString &typed, const QString &device,
                   const QString &detail)
{
    const QString port = Named(typed, device);
    switch (reason) {
    case OpenFailure::NotFound:
        return QStringLiteral("找不到串口 %1。请检查设备是否已连接，端口名称是否正确。").arg(port);
    case OpenFailure::PermissionDenied:
        return QStringLiteral("没有打开串口 %1 的权限。请把当前用户加入 dialout 组：\n"
                              "sudo usermod -aG dialout $USER\n"
                              "然后注销并重新登录。")
            .arg(port);
    case OpenFailure::InUse:
        return QStringLiteral("串口 %1 正被其他程序占用。请先关闭占用它的程序，再打开串口。")
            .arg(port);
    case OpenFailure::NotSerialPort:
        return QStringLiteral("%1 不是串口设备。请选择或输入串口的名称。").arg(port);
    case OpenFailure::NameTooLong:
        return QStringLiteral("端口名称过长，系统无法使用：%1").arg(port);
    case OpenFailure::AlreadyOpen:
        return QStringLiteral("串口 %1 已经打开。").arg(port);
    // Leaves the switch for the general text below, which adds the system's detail when there is
    // one.
    case OpenFailure::Other:
        break;
    }
    if (detail.isEmpty())
        return QStringLiteral("无法打开串口 %1。").arg(port);
    return QStringLiteral("无法打开串口 %1：%2").arg(port, detail);
}

QString Lost(const QString &name, const QString &reason)
{
    const QString why = reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(reason);
    // Both values go in through one arg call, so a "%2" inside the port name stays plain text.
    return QStringLiteral("串口 %1 已断开%2，正在等待串口恢复，每秒重试一次")
        .arg(name, why);
}

QString Back(const QString &name)
{
    return QStringLiteral("串口 %1 已恢复并重新打开").arg(name);
}

QString WaitingStopped(const QString &name)
{
    return QStringLiteral("已停止等待串口 %1").arg(name);
}

} // namespace PortText
