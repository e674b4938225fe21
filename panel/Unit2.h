#pragma once

// The parameter dialog "修改参数": built once at start-up and kept hidden. Nothing shows it and
// nothing reads or writes its boxes.

#include <QDialog>

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

private:
    void BitBtn1Click();

    Ui::TForm2 *ui;
};
