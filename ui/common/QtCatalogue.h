#pragma once
// Qt's own texts (the buttons of every message box, the file dialogs) in the window's language,
// from the catalogues Qt's translators ship: Debian's qt6-translations-l10n on Linux, a
// translations/ folder beside tq417.exe on Windows.
#include <QString>

#include "ui/common/Language.h"

namespace tq {

// Where the catalogue of Qt's texts is looked for.
QString qtCatalogueFolder();

// Puts Qt's catalogue for `lang` in place of the one installed before (English needs none: Qt's
// source texts are English). False when the catalogue is not in `folder`: Qt's texts then stay
// English, and the first such miss of the process says so in one line on stderr.
bool setQtCatalogue(Language lang, const QString& folder = qtCatalogueFolder());

}  // namespace tq
