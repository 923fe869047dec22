/*
 * Holds the process's current language and turns messages and fixed texts into it. Chinese is the
 * source language and needs no translator; English loads a compiled catalogue from the resources.
 * A switch replaces the translator first, then the language value and Qt's own catalogue, and only
 * then tells the windows, which may ask for texts while they handle the event.
 */
#include "ui/common/Language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>
#include <string>

#include "ui/common/QtCatalogue.h"

namespace tq {

namespace {

Language g_language = Language::Chinese;

std::unique_ptr<QTranslator>& translator() {
    static std::unique_ptr<QTranslator> t;
    return t;
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString translated(MessageId id) {
    // The copy into std::string supplies the terminating zero that translate() needs and a
    // string_view does not promise.
    return QCoreApplication::translate(kMessageContext, std::string(sourceText(id)).c_str());
}

// Qt posts the change; windows that are up retranslate at once, not at the next event loop turn.
void deliverLanguageChange() {
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

}  // namespace

std::optional<Language> parseLanguage(std::string_view code) {
    if (code == "zh") return Language::Chinese;
    if (code == "en") return Language::English;
    return std::nullopt;
}

const char* languageCode(Language lang) { return lang == Language::English ? "en" : "zh"; }

bool setLanguage(Language lang) {
    auto& t = translator();
    if (t) {
        QCoreApplication::removeTranslator(t.get());
        t.reset();
    }
    g_language = Language::Chinese;
    if (lang == Language::Chinese) {
        setQtCatalogue(lang);
        deliverLanguageChange();
        return true;
    }
    auto next = std::make_unique<QTranslator>();
    // On failure the old translator is already gone, so texts from here on are Chinese.
    if (!next->load(QStringLiteral(":/i18n/tq417_en.qm"))) return false;
    QCoreApplication::installTranslator(next.get());
    // Moving the pointer keeps the translator's address, so the one Qt was given stays valid.
    t = std::move(next);
    g_language = lang;
    setQtCatalogue(lang);
    deliverLanguageChange();
    return true;
}

Language currentLanguage() { return g_language; }

QString messageText(const Message& m) {
    if (g_language == Language::Chinese) return qs(chineseText(m));
    // The translation is only a pattern; fillMessage() puts the message's values into it.
    const QByteArray pattern = translated(m.id).toUtf8();
    return qs(
        fillMessage(std::string_view(pattern.constData(), static_cast<std::size_t>(pattern.size())),
                    m, Language::English));
}

QString trCore(std::string_view text) {
    // A text not found among the fixed ones comes back unchanged.
    const MessageSource* fixed = findFixedText(text);
    if (!fixed || g_language == Language::Chinese) return qs(text);
    return translated(fixed->id);
}

}  // namespace tq
