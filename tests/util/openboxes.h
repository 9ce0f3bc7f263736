#pragma once

#include "platform/messagebox.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Answers every box by calling `answer`, which may do what another program
// does while the box is open (run it, save the same file), and keeps the
// texts shown.
class OpenBoxes final : public Platform::MessageBoxHandler
{
public:
    explicit OpenBoxes(std::function<int(const QString &)> answer)
        : m_answer(std::move(answer))
        , m_previous(Platform::setMessageBoxHandler(this))
    {}
    ~OpenBoxes() override { Platform::setMessageBoxHandler(m_previous); }
    OpenBoxes(const OpenBoxes &) = delete;
    OpenBoxes &operator=(const OpenBoxes &) = delete;

    int show(const QString &text, const QString &, unsigned) override
    {
        texts.append(text);
        return m_answer(text);
    }
    void beep() override {}

    QStringList texts;

private:
    std::function<int(const QString &)> m_answer;
    Platform::MessageBoxHandler *m_previous;
};
