/*
 * Looks for the kv9-plant library in a list of folders and creates the plant service through the
 * one C function it exports, so the program needs the module only when the link is wanted.
 */
#include "PlantModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#ifndef KV9_PLANT_INSTALL_SUBDIR
// Used when the build sets no folder; it is relative to the parent of the executable's folder, so
// /opt/x/bin leads to /opt/x/lib/kv9-panel.
#define KV9_PLANT_INSTALL_SUBDIR "lib/kv9-panel"
#endif

namespace {

using Create = kv9::mqtt::PlantService *(*)(const kv9::mqtt::PlantOptions *, const std::string *,
                                             kv9::mqtt::PlantLine *);

} // namespace

QStringList PlantModuleDirs()
{
    const QString app = QCoreApplication::applicationDirPath();
    return {app, QDir::cleanPath(app + QStringLiteral("/../") +
                                 QStringLiteral(KV9_PLANT_INSTALL_SUBDIR))};
}

std::unique_ptr<kv9::mqtt::PlantService> LoadPlantService(const QStringList &dirs,
                                                          const kv9::mqtt::PlantOptions &options,
                                                          const std::string &lineName,
                                                          kv9::mqtt::PlantLine *line,
                                                          QString *error)
{
    QString why;
    for (const QString &dir : dirs) {
        // Never unloaded: the link it makes lives until the program ends.
        QLibrary module(QDir(dir).filePath(QStringLiteral("kv9-plant")));
        // resolve loads the library first and gives null if that or the lookup fails. The cast is
        // unchecked: Create must match the module's function exactly.
        const auto create = reinterpret_cast<Create>(module.resolve("kv9_plant_create"));
        if (create)
            return std::unique_ptr<kv9::mqtt::PlantService>(create(&options, &lineName, line));
        // Overwritten on each round, so the error names the last folder's reason.
        why = module.errorString();
    }
    if (error)
        *error = QStringLiteral("无法加载 MQTT 模块 kv9-plant（%1）").arg(why);
    return nullptr;
}
