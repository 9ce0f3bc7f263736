#pragma once

// The hourglass of a long operation on the interface thread. The operation
// sets it at its start and restores it wherever it ends; guards may nest and
// are restored in reverse order, which brings back the cursor that was there
// before the outer one.
//
// A guard restores on destruction too when its operation forgot to, so an
// exception that escapes the operation cannot leave the hourglass behind; and
// a second restore does nothing, so it can never take away a cursor that
// belongs to somebody else.
class TWaitCursor final
{
public:
    TWaitCursor() = default;
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

    // Without a GUI application object (nothing shows a cursor) both do nothing.
    void SetHourGlassCursor();
    void RestoreScreenCursor();

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};
