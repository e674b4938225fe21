// Start-up: the application, the main window, the hidden parameter dialog, then the message loop
// until the main window closes. The panel reads no command line, environment or stored setting.

#include "CRC16.h"
#include "PanelLook.h"
#include "Unit2.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallFontSubstitutes();

    TForm1 Form1;
    // Never shown; it lives as long as the main window.
    TForm2 Form2;
    Form1.show();
    return app.exec();
}
