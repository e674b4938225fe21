/*
 * Draws one controller's measurements over time and keeps the picture current as samples arrive.
 * Reload fetches a whole span, from the history file while recording and otherwise from the host's
 * memory buffer, and Show rebuilds every series from it. Between reloads AddSample appends to the
 * last stretch and AddLink tells the feed of link changes, so Show must prime that feed with the
 * last sample it drew. The flag m_following decides whether the time axis moves with new samples,
 * and the axis itself holds the range shown, which zooming, panning and the CSV export share.
 */
#include "TrendWindow.h"

#include "Csv.h"
#include "ExtrasInterface.h"
#include "HistoryExport.h"
#include "HistoryStore.h"
#include "IsoTime.h"
#include "Retention.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <cstdio>

namespace {

struct ChannelLook
{
    const char *name;
    QColor color;
};

// Indexed by the channel constants, so the order here must match theirs: NewStretch takes the name
// and colour at `c` and picks the value axis by the same `c`.
const std::array<ChannelLook, kv9::TrendChannelCount> kChannels{{
    {"PV (°C)", QColor(200, 30, 30)},
    {"SV (°C)", QColor(30, 80, 200)},
    {"输出量 (%)", QColor(20, 150, 60)},
    {"R_C (A)", QColor(230, 140, 0)},
    {"S_C (A)", QColor(170, 110, 0)},
    {"T_C (A)", QColor(120, 80, 20)},
    {"Volt (V)", QColor(130, 50, 170)},
}};

// The window names the controller it shows.
QString TitleFor(std::uint8_t address)
{
    return QStringLiteral("趋势图（从站 %1）").arg(address);
}

// A live update redraws only what it appends; after this many the span is read again, so old
// points beyond the left edge and unthinned live points do not pile up.
constexpr int kAppendsBeforeReload = 300;

// Zoom with the wheel, zoom into a dragged band, pan with the right button; any of them stops
// following the newest sample until the operator asks for it again (double click).
class TrendView : public QChartView
{
public:
    TrendView(QChart *chart, std::function<void()> userMoved, std::function<void()> follow)
        : QChartView(chart), m_userMoved(std::move(userMoved)), m_follow(std::move(follow))
    {
        setRubberBand(QChartView::HorizontalRubberBand);
        setRenderHint(QPainter::Antialiasing, false);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const qreal factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
        QRectF area = chart()->plotArea();
        const qreal x = event->position().x();
        const qreal left = x - (x - area.left()) * factor;
        area.setLeft(left);
        area.setWidth(area.width() * factor);
        chart()->zoomIn(area);
        m_userMoved();
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The right button is kept for panning and not handed to QChartView. Each move then
        // scrolls by the distance since the previous one.
        if (event->button() == Qt::RightButton) {
            m_panFrom = event->position();
            m_panning = true;
            event->accept();
            return;
        }
        QChartView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_panning) {
            const QPointF now = event->position();
            // Only the step since the last event is scrolled, which is why m_panFrom moves along.
            // A drag from x 300 to 290 scrolls by +10 pixels and brings later times into view.
            chart()->scroll(m_panFrom.x() - now.x(), 0);
            m_panFrom = now;
            m_userMoved();
            event->accept();
            return;
        }
        QChartView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // This release must not reach QChartView, which zooms out on a right-button release while
        // a rubber band is set; every pan would end in a zoom.
        if (m_panning && event->button() == Qt::RightButton) {
            m_panning = false;
            event->accept();
            return;
        }
        const bool band = event->button() == Qt::LeftButton;
        QChartView::mouseReleaseEvent(event);
        if (band)
            m_userMoved();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        m_follow();
        event->accept();
    }

private:
    std::function<void()> m_userMoved;
    std::function<void()> m_follow;
    QPointF m_panFrom;
    bool m_panning = false;
};

} // namespace

TrendWindow::TrendWindow(HistoryStore &history, ExtrasHost *host, QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(history), m_host(host),
      // Before any address was usable: the panel's built-in one.
      m_address(host->SlaveAddress().value_or(1)), m_chart(new QChart)
{
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowTitle(TitleFor(m_address));
    resize(900, 560);

    m_time = new QDateTimeAxis;
    m_time->setFormat(QStringLiteral("HH:mm"));
    m_time->setTitleText(QStringLiteral("时间"));
    m_temperature = new QValueAxis;
    m_temperature->setTitleText(QStringLiteral("°C"));
    m_percent = new QValueAxis;
    m_percent->setTitleText(QStringLiteral("%"));
    m_percent->setRange(0, 100);
    m_amperes = new QValueAxis;
    m_amperes->setTitleText(QStringLiteral("A"));
    m_volts = new QValueAxis;
    m_volts->setTitleText(QStringLiteral("V"));
    m_marksAxis = new QValueAxis;
    // Alarm areas and run/stop marks have no unit of their own, so they share this hidden axis.
    // Its fixed 0 to 1 range keeps their height the same whatever the value axes do.
    m_marksAxis->setRange(0, 1);
    m_marksAxis->setVisible(false);
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_temperature, Qt::AlignLeft);
    m_chart->addAxis(m_percent, Qt::AlignRight);
    m_chart->addAxis(m_amperes, Qt::AlignRight);
    m_chart->addAxis(m_volts, Qt::AlignRight);
    m_chart->addAxis(m_marksAxis, Qt::AlignLeft);
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(4, 4, 4, 4));

    // Alarm periods: one area on the hidden 0..1 axis, stepping up to 1 for each period.
    m_alarmUpper = new QLineSeries(m_chart);
    // Both edge lines are children of the chart but are not added to it as series, so only the
    // filled area between them is drawn.
    auto *lower = new QLineSeries(m_chart);
    m_alarmArea = new QAreaSeries(m_alarmUpper, lower);
    m_alarmArea->setName(QStringLiteral("警报"));
    m_alarmArea->setColor(QColor(255, 60, 60, 50));
    m_alarmArea->setBorderColor(Qt::transparent);
    m_chart->addSeries(m_alarmArea);
    m_alarmArea->attachAxis(m_time);
    m_alarmArea->attachAxis(m_marksAxis);

    m_runMarks = new QScatterSeries;
    m_runMarks->setName(QStringLiteral("运行"));
    m_runMarks->setColor(QColor(0, 170, 0));
    m_runMarks->setMarkerSize(9);
    m_stopMarks = new QScatterSeries;
    m_stopMarks->setName(QStringLiteral("停止"));
    m_stopMarks->setColor(QColor(200, 0, 0));
    m_stopMarks->setMarkerSize(9);
    for (QScatterSeries *marks : {m_runMarks, m_stopMarks}) {
        marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        m_chart->addSeries(marks);
        marks->attachAxis(m_time);
        marks->attachAxis(m_marksAxis);
    }

    // Moving the view only clears the flag. Samples are still appended afterwards, but AddSample
    // leaves the range alone and Reload keeps the right edge where the operator put it.
    m_view = new TrendView(m_chart, [this] { m_following = false; }, [this] { Follow(); });
    m_view->setObjectName(QStringLiteral("TrendView"));

    auto *spans = new QHBoxLayout;
    m_spans = new QButtonGroup(this);
    const std::pair<const char *, kv9::TrendSpan> spanButtons[] = {
        {"10 分钟", kv9::TrendSpan::Minutes10},
        {"1 小时", kv9::TrendSpan::Hour1},
        {"8 小时", kv9::TrendSpan::Hours8},
        {"24 小时", kv9::TrendSpan::Hours24}};
    for (const auto &[text, span] : spanButtons) {
        auto *b = new QPushButton(QString::fromUtf8(text));
        b->setCheckable(true);
        b->setChecked(span == m_span);
        // The span's own value serves as the button id, so idClicked can cast it back and SetSpan
        // can find the button for a span.
        m_spans->addButton(b, int(span));
        spans->addWidget(b);
    }
    connect(m_spans, &QButtonGroup::idClicked, this,
            [this](int id) { SetSpan(kv9::TrendSpan(id)); });
    m_currents = new QCheckBox(QStringLiteral("电流"));
    m_voltage = new QCheckBox(QStringLiteral("电压"));
    connect(m_currents, &QCheckBox::toggled, this, &TrendWindow::ChannelsVisible);
    connect(m_voltage, &QCheckBox::toggled, this, &TrendWindow::ChannelsVisible);
    auto *follow = new QPushButton(QStringLiteral("跟随最新"));
    connect(follow, &QPushButton::clicked, this, &TrendWindow::Follow);
    auto *exportCsv = new QPushButton(QStringLiteral("导出 CSV…"));
    exportCsv->setObjectName(QStringLiteral("ExportCsv"));
    connect(exportCsv, &QPushButton::clicked, this, &TrendWindow::ExportShown);
    spans->addSpacing(12);
    spans->addWidget(m_currents);
    spans->addWidget(m_voltage);
    spans->addStretch(1);
    spans->addWidget(follow);
    spans->addWidget(exportCsv);

    auto *recording = new QHBoxLayout;
    m_historyState = new QLabel;
    m_historyState->setObjectName(QStringLiteral("HistoryState"));
    m_historyState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_record = new QPushButton(QStringLiteral("记录到文件…"));
    m_record->setObjectName(QStringLiteral("RecordHistory"));
    m_stop = new QPushButton(QStringLiteral("停止记录"));
    m_stop->setObjectName(QStringLiteral("StopHistory"));
    m_retention = new QSpinBox;
    m_retention->setObjectName(QStringLiteral("RetentionDays"));
    m_retention->setRange(kv9::RetentionPlanner::MinDays, kv9::RetentionPlanner::MaxDays);
    m_retention->setSuffix(QStringLiteral(" 天"));
    // Set before valueChanged is connected, so that showing the saved number does not save it
    // again or send it to the store.
    m_retention->setValue(HistoryStore::SavedRetentionDays());
    connect(m_record, &QPushButton::clicked, this, &TrendWindow::StartRecording);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_history.Stop(); });
    connect(m_retention, &QSpinBox::valueChanged, this, [this](int days) {
        HistoryStore::SaveRetentionDays(days);
        m_history.SetRetentionDays(days);
    });
    recording->addWidget(new QLabel(QStringLiteral("历史记录：")));
    recording->addWidget(m_historyState, 1);
    recording->addWidget(new QLabel(QStringLiteral("保留")));
    recording->addWidget(m_retention);
    recording->addWidget(m_record);
    recording->addWidget(m_stop);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(spans);
    layout->addWidget(m_view, 1);
    layout->addLayout(recording);

    // From here on Reload reads from the file instead of the memory buffer, so the picture is
    // fetched anew as soon as the recording has started.
    connect(&m_history, &HistoryStore::Started, this, [this] {
        ShowHistoryState();
        Reload();
    });
    connect(&m_history, &HistoryStore::Stopped, this, &TrendWindow::ShowHistoryState);
    connect(&m_history, &HistoryStore::Failed, this, [this](const QString &text) {
        // The general state goes in first because it also updates the stop button; the failure
        // text then replaces its label text.
        ShowHistoryState();
        m_historyState->setText(text);
    });

    ChannelsVisible();
    ShowHistoryState();
    Reload();
}

void TrendWindow::ShowHistoryState()
{
    const bool on = m_history.Recording();
    m_historyState->setText(on ? QStringLiteral("正在记录到 %1").arg(QDir::toNativeSeparators(m_history.Path()))
                               : QStringLiteral("未记录（显示启动以来最近一小时）"));
    m_stop->setEnabled(on);
}

void TrendWindow::SetSpan(kv9::TrendSpan span)
{
    m_span = span;
    // Needed when the span is set from code rather than by a click. Checking a button this way
    // does not emit idClicked, so SetSpan is not entered again.
    if (QAbstractButton *b = m_spans->button(int(span)))
        b->setChecked(true);
    // A day's span usually crosses midnight, where hours and minutes alone would not tell which
    // day a label belongs to.
    m_time->setFormat(span == kv9::TrendSpan::Hours24 ? QStringLiteral("MM-dd HH:mm")
                                                       : QStringLiteral("HH:mm"));
    m_following = true;
    Reload();
}

void TrendWindow::Follow()
{
    // Set before Reload, which takes the present as its right edge only while following. The zoom
    // is undone before Reload too, so that the range it sets is the one that stays.
    m_following = true;
    m_chart->zoomReset();
    Reload();
}

// Switches the window to the host's current controller and reloads. True means the caller's sample
// or event needs no further handling; false covers both an unchanged address and a host that has
// none, where the last address is kept.
bool TrendWindow::FollowAddress()
{
    const std::optional<std::uint8_t> address = m_host->SlaveAddress();
    if (!address || *address == m_address)
        return false;
    m_address = *address;
    setWindowTitle(TitleFor(m_address));
    Reload();
    return true;
}

void TrendWindow::Reload()
{
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // When not following, the right edge stays and the full span is laid out to its left. With a
    // span of one hour, a view zoomed to 10:20–10:30 is reloaded as 09:30–10:30.
    const std::int64_t to = m_following ? now : ShownRange().second;
    const std::int64_t from = to - kv9::SpanMs(m_span);
    const std::int64_t bucket = kv9::TrendBucketMs(kv9::SpanMs(m_span));
    if (m_history.Recording()) {
        // Each request takes the next number, and its answer is shown only if no later request was
        // made. Otherwise a slow answer for an earlier span or address could replace the newer
        // picture.
        const std::uint64_t load = ++m_load;
        m_history.LoadRange(from, to, m_address, [this, load, from, to, bucket](
                                          std::vector<kv9::TrendSample> samples,
                                          std::vector<kv9::TrendLinkEvent> links) {
            // The range and bucket captured at the request are used here, not the present ones, so
            // the picture matches the rows that were read.
            if (load == m_load)
                Show(kv9::BuildTrendPicture(samples, links, from, to, bucket), samples, links);
        });
        return;
    }
    const kv9::TrendBuffer &recent = m_host->RecentTrend();
    const std::vector<kv9::TrendSample> samples = recent.SamplesOf(m_address);
    const std::vector<kv9::TrendLinkEvent> links = recent.LinksOf(m_address);
    Show(kv9::BuildTrendPicture(samples, links, from, to, bucket), samples, links);
}

void TrendWindow::Show(const kv9::TrendPicture &picture,
                       const std::vector<kv9::TrendSample> &samples,
                       const std::vector<kv9::TrendLinkEvent> &links)
{
    for (auto &channel : m_series) {
        for (QLineSeries *s : channel) {
            // removeSeries gives the series back to the caller, so it has to be deleted here;
            // clearing the list alone would leak it.
            m_chart->removeSeries(s);
            delete s;
        }
        channel.clear();
    }
    m_stretches.clear();
    // Kept as a list of its own because AddSample may extend the last period, and the area is
    // redrawn from the whole list each time.
    m_periods = picture.AlarmPeriods;
    m_runMarks->clear();
    m_stopMarks->clear();
    m_feed.Reset();
    m_appendsSinceLoad = 0;

    for (const kv9::TrendStretch &stretch : picture.Stretches) {
        NewStretch();
        for (std::size_t c = 0; c < kv9::TrendChannelCount; ++c) {
            QList<QPointF> points;
            points.reserve(qsizetype(stretch.Channels[c].size()));
            for (const kv9::TrendPoint &p : stretch.Channels[c])
                points.append(QPointF(double(p.TimeMs), p.Value));
            // Points are handed over in one call, so the chart updates once per series rather than
            // once per point.
            m_series[c].back()->replace(points);
        }
    }
    // A height of 0.96 on the hidden 0 to 1 axis puts the marks just under the top edge of the
    // plot.
    for (const kv9::RunStopMark &m : picture.Marks)
        (m.Running ? m_runMarks : m_stopMarks)->append(double(m.TimeMs), 0.96);
    // The live feed goes on from the last sample drawn, so the next cycle joins its stretch
    // unless the link broke in between.
    if (!picture.Stretches.empty() && !samples.empty()) {
        // This sample is already drawn, so the returned step is ignored; the call only gives the
        // feed its starting state. Without a stretch or a sample there is nothing to join, and the
        // feed stays reset.
        m_feed.Add(samples.back());
        m_newestMs = samples.back().TimeMs;
        for (const kv9::TrendLinkEvent &e : links) {
            // Earlier link events are already worked into the picture's stretches. Only those
            // after the last sample can still affect how the next one is joined.
            if (e.TimeMs > samples.back().TimeMs)
                m_feed.Link(e);
        }
    }
    UpdateAlarmArea();
    // Series just made start out visible, so the check boxes are applied again. This has to come
    // before SetRange, which leaves hidden series out when it fits the axes.
    ChannelsVisible();
    SetRange(picture.FromMs, picture.ToMs);
}

// Adds one empty line series per channel. A stretch gets series of its own because a single line
// would be drawn straight across the gap; the last series of each channel is the one live samples
// go to.
void TrendWindow::NewStretch()
{
    m_stretches.push_back(int(m_stretches.size()));
    for (std::size_t c = 0; c < kv9::TrendChannelCount; ++c) {
        auto *s = new QLineSeries;
        s->setName(QString::fromUtf8(kChannels[c].name));
        QPen pen(kChannels[c].color);
        pen.setWidthF(c == kv9::ChSv ? 1.0 : 1.5);
        if (c == kv9::ChSv)
            pen.setStyle(Qt::DashLine);
        s->setPen(pen);
        // The series must be in the chart before attachAxis can tie it to an axis, and its legend
        // markers exist only from here on.
        m_chart->addSeries(s);
        s->attachAxis(m_time);
        // Relies on PV and SV being the lowest channel indices. Whatever is neither temperature,
        // output nor voltage is a current and goes on the ampere axis.
        s->attachAxis(c <= kv9::ChSv     ? m_temperature
                      : c == kv9::ChOutput ? m_percent
                      : c == kv9::ChVoltage ? m_volts
                                            : m_amperes);
        // One legend entry per channel, however many stretches it is drawn in.
        if (m_series[c].size() > 0) {
            const auto markers = m_chart->legend()->markers(s);
            for (QLegendMarker *m : markers)
                m->setVisible(false);
        }
        m_series[c].push_back(s);
    }
}

void TrendWindow::AddSample(const kv9::TrendSample &sample)
{
    // A new address is read whole from the source, this sample included.
    if (FollowAddress() || sample.Address != m_address)
        return;
    const kv9::TrendFeed::Step step = m_feed.Add(sample);
    // The second condition covers a chart with nothing drawn yet, where `back()` below would have
    // no series to return.
    if (step.NewStretch || m_series[0].empty())
        NewStretch();
    for (std::size_t c = 0; c < kv9::TrendChannelCount; ++c)
        m_series[c].back()->append(double(sample.TimeMs), kv9::ChannelValue(sample, c));
    if (step.Alarm) {
        // An alarm that goes on comes back with a later end and replaces the last period, so one
        // long alarm stays one block. The empty check protects `back()` when no period is held.
        if (step.AlarmIsNew || m_periods.empty())
            m_periods.push_back(*step.Alarm);
        else
            m_periods.back() = *step.Alarm;
        UpdateAlarmArea();
    }
    if (step.Mark)
        (step.Mark->Running ? m_runMarks : m_stopMarks)->append(double(step.Mark->TimeMs), 0.96);
    m_newestMs = sample.TimeMs;
    if (m_following) {
        // Counted only while following. Show sets the count back to zero, and Reload brings the
        // range up to date itself, so SetRange is called just in the other case.
        if (++m_appendsSinceLoad >= kAppendsBeforeReload)
            Reload();
        else
            SetRange(sample.TimeMs - kv9::SpanMs(m_span), sample.TimeMs);
    }
}

void TrendWindow::AddLink(const kv9::TrendLinkEvent &event)
{
    if (FollowAddress() || event.Address != m_address)
        return;
    // Nothing is drawn for a link event. It changes the feed's state, and a break becomes visible
    // when a later sample opens a new stretch.
    m_feed.Link(event);
}

void TrendWindow::UpdateAlarmArea()
{
    QList<QPointF> upper;
    QList<QPointF> lower;
    for (const kv9::TrendPeriod &p : m_periods) {
        // Four points make a rectangle, and the edge runs along 0 to the next one. Periods
        // 1000–2000 and 5000–6000 give (1000,0) (1000,1) (2000,1) (2000,0) (5000,0) (5000,1)
        // (6000,1) (6000,0), over a lower edge from 1000 to 6000.
        upper << QPointF(double(p.FromMs), 0) << QPointF(double(p.FromMs), 1)
              << QPointF(double(p.ToMs), 1) << QPointF(double(p.ToMs), 0);
    }
    if (!upper.isEmpty())
        lower << QPointF(upper.first().x(), 0) << QPointF(upper.last().x(), 0);
    // With no periods both lists are empty, which clears an area drawn earlier.
    m_alarmUpper->replace(upper);
    m_alarmArea->lowerSeries()->replace(lower);
}

void TrendWindow::SetRange(std::int64_t fromMs, std::int64_t toMs)
{
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(fromMs), QDateTime::fromMSecsSinceEpoch(toMs));
    // The value axes fit what is shown, with a margin.
    const auto fit = [this](QValueAxis *axis, std::initializer_list<std::size_t> channels,
                            double floor, double ceiling) {
        // Starting from the usual limits means the range can only grow beyond them. Quiet readings
        // thus keep a steady scale instead of being blown up to full height.
        double lo = floor;
        double hi = ceiling;
        for (std::size_t c : channels) {
            for (QLineSeries *s : m_series[c]) {
                if (!s->isVisible())
                    continue;
                // Goes through every point held by the visible series, so the work per live sample
                // grows with what has been appended since the last reload.
                for (const QPointF &p : s->points()) {
                    lo = std::min(lo, p.y());
                    hi = std::max(hi, p.y());
                }
            }
        }
        // True only when no value left the usual limits, since `lo` and `hi` began at them.
        if (lo >= floor && hi <= ceiling) {
            axis->setRange(floor, ceiling);
            return;
        }
        // The margin is 5 % of the spread plus a half. A temperature peak of 120 with nothing
        // below 0 gives 120 × 0.05 + 0.5 = 6.5, so the axis runs from 0 to 126.5 before it is
        // rounded to even steps. A lower end still at the floor gets no margin.
        const double pad = (hi - lo) * 0.05 + 0.5;
        axis->setRange(lo == floor ? floor : lo - pad, hi + pad);
        axis->applyNiceNumbers();
    };
    fit(m_temperature, {kv9::ChPv, kv9::ChSv}, 0, 50);
    fit(m_percent, {kv9::ChOutput}, 0, 100);
    fit(m_amperes, {kv9::ChCurrentR, kv9::ChCurrentS, kv9::ChCurrentT}, 0, 10);
    fit(m_volts, {kv9::ChVoltage}, 0, 250);
}

void TrendWindow::ChannelsVisible()
{
    // Relies on the three current channels having consecutive indices from R to T.
    for (std::size_t c = kv9::ChCurrentR; c <= kv9::ChCurrentT; ++c) {
        for (QLineSeries *s : m_series[c])
            s->setVisible(m_currents->isChecked());
    }
    for (QLineSeries *s : m_series[kv9::ChVoltage])
        s->setVisible(m_voltage->isChecked());
    m_amperes->setVisible(m_currents->isChecked());
    m_volts->setVisible(m_voltage->isChecked());
    // Hidden series keep their legend entries hidden too.
    for (std::size_t c = 0; c < kv9::TrendChannelCount; ++c) {
        for (std::size_t i = 0; i < m_series[c].size(); ++i) {
            // Only the first stretch of a channel may show a legend entry. The series' visibility
            // is read here, so it must have been set above.
            for (QLegendMarker *m : m_chart->legend()->markers(m_series[c][i]))
                m->setVisible(i == 0 && m_series[c][i]->isVisible());
        }
    }
}

int TrendWindow::MarkCount() const
{
    return int(m_runMarks->count() + m_stopMarks->count());
}

std::pair<std::int64_t, std::int64_t> TrendWindow::ShownRange() const
{
    // Zooming and panning change the axis itself, so its limits are what the operator sees. Reload
    // and ExportShown both build on them.
    return {m_time->min().toMSecsSinceEpoch(), m_time->max().toMSecsSinceEpoch()};
}

void TrendWindow::StartRecording()
{
    QSettings settings;
    const QString last = settings.value(QStringLiteral("history/lastFile")).toString();
    // The overwrite question is switched off because an existing file may be chosen to go on
    // recording into.
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("历史记录文件"),
        last.isEmpty() ? QDir::home().filePath(QStringLiteral("kv9-history.sqlite")) : last,
        QStringLiteral("SQLite (*.sqlite *.db);;所有文件 (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // Stored before Start, whose outcome arrives later as a signal, so the dialog offers this path
    // next time even if opening it fails.
    settings.setValue(QStringLiteral("history/lastFile"), path);
    m_history.Start(path, m_retention->value());
}

void TrendWindow::ExportShown()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出 CSV"), QDir::home().filePath(QStringLiteral("kv9-trend.csv")),
        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    const auto [from, to] = ShownRange();
    // Binary mode keeps line ends as the exporter writes them on every platform. An existing file
    // is emptied at this point.
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) {
        m_host->ShowStatus(QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    QString error;
    if (m_history.Recording()) {
        // The export reads the file by its path, so rows not yet committed would be missing from
        // it. Flush waits for them, which holds up the window meanwhile.
        m_history.Flush();
        const CsvExportResult r =
            ExportHistoryCsv(m_history.Path(), from, to + 1, m_address, out, kv9::SystemTimeZone());
        error = r.Error;
    } else {
        std::string csv;
        kv9::AppendCsvRecord(csv, {"time", "pv_c", "sv_c", "output_pct", "current_r_a",
                                   "current_s_a", "current_t_a", "voltage_v", "running",
                                   "alarm_bits", "address"});
        for (const kv9::TrendSample &s : m_host->RecentTrend().SamplesOf(m_address)) {
            // Both ends belong to the range: a sample exactly at either edge of the view is
            // exported.
            if (s.TimeMs < from || s.TimeMs > to)
                continue;
            kv9::AppendCsvRecord(
                csv, {kv9::FormatIsoTime(s.TimeMs, kv9::SystemTimeZone()), kv9::CsvNumber(s.Pv),
                      kv9::CsvNumber(s.Sv), kv9::CsvNumber(s.Output), kv9::CsvNumber(s.CurrentR),
                      kv9::CsvNumber(s.CurrentS), kv9::CsvNumber(s.CurrentT),
                      kv9::CsvNumber(s.Voltage), s.Running ? "1" : "0",
                      std::to_string(s.AlarmBits), std::to_string(int(s.Address))});
        }
        std::fwrite(csv.data(), 1, csv.size(), out);
    }
    // Closing writes out what is still buffered, so a full disk may show only here. An error from
    // the export itself is kept, as it came first.
    if (std::fclose(out) != 0 && error.isEmpty())
        error = QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(path));
    m_host->ShowStatus(error.isEmpty()
                           ? QStringLiteral("已导出趋势到 %1").arg(QDir::toNativeSeparators(path))
                           : error);
}
