#pragma once

// The plant link's module (kv9-plant), loaded when --mqtt is given: beside kv9-line, then in the
// installed library folder.

#include "PlantService.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace kv9::mqtt {
struct PlantOptions;
}

// Beside the executable (the build tree), then the installed library folder.
QStringList PlantModuleDirs();
// The link, or nullptr with `error` set when the module cannot be found or loaded.
std::unique_ptr<kv9::mqtt::PlantService> LoadPlantService(const QStringList &dirs,
                                                          const kv9::mqtt::PlantOptions &options,
                                                          const std::string &lineName,
                                                          kv9::mqtt::PlantLine *line,
                                                          QString *error);
