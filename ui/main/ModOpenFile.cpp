#include "ui/main/ModOpenFile.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/diagnostics.h"

namespace tq {

namespace {
QUrl webUrl(const QString& document) { return QUrl(document.trimmed(), QUrl::StrictMode); }
}  // namespace

bool isOpenableWebAddress(const QString& document) {
    const QUrl url = webUrl(document);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void ShellOpen(const QString& document, const QString& directory, int showMode) {
    (void)directory;
    (void)showMode;
    if (!isOpenableWebAddress(document)) {
        // The text is a setting: keep control characters off the terminal.
        QString shown = document;
        for (QChar& c : shown)
            if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
        diagnose("tq417: not opening \"" + shown.toStdString() +
                 "\": only http and https web addresses are opened");
        return;
    }
    // The desktop's result is not examined: a failure leaves the window as it was.
    QDesktopServices::openUrl(webUrl(document));
}

}  // namespace tq
