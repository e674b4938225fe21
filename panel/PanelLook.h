#pragma once

// The look of the panel's forms that a Designer form cannot state by itself.
//
// The forms carry it as dynamic properties, so each .ui stays the single source of its layout:
//   fontPixelSize  (int)     the widget's own font height in pixels; fonts are designed for a
//                            96-dpi desktop and must not grow or shrink with the screen's dpi
//   systemColor    (string)  background in a desktop colour named by its role: "clBtnFace",
//                            "cl3DLight", "clScrollBar", "clAppWorkSpace" or "clHotLight"
//   alignRight     (bool)    a memo whose text is right-aligned
//   designPosition (QPoint)  where a top-level form is placed on the screen
//   lampPicture    (string)  a picture label showing the "lit" or "unlit" lamp

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QWidget;

// The palette role that stands for a desktop colour role, e.g. "cl3DLight" -> Midlight.
// Returns false for a name that is not one of the roles above.
bool SystemColorRole(const QString &name, QPalette::ColorRole *role);

// The family of the caption face: the panel's own small font with every character of its Chinese
// texts (panel/fonts/captions.txt), registered with the font database on the first call.
QString CaptionFamily();

// Makes "MS Sans Serif" and "宋体" resolve to fonts present on Linux desktops, with the caption
// face for the Chinese texts, gives the application's font the caption face as well, and makes
// the forms' design text height their default. The forms call it before they lay out any text;
// later calls do nothing.
void InstallFontSubstitutes();

// The lamp pictures: a 32 x 32 disc, pure red with rays when lit, black when unlit.
QPixmap LampPicture(bool lit);

// Applies the properties above to `form` and every widget inside it. Call once, right after
// setupUi.
void ApplyPanelLook(QWidget *form);
