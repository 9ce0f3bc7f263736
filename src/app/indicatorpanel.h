#pragma once

#include <QFrame>
#include <QString>

#include <functional>

// An owner-drawn status bar cell: it keeps a text that is never shown and
// leaves the drawing to its owner, which picks an image by that text.
class TIndicatorPanel final : public QFrame
{
    Q_OBJECT

public:
    explicit TIndicatorPanel(QWidget *parent = nullptr);
    ~TIndicatorPanel() override;
    TIndicatorPanel(const TIndicatorPanel &) = delete;
    TIndicatorPanel &operator=(const TIndicatorPanel &) = delete;

    const QString &Text() const { return m_text; }
    // Stores the text and redraws the cell.
    void SetText(const QString &text);

    // Draws the content into `rect` (the cell's inside, in its own coordinates).
    std::function<void(QPainter &painter, const QRect &rect)> OnDrawPanel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
