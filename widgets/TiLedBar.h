#pragma once

#include "TiPositionBase.h"

#include <QColor>

// Vertical LED segment bar filling upwards. Segments are SegmentSize pixels high, SegmentSpacing
// apart and SegmentMargin from the edges, stacked from the bottom; as many as fit are drawn.
//
// Lit segments: n of N segments are lit where n is (Position - PositionMin) / (PositionMax -
// PositionMin) * N rounded to the nearest integer, halves up. So a segment lights once the
// position reaches the middle of its share of the scale, a full bar needs the full position, and
// an empty range (which maps every position to mid-scale) lights half the bar.
//
// Sections: with SectionCount 1 every segment takes SectionColor1; with 2 or 3 the segments whose
// share starts at or above SectionEnd1 (and SectionEnd2) take SectionColor2 (and SectionColor3).
// Unlit segments show their section colour dimmed, or nothing when ShowOffSegments is off.
class TiLedBar : public TiPositionBase
{
    Q_OBJECT
    Q_PROPERTY(int SectionCount READ SectionCount WRITE setSectionCount)
    Q_PROPERTY(QColor SectionColor1 READ SectionColor1 WRITE setSectionColor1)
    Q_PROPERTY(QColor SectionColor2 READ SectionColor2 WRITE setSectionColor2)
    Q_PROPERTY(QColor SectionColor3 READ SectionColor3 WRITE setSectionColor3)
    Q_PROPERTY(double SectionEnd1 READ SectionEnd1 WRITE setSectionEnd1)
    Q_PROPERTY(double SectionEnd2 READ SectionEnd2 WRITE setSectionEnd2)
    Q_PROPERTY(QColor BackGroundColor READ BackGroundColor WRITE setBackGroundColor)
    Q_PROPERTY(int SegmentSize READ SegmentSize WRITE setSegmentSize)
    Q_PROPERTY(int SegmentSpacing READ SegmentSpacing WRITE setSegmentSpacing)
    Q_PROPERTY(int SegmentMargin READ SegmentMargin WRITE setSegmentMargin)
    Q_PROPERTY(bool ShowOffSegments READ ShowOffSegments WRITE setShowOffSegments)

public:
    explicit TiLedBar(QWidget *parent = nullptr);

    int SectionCount() const { return m_sectionCount; }
    void setSectionCount(int count);

    QColor SectionColor1() const { return m_sectionColors[0]; }
    void setSectionColor1(const QColor &color);
    QColor SectionColor2() const { return m_sectionColors[1]; }
    void setSectionColor2(const QColor &color);
    QColor SectionColor3() const { return m_sectionColors[2]; }
    void setSectionColor3(const QColor &color);

    double SectionEnd1() const { return m_sectionEnds[0]; }
    void setSectionEnd1(double end);
    double SectionEnd2() const { return m_sectionEnds[1]; }
    void setSectionEnd2(double end);

    QColor BackGroundColor() const { return m_backGroundColor; }
    void setBackGroundColor(const QColor &color);

    int SegmentSize() const { return m_segmentSize; }
    void setSegmentSize(int size);

    int SegmentSpacing() const { return m_segmentSpacing; }
    void setSegmentSpacing(int spacing);

    int SegmentMargin() const { return m_segmentMargin; }
    void setSegmentMargin(int margin);

    bool ShowOffSegments() const { return m_showOffSegments; }
    void setShowOffSegments(bool show);

    // Geometry and state as painted now, bottom segment first.
    int segmentCount() const;
    int litSegmentCount() const;
    QRect segmentRect(int index) const;
    QColor segmentColor(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setColor(QColor &slot, const QColor &color);
    void setGeometryValue(int &slot, int value);

    int m_sectionCount = 1;
    QColor m_sectionColors[3]{{255, 255, 0}, {255, 255, 0}, {255, 0, 0}};
    double m_sectionEnds[2]{50, 75};
    QColor m_backGroundColor{192, 192, 192};
    int m_segmentSize = 5;
    int m_segmentSpacing = 2;
    int m_segmentMargin = 2;
    bool m_showOffSegments = true;
};
