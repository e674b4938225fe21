#pragma once

// Qt's plugin face of the extras: metadata and the interface id for QPluginLoader.

#include "ExtrasCore.h"

#include <QObject>

class ExtrasPlugin : public QObject, public ExtrasCore
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID Kv9Extras_iid FILE "extras.json")
    Q_INTERFACES(Extras)
};
