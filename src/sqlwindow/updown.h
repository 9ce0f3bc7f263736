#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

// A pair of arrow buttons that step a position within a range, without a
// number of its own: the owner shows what the position means. Before a click
// moves the position the owner is asked, and may refuse; a click that would
// leave the range never moves it.
class TUpDown final : public QWidget
{
    Q_OBJECT

public:
    explicit TUpDown(QWidget *parent = nullptr);
    ~TUpDown() override;
    TUpDown(const TUpDown &) = delete;
    TUpDown &operator=(const TUpDown &) = delete;

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    void SetRange(int min, int max);
    int Position() const { return m_position; }
    // Moves without asking; kept within the range.
    void SetPosition(int position);

    // Asked with the position a click would give; `allow` is true on entry.
    std::function<void(int newPosition, bool &allow)> OnChanging;

    // What a click on the left (-1) or right (+1) arrow does.
    void Step(int delta);

    QToolButton *const btnDown;
    QToolButton *const btnUp;

private:
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};
