#pragma once

class QString;

// What the desktop gave every window of the program, set up once per
// application object.
namespace Platform {

// Loads Qt's own Russian texts (standard buttons, file dialogs, context
// menus) from Qt's translation folder. Without the file the texts stay
// English and the program runs on; the result says whether it was found.
bool installQtTranslations();

// The file that installQtTranslations() looks for.
QString qtTranslationsFile();

// Return and Enter press the focused push button, as Space does; dialogs
// open centred over the visible window they belong to, or else on the screen.
void installWindowConventions();

} // namespace Platform
