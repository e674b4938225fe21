#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QMessageBox;

// Answers every message box that shows while it lives, with OK, as the operator would, once the
// box has been up for `hold`; keeps what the last one said. The box is seen when it shows, so a
// test neither polls for it nor waits longer than the box is meant to stay.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    ~MessageBoxAnswerer() override;

    // Called with each box just before it is answered, while it is still open.
    void OnBox(std::function<void(QMessageBox &)> look) { m_look = std::move(look); }

    int Answered() const { return m_answered; }
    QString Text() const { return m_text; }
    QString Reason() const { return m_reason; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Answer(QMessageBox *box);

    std::chrono::milliseconds m_hold;
    std::function<void(QMessageBox &)> m_look;
    int m_answered = 0;
    QString m_text;
    QString m_reason;
};
