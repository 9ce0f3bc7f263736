#pragma once

class QWidget;

// Shows a top-level window and brings it to the front, as the progress
// windows do whenever they come up.
void bringWindowToFront(QWidget *window);
