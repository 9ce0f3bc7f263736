#pragma once

#include "mainform.h"

#include "platform/messagebox.h"

// A box of one of the window's operations: titled with the window's caption,
// and never shown in command-line mode, where a question gets its refusal
// (No, or Cancel) as the answer.
inline int FlowBox(TMainForm &form, const QString &text, unsigned flags)
{
    if (form.CommandLineMode())
        return (flags & Platform::MbButtonMask) == Platform::MbYesNo ? Platform::IdNo
                                                                     : Platform::IdCancel;
    return form.MessageBox(text, flags);
}
