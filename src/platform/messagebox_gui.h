#pragma once

#include "messagebox.h"

namespace Platform {

// Shows boxes with QMessageBox on the main thread. main() installs it once.
class WidgetMessageBoxHandler final : public MessageBoxHandler
{
public:
    int show(const QString &text, const QString &caption, unsigned flags) override;
    void beep() override;
};

void installWidgetMessageBoxes();

} // namespace Platform
