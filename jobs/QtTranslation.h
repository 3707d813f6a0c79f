#pragma once

class QCoreApplication;

// Qt's own texts (its dialogs' buttons, a field's edit menu, the command
// line parser's words) in Russian like the program's own, whatever the
// locale says and also with LANG unset: Qt's Russian translation is
// installed on the application, from where Qt keeps its translations
// (qt6-translations-l10n). False when it is not there; Qt's texts then stay
// English.
bool installQtTranslation(QCoreApplication &app);
