/*
 * Moves controller lists between QSettings and the Qt-free functions that decide the key, the
 * stored text and what is accepted. Save turns a list into texts, and Load passes the stored texts
 * back through ControllerListFromStrings, which drops bad entries and restores the order. Both use
 * Key, so they agree on where a port's list lies.
 */
#include "ControllerSettings.h"

#include <QSettings>
#include <QStringList>

namespace {

QString Key(const QString &portName)
{
    return QString::fromStdString(kv9::ControllerSettingsKey(portName.toStdString()));
}

} // namespace

QList<kv9::ControllerEntry> ToControllerList(const std::vector<kv9::ControllerEntry> &entries)
{
    return QList<kv9::ControllerEntry>(entries.begin(), entries.end());
}

std::vector<kv9::ControllerEntry> ToControllerVector(const QList<kv9::ControllerEntry> &entries)
{
    return std::vector<kv9::ControllerEntry>(entries.begin(), entries.end());
}

// A `settings` passed in stays the caller's and must outlive this object. m_own is declared before
// m_settings and so is set first, which m_own.get() relies on.
ControllerSettings::ControllerSettings(QSettings *settings)
    : m_own(settings ? nullptr : new QSettings), m_settings(settings ? settings : m_own.get())
{
}

// Defined here because unique_ptr needs the complete QSettings type to delete it, and the header
// only declares it.
ControllerSettings::~ControllerSettings() = default;

QList<kv9::ControllerEntry> ControllerSettings::Load(const QString &portName) const
{
    std::vector<std::string> texts;
    for (const QString &text : m_settings->value(Key(portName)).toStringList())
        texts.push_back(text.toStdString());
    return ToControllerList(kv9::ControllerListFromStrings(texts));
}

bool ControllerSettings::IsSaved(const QString &portName) const
{
    return m_settings->contains(Key(portName));
}

void ControllerSettings::Save(const QString &portName,
                              const QList<kv9::ControllerEntry> &controllers)
{
    QStringList texts;
    for (const std::string &text : kv9::ControllerListToStrings(ToControllerVector(controllers)))
        texts << QString::fromStdString(text);
    m_settings->setValue(Key(portName), texts);
}
