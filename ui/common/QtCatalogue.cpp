#include "ui/common/QtCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <memory>

namespace tq {

namespace {

// Message boxes, dialogs and the standard buttons all come from Qt Base.
constexpr const char* kChineseCatalogue = TQ_QT_CATALOGUE;

std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> t;
    return t;
}

}  // namespace

QString qtCatalogueFolder() {
#ifdef Q_OS_WIN
    // The zip carries its own: a Qt built elsewhere has no translations where it was installed.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

bool setQtCatalogue(Language lang, const QString& folder) {
    auto& t = installed();
    if (t) {
        QCoreApplication::removeTranslator(t.get());
        t.reset();
    }
    if (lang == Language::English) return true;
    auto next = std::make_unique<QTranslator>();
    const QString name = QString::fromLatin1(kChineseCatalogue);
    if (!next->load(name, folder)) {
        static bool said = false;
        if (!said)
            std::fprintf(stderr,
                         "tq417: no %s.qm in %s: Qt's own buttons and dialogs stay English\n",
                         kChineseCatalogue, QDir::toNativeSeparators(folder).toUtf8().constData());
        said = true;
        return false;
    }
    QCoreApplication::installTranslator(next.get());
    t = std::move(next);
    return true;
}

}  // namespace tq
