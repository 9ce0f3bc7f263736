#pragma once

// The hourglass: an override cursor pushed and popped in pairs.
namespace Platform {

void pushWaitCursor();
void popCursor();

} // namespace Platform
