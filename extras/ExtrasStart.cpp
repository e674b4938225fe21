#include "ExtrasStart.h"

#include "PanelExtras.h"

#include <QPluginLoader>

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int RunExportCsv(const QString &history, const QString &from, const QString &to,
                 std::optional<std::uint8_t> address)
{
    std::unique_ptr<QPluginLoader> loader;
    QString error;
    Extras *extras = PanelExtras::LoadPlugin(PanelExtras::DefaultPluginDirs(), &loader, &error);
    if (!extras) {
        std::fprintf(stderr, "kv9-panel: %s\n", error.toUtf8().constData());
        return 1;
    }
#ifdef _WIN32
    // In text mode Windows' C library would write each "\n" as "\r\n": the same bytes on every
    // system, as in a file the trend window saves.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const int code = extras->ExportCsv(history, from, to, address, stdout, &error);
    if (code != 0)
        std::fprintf(stderr, "kv9-panel: %s\n", error.toUtf8().constData());
    return code;
}

void StartExtras(PanelExtras &extras, const QString &history, const QString &trace)
{
    // Empty means not requested, and a failed trace still lets the history start.
    if (!trace.isEmpty()) {
        QString error;
        if (!extras.StartTrace(trace, &error)) {
            extras.ShowStatus(error);
            std::fprintf(stderr, "kv9-panel: %s\n", error.toUtf8().constData());
        }
    }
    if (!history.isEmpty())
        extras.StartHistory(history);
}
