// The module kv9-plant: the plant link with libmosquitto, for programs that load it only when the
// plant network is asked for (kv9-line --mqtt). Its one entry makes a PlantLink.

#include "PlantLink.h"
#include "PlantOptions.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT kv9::mqtt::PlantService *
kv9_plant_create(const kv9::mqtt::PlantOptions *options, const std::string *lineName,
                 kv9::mqtt::PlantLine *line)
{
    return new kv9::mqtt::PlantLink(kv9::mqtt::PlantLink::SettingsOf(*options, *lineName), line);
}
