#pragma once

class QCoreApplication;

// Loads Qt's own Chinese translations (qtbase, qtserialport) from Qt's translations folder, so
// that the buttons and texts Qt draws itself in the panel's dialogs and menus ("OK", "Copy")
// are Chinese like the rest of the panel. Returns how many were loaded; a missing file leaves
// those texts in English and is not an error.
int LoadQtTranslations(QCoreApplication &app);
