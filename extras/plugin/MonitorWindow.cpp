#include "MonitorWindow.h"

#include "ExtrasInterface.h"
#include "MonitorLineView.h"
#include "TrafficCounters.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace {

// A missing value becomes a dash, so it cannot be mistaken for a measured 0 ms; 12.6 gives "13
// ms".
QString Ms(const std::optional<double> &ms)
{
    return ms ? QStringLiteral("%1 ms").arg(*ms, 0, 'f', 0) : QStringLiteral("—");
}

} // namespace

MonitorWindow::MonitorWindow(ExtrasHost *host, QWidget *parent)
    : QWidget(parent, Qt::Window), m_host(host), m_view(new MonitorLineView(MaxLines)),
      m_counters(new QLabel), m_pause(new QPushButton(QStringLiteral("暂停"))),
      m_batch(new QTimer(this))
{
    setObjectName(QStringLiteral("MonitorWindow"));
    setWindowTitle(QStringLiteral("通讯监视"));
    resize(900, 520);

    m_view->setObjectName(QStringLiteral("MonitorView"));
    // Hex in the system's fixed-width face, the Chinese meanings from the panel's caption face
    // (registered by the panel at start-up), named here so no per-glyph fallback search runs.
    // The fixed face is asked for by what it resolves to: the generic "monospace" alone does not
    // survive the panel's font substitutions.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamilies({QFontInfo(mono).family(), QStringLiteral("KV9 Hei")});
    m_view->setFont(mono);
    m_counters->setObjectName(QStringLiteral("MonitorCounters"));
    // Plain text that cannot be selected: a label that can keeps a text document, laid out again
    // with every new text. Copied whole from its context menu.
    m_counters->setTextFormat(Qt::PlainText);
    m_counters->setTextInteractionFlags(Qt::NoTextInteraction);
    // Two long lines (three with several controllers): cut at the window's edge rather than widening the window.
    m_counters->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_counters->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_counters, &QLabel::customContextMenuRequested, this, [this](const QPoint &at) {
        OfferCountersCopy(m_counters->mapToGlobal(at));
    });

    m_pause->setObjectName(QStringLiteral("Pause"));
    m_pause->setCheckable(true);
    auto *clear = new QPushButton(QStringLiteral("清除"));
    auto *save = new QPushButton(QStringLiteral("保存…"));
    auto *reset = new QPushButton(QStringLiteral("计数清零"));
    reset->setObjectName(QStringLiteral("ResetCounters"));
    connect(m_pause, &QPushButton::toggled, this, &MonitorWindow::SetPaused);
    connect(clear, &QPushButton::clicked, this, &MonitorWindow::Clear);
    connect(save, &QPushButton::clicked, this, &MonitorWindow::Save);
    connect(reset, &QPushButton::clicked, this, [this] {
        m_host->Counters().Reset();
        ShowCounters();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(clear);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(reset);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_counters);
    layout->addLayout(buttons);

    m_batch->setSingleShot(true);
    m_batch->setInterval(1000);
    connect(m_batch, &QTimer::timeout, this, &MonitorWindow::Flush);
    ShowCounters();
}

void MonitorWindow::AddLine(const QString &line)
{
    m_pending.append(line);
    // The oldest lines go first: at 10,001 pending, one is dropped. This bounds the memory used
    // during a long pause.
    if (m_pending.size() > MaxLines)
        m_pending.remove(0, m_pending.size() - MaxLines);
    // A running timer is left alone. Restarting it for each line would put the flush off for as
    // long as lines arrive less than a second apart.
    if (!m_batch->isActive())
        m_batch->start();
}

// When called from code, setChecked emits toggled and enters this method once more with the same
// value; that inner call changes nothing on the button, so it ends there. A second Flush then
// finds nothing pending.
void MonitorWindow::SetPaused(bool paused)
{
    m_paused = paused;
    m_pause->setChecked(paused);
    m_pause->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    if (!paused)
        Flush();
}

void MonitorWindow::Clear()
{
    m_pending.clear();
    m_view->clear();
}

void MonitorWindow::FlushNow()
{
    // The running batch is covered by this flush; the next AddLine starts a new one.
    m_batch->stop();
    Flush();
}

void MonitorWindow::Flush()
{
    // Comes before the pause check, so the counters stay current while the lines are held back.
    ShowCounters();
    if (m_paused || m_pending.isEmpty())
        return;
    // Follows the end unless the operator scrolled up to read.
    m_view->Append(m_pending);
    // A line is either pending or handed to the view, never both; SaveTo relies on this to write
    // no line twice.
    m_pending.clear();
}

QString MonitorWindow::CountersText() const
{
    const kv9::TrafficCounters &c = m_host->Counters();
    using K = kv9::PieceKind;
    return QStringLiteral("请求 %1　正常应答 %2　错误应答 %3（CRC %4，地址 %5，功能码 %6，字节数 %7，"
                          "不完整 %8，异常 %9，迟到 %10，无法对应 %11，其他 %12）　无应答周期 %13\n"
                          "写入：发送 %14，确认 %15，拒绝 %16，无应答 %17，未发送 %18　"
                          "应答时间：最近 %19，中位 %20，最长 %21")
        .arg(c.Requests())
        .arg(c.GoodReplies())
        .arg(c.BadReplies())
        .arg(c.Count(K::BadCrc))
        .arg(c.Count(K::WrongAddress))
        .arg(c.Count(K::WrongFunction))
        .arg(c.Count(K::WrongByteCount))
        .arg(c.Count(K::Incomplete))
        .arg(c.Count(K::ReadException))
        .arg(c.Count(K::Late))
        .arg(c.Count(K::Ambiguous))
        .arg(c.Count(K::UnexpectedEcho) + c.Count(K::IgnoredDuringWrite))
        .arg(c.TicksWithoutAnswer())
        .arg(c.WritesSent())
        .arg(c.Writes(kv9::WriteEnd::Confirmed))
        .arg(c.Writes(kv9::WriteEnd::Refused))
        .arg(c.Writes(kv9::WriteEnd::NoAnswer))
        .arg(c.Writes(kv9::WriteEnd::NotSent))
        .arg(Ms(c.LastReplyMs()), Ms(c.MedianReplyMs()), Ms(c.WorstReplyMs())) +
           ShownControllerText();
}

QString MonitorWindow::ShownControllerText() const
{
    // With one controller on the line the totals are its own; with several, the operator also
    // wants the one on the panel's instruments apart from the rest.
    const kv9::TrafficCounters &c = m_host->Counters();
    const std::optional<std::uint8_t> shown = m_host->SlaveAddress();
    const std::vector<std::uint8_t> asked = c.AddressesAsked();
    if (!shown || asked.empty() || (asked.size() == 1 && asked.front() == *shown))
        return {};
    const kv9::ControllerCounters none;
    const kv9::ControllerCounters *own = c.Controller(*shown);
    const kv9::ControllerCounters &s = own ? *own : none;
    return QStringLiteral("\n从站 %1（面板显示）：请求 %2，正常应答 %3，错误应答 %4，无应答 %5　"
                          "应答时间：最近 %6，中位 %7，最长 %8")
        .arg(*shown)
        .arg(s.Requests)
        .arg(s.Replies)
        .arg(s.Errors)
        .arg(s.NoReplies)
        .arg(Ms(s.Times.Last()), Ms(s.Times.Median()), Ms(s.Times.Worst()));
}

void MonitorWindow::ShowCounters()
{
    const QString text = CountersText();
    if (text != m_counters->text())
        m_counters->setText(text);
}

void MonitorWindow::OfferCountersCopy(const QPoint &at)
{
    QMenu menu(this);
    const QAction *copy = menu.addAction(QStringLiteral("复制全部"));
    if (menu.exec(at) == copy)
        QApplication::clipboard()->setText(m_counters->text());
}

bool MonitorWindow::SaveTo(const QString &path, QString *error) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // What the view shows, then what waits for the next batch or the end of a pause.
    QByteArray text;
    if (m_view->LineCount() > 0)
        text = m_view->Text().toUtf8() + '\n';
    for (const QString &line : m_pending)
        text += line.toUtf8() + '\n';
    if (file.write(text) != text.size()) {
        *error = QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

void MonitorWindow::Save()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("保存通讯记录"), QDir::home().filePath(QStringLiteral("kv9-traffic.txt")),
        QStringLiteral("文本 (*.txt)"));
    if (path.isEmpty())
        return;
    QString error;
    // SaveTo runs as the condition, so error is already filled when the last branch reads it.
    m_host->ShowStatus(SaveTo(path, &error)
                           ? QStringLiteral("通讯记录已保存到 %1").arg(QDir::toNativeSeparators(path))
                           : error);
}
