#pragma once

// A port's controller list in QSettings: a string list of "address=name" texts under the port's
// key (ControllerEntries.h decides both), read back through the same rules that the window applies,
// so a hand-edited file brings in no address the window would refuse.

#include "ControllerEntries.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QSettings;

QList<kv9::ControllerEntry> ToControllerList(const std::vector<kv9::ControllerEntry> &entries);
std::vector<kv9::ControllerEntry> ToControllerVector(const QList<kv9::ControllerEntry> &entries);

class ControllerSettings
{
public:
    // Reads and writes `settings`; the application's own QSettings when none is given.
    explicit ControllerSettings(QSettings *settings = nullptr);
    ~ControllerSettings();

    // The list kept for the port, in address order; empty when none was saved.
    QList<kv9::ControllerEntry> Load(const QString &portName) const;
    // Whether a list (even an empty one) was saved for the port.
    bool IsSaved(const QString &portName) const;
    void Save(const QString &portName, const QList<kv9::ControllerEntry> &controllers);

private:
    std::unique_ptr<QSettings> m_own;
    QSettings *m_settings;
};
