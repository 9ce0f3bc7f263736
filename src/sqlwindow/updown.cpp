/*
 * Two arrow buttons, laid side by side with no margins or spacing, turn each click into Step(-1)
 * or Step(1). Step offers the new position to OnChanging and moves only when it is allowed and
 * lies inside the range. SetRange and SetPosition move the position without asking, and clamp it
 * instead.
 */
#include "updown.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

TUpDown::TUpDown(QWidget *parent)
    : QWidget(parent)
    , btnDown(new QToolButton(this))
    , btnUp(new QToolButton(this))
{
    btnDown->setObjectName(u"btnDown"_s);
    btnUp->setObjectName(u"btnUp"_s);
    btnDown->setArrowType(Qt::LeftArrow);
    btnUp->setArrowType(Qt::RightArrow);
    for (QToolButton *button : {btnDown, btnUp}) {
        button->setAutoRaise(false);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(btnDown);
    layout->addWidget(btnUp);
    connect(btnDown, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(btnUp, &QToolButton::clicked, this, [this] { Step(1); });
}

TUpDown::~TUpDown() = default;

void TUpDown::SetRange(int min, int max)
{
    m_min = min;
    // A max below min narrows the range to min alone, which also keeps the bounds of std::clamp in
    // order.
    m_max = std::max(min, max);
    SetPosition(m_position);
}

void TUpDown::SetPosition(int position)
{
    m_position = std::clamp(position, m_min, m_max);
}

void TUpDown::Step(int delta)
{
    const int position = m_position + delta;
    bool allow = true;
    if (OnChanging)
        OnChanging(position, allow);
    if (allow && position >= m_min && position <= m_max)
        m_position = position;
}
