// A kv9-extras plugin as another build of the panel would leave it beside this one: the same
// file name and interface name, another version and digest in its id. Its library records that
// it was loaded, so a test can tell that the panel refused it without running any of it.

#include <QObject>
#include <QtPlugin>

namespace {

[[maybe_unused]] const bool kLoaded = [] {
    qputenv("KV9_FOREIGN_EXTRAS_LOADED", "1");
    return true;
}();

} // namespace

class ForeignExtras : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kv9.panel.Extras/0.0.9+0123456789abcdef")
};

#include "ForeignPlugin.moc"
