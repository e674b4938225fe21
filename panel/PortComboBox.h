#pragma once

#include "PortList.h"

#include <QComboBox>

#include <functional>

// The port box: an editable combo box whose list is the ports on offer, filled afresh each time
// it opens. Refilling never changes the text nor emits a change, so CommName follows only what
// the operator picks or types. Long names (the /dev/serial/by-id ones) stay recognisable in the
// narrow box: list items are elided in the middle, and so is the text while the box has no focus;
// only the drawing is elided, the text itself stays whole, and the tooltip shows it all.
class PortComboBox : public QComboBox
{
    Q_OBJECT

public:
    // The list never grows wider than this, so that long names elide rather than cover the
    // panel.
    static constexpr int PopupMaxWidth = 320;

    explicit PortComboBox(QWidget *parent = nullptr);

    // Where the list comes from when it opens.
    void SetPortSource(std::function<QList<PortOffer>()> source);
    // Fills the list with `offers`, keeping the text, the cursor and the change signals quiet.
    void SetOffers(const QList<PortOffer> &offers);
    // Fills the list from the source.
    void RefreshList();

    void showPopup() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateToolTip();
    bool PaintElided();

    std::function<QList<PortOffer>()> m_source;
    QList<PortOffer> m_offers;
    bool m_editWatched = false;
};

// The tooltip of a port: its whole name, then what the system says of it.
QString PortToolTip(const PortOffer &offer);
