#include "PanelLook.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPoint>
#include <QResource>
#include <QTextDocument>
#include <QTextOption>
#include <QWidget>

#include <array>
#include <utility>

// Read as arrays, not through an image reader: reading a picture file makes Qt load every image
// format plugin it has to ask which of them reads it.
#include "lamp_lit.xpm"
#include "lamp_unlit.xpm"

namespace {

// Qt has no roles for three of the desktop colours; each takes the role that sits where the
// desktop colour sits in a classic scheme (face > 3-D light > scroll bar > workspace):
// - cl3DLight is Midlight, which is what Qt's own Windows theme loads COLOR_3DLIGHT into;
// - clScrollBar is Mid, the shade between Midlight and Dark;
// - clAppWorkSpace is Dark, the colour QMdiArea paints its empty workspace with;
// - clHotLight, the colour of hyperlinks and hot-tracked items, is Link.
constexpr std::array<std::pair<const char *, QPalette::ColorRole>, 5> kSystemColors{{
    {"clBtnFace", QPalette::Button},
    {"cl3DLight", QPalette::Midlight},
    {"clScrollBar", QPalette::Mid},
    {"clAppWorkSpace", QPalette::Dark},
    {"clHotLight", QPalette::Link},
}};

// The text height both forms are designed with (their fontPixelSize).
constexpr int kFormPixelSize = 11;

void PaintInRole(QWidget *widget, QPalette::ColorRole role)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // An edit box paints its face from Base whatever its background role says.
        QPalette palette = edit->palette();
        palette.setBrush(QPalette::Base, palette.brush(role));
        edit->setPalette(palette);
        return;
    }
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        widget = area->viewport();
    // A role rather than a fixed colour, so a change of the desktop's scheme repaints it.
    widget->setBackgroundRole(role);
    widget->setAutoFillBackground(true);
}

void ApplyToWidget(QWidget *widget)
{
    const QVariant pixelSize = widget->property("fontPixelSize");
    if (pixelSize.isValid()) {
        QFont font = widget->font();
        font.setPixelSize(pixelSize.toInt());
        widget->setFont(font);
    }

    const QVariant colorName = widget->property("systemColor");
    QPalette::ColorRole role;
    if (colorName.isValid() && SystemColorRole(colorName.toString(), &role))
        PaintInRole(widget, role);
    else if (widget->autoFillBackground() && widget->testAttribute(Qt::WA_SetPalette))
        // A fixed colour from the form is its own Window colour; without this it would take the
        // background role of the form it sits on.
        widget->setBackgroundRole(QPalette::Window);

    if (widget->property("alignRight").toBool()) {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(widget)) {
            QTextDocument *document = memo->document();
            QTextOption option = document->defaultTextOption();
            option.setAlignment(Qt::AlignRight);
            document->setDefaultTextOption(option);
            // A memo as low as its font: without this the document's own margin hides the line.
            document->setDocumentMargin(0);
        }
    }

    const QVariant lamp = widget->property("lampPicture");
    if (lamp.isValid()) {
        if (auto *picture = qobject_cast<QLabel *>(widget))
            picture->setPixmap(LampPicture(lamp.toString() == QLatin1String("lit")));
    }

    const QVariant position = widget->property("designPosition");
    if (position.isValid() && widget->isWindow())
        widget->move(position.toPoint());
}

} // namespace

bool SystemColorRole(const QString &name, QPalette::ColorRole *role)
{
    for (const auto &[roleName, paletteRole] : kSystemColors) {
        if (name == QLatin1String(roleName)) {
            *role = paletteRole;
            return true;
        }
    }
    return false;
}

QString CaptionFamily()
{
    // Registered once per process; the face stays in the binary, so Qt reads it in place.
    static const QString family = [] {
        Q_INIT_RESOURCE(captionface);
        const QResource face(QStringLiteral(":/fonts/KV9Hei.otf"));
        const QByteArray data =
            face.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char *>(face.data()),
                                          static_cast<qsizetype>(face.size()))
                : face.uncompressedData();
        const int id = QFontDatabase::addApplicationFontFromData(data);
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

void InstallFontSubstitutes()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The caption face carries every Chinese character the panel shows, so the large CJK fonts
    // of the system are never opened. Latin text keeps the Windows face or DejaVu Sans.
    const QString captions = CaptionFamily();
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("DejaVu Sans"), captions});
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("SimSun"), QStringLiteral("NSimSun"), captions});
    // Message boxes and dialogs use the application's font: their Chinese texts, and Qt's own
    // buttons once its Chinese translation is loaded, come from the caption face too. The face
    // the application's font stands for today is named first, or it would lose its Latin text
    // to the caption face.
    const QFont application = QApplication::font();
    QFont::insertSubstitutions(application.family(),
                               {QFontInfo(application).family(), captions});

    // Both forms are designed with 11-pixel text. Made their default before they are built, the
    // controls that measure their text while being built (labels that fit their caption, the
    // edit boxes of the combo boxes) do so at the size they are shown with, instead of loading
    // fonts at the desktop's default size first.
    QFont design;
    design.setPixelSize(kFormPixelSize);
    for (const char *form : {"TForm1", "TForm2"})
        QApplication::setFont(design, form);
}

QPixmap LampPicture(bool lit)
{
    static const QImage unlitPicture(lamp_unlit);
    static const QImage litPicture(lamp_lit);
    return QPixmap::fromImage(lit ? litPicture : unlitPicture);
}

void ApplyPanelLook(QWidget *form)
{
    ApplyToWidget(form);
    const QList<QWidget *> children = form->findChildren<QWidget *>();
    for (QWidget *child : children)
        ApplyToWidget(child);
}
