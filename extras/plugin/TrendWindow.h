#pragma once

// The trend: PV and SV (°C) with the output (%) on a second axis, the currents (A) and the
// voltage (V) on demand, over 10 minutes to 24 hours; alarm periods shaded, run/stop changes
// marked, gaps left open. It fills from the history when one is being recorded, otherwise from
// the panel's last hour, and takes one point per channel per poll cycle after that. It shows the
// controller at the panel's slave address (ExtrasHost::SlaveAddress), and reads its span again
// when that address changes; while the address box names no slave it stays with the controller
// it showed. What to draw is decided in trend/ (TrendFeed); this is the chart glue, plus the
// history's controls.

#include "TrendFeed.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class ExtrasHost;
class HistoryStore;
class QAreaSeries;
class QButtonGroup;
class QChart;
class QChartView;
class QCheckBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QSpinBox;
class QValueAxis;

class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    TrendWindow(HistoryStore &history, ExtrasHost *host, QWidget *parent);

    // A poll cycle's sample and the link's changes, as they happen; those of another controller
    // than the one shown are left out.
    void AddSample(const kv9::TrendSample &sample);
    void AddLink(const kv9::TrendLinkEvent &event);
    // The slave address of the controller shown.
    std::uint8_t Address() const { return m_address; }

    void SetSpan(kv9::TrendSpan span);
    kv9::TrendSpan Span() const { return m_span; }
    // Back to following the newest sample after a zoom or pan.
    void Follow();
    // Reads the span again from its source (history or the panel's last hour).
    void Reload();

    // What is drawn, for tests: line series per channel (one per unbroken stretch), the
    // alarm periods shaded and the run/stop marks.
    int StretchCount() const { return int(m_stretches.size()); }
    const std::vector<QLineSeries *> &Series(kv9::TrendChannel channel) const
    {
        return m_series[channel];
    }
    const std::vector<kv9::TrendPeriod> &AlarmPeriods() const { return m_periods; }
    int MarkCount() const;
    QChart *Chart() const { return m_chart; }
    // The shown time range.
    std::pair<std::int64_t, std::int64_t> ShownRange() const;

private:
    // Shows a loaded picture; the live feed goes on from the last sample and link events.
    void Show(const kv9::TrendPicture &picture, const std::vector<kv9::TrendSample> &samples,
              const std::vector<kv9::TrendLinkEvent> &links);
    void NewStretch();
    void Append(std::size_t channel, const kv9::TrendPoint &point);
    void UpdateAlarmArea();
    void SetRange(std::int64_t fromMs, std::int64_t toMs);
    void ChannelsVisible();
    void StartRecording();
    void ExportShown();
    void ShowHistoryState();
    // Follows the panel's slave address; true when it changed (and the span was read again).
    bool FollowAddress();

    HistoryStore &m_history;
    ExtrasHost *m_host;
    kv9::TrendSpan m_span = kv9::TrendSpan::Minutes10;
    kv9::TrendFeed m_feed;
    bool m_following = true;
    int m_appendsSinceLoad = 0;
    std::uint64_t m_load = 0; // the newest range asked of the history
    std::int64_t m_newestMs = 0;
    std::uint8_t m_address;

    QChart *m_chart;
    QChartView *m_view;
    QDateTimeAxis *m_time;
    QValueAxis *m_temperature;
    QValueAxis *m_percent;
    QValueAxis *m_amperes;
    QValueAxis *m_volts;
    QValueAxis *m_marksAxis;
    QAreaSeries *m_alarmArea;
    QLineSeries *m_alarmUpper;
    QScatterSeries *m_runMarks;
    QScatterSeries *m_stopMarks;
    std::vector<int> m_stretches;
    std::array<std::vector<QLineSeries *>, kv9::TrendChannelCount> m_series;
    std::vector<kv9::TrendPeriod> m_periods;

    QButtonGroup *m_spans;
    QCheckBox *m_currents;
    QCheckBox *m_voltage;
    QLabel *m_historyState;
    QPushButton *m_record;
    QPushButton *m_stop;
    QSpinBox *m_retention;
};
