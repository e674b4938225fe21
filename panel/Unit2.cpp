/*
 * Builds a dialog from its form and the panel's look; its connected button hides it without
 * deleting it.
 */
#include "Unit2.h"
#include "ui_Unit2.h"

#include "PanelLook.h"

TForm2::TForm2(QWidget *parent) : QDialog(parent), ui(new Ui::TForm2)
{
    InstallFontSubstitutes();
    ui->setupUi(this);
    ApplyPanelLook(this);

    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
}

TForm2::~TForm2()
{
    delete ui;
}

void TForm2::BitBtn1Click()
{
    hide();
}
