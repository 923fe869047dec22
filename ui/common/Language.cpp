#include "ui/common/Language.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>
#include <memory>

#include "core/exceptions.h"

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

// What the Qt-free layers write, so that lupdate sees every text once.
constexpr const char* kContext = "CoreText";
[[maybe_unused]] constexpr const char* kCoreTexts[] = {
    QT_TRANSLATE_NOOP("CoreText", "串口未打开!"),
    QT_TRANSLATE_NOOP("CoreText", "请先输入正确的数据值\r\n"),
    QT_TRANSLATE_NOOP("CoreText", "请先选择\r\n"),
    QT_TRANSLATE_NOOP("CoreText", "复位成功"),
    QT_TRANSLATE_NOOP("CoreText", "错误"),
    QT_TRANSLATE_NOOP("CoreText", "检测完成!"),
};
// Lines that carry a frame after their prefix.
constexpr const char* kPrefixes[] = {
    QT_TRANSLATE_NOOP("CoreText", "发送: "),
    QT_TRANSLATE_NOOP("CoreText", "接收: "),
    QT_TRANSLATE_NOOP("CoreText", "收到: "),
};

QString tr(const char* source) { return QCoreApplication::translate("CoreText", source); }

QString detectionLine(const QString& text) {
    static const QRegularExpression start(
        QStringLiteral("^开始检测: COM-(\\d+), 波特率 = (\\d+)$"));
    static const QRegularExpression end(
        QStringLiteral("^完成检测: COM-(\\d+), 波特率 = (\\d+), (通讯正常|通讯超时)$"));
    if (const auto m = start.match(text); m.hasMatch())
        return QCoreApplication::translate("CoreText", "开始检测: COM-%1, 波特率 = %2")
            .arg(m.captured(1), m.captured(2));
    if (const auto m = end.match(text); m.hasMatch()) {
        const QString outcome = m.captured(3) == QStringLiteral("通讯正常")
                                    ? QCoreApplication::translate("CoreText", "通讯正常")
                                    : QCoreApplication::translate("CoreText", "通讯超时");
        return QCoreApplication::translate("CoreText", "完成检测: COM-%1, 波特率 = %2, %3")
            .arg(m.captured(1), m.captured(2), outcome);
    }
    return {};
}

// The exception names have their English beside their Chinese in the one list of them.
QString exceptionNameInEnglish(const QString& chinese) {
    const QByteArray utf8 = chinese.toUtf8();
    const std::string_view name(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (const ExceptionText& e : kExceptionTexts)
        if (e.chinese == name) return qs(e.english);
    return name == kUnknownException.chinese ? qs(kUnknownException.english) : chinese;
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
        deliverLanguageChange();
        return true;
    }
    auto next = std::make_unique<QTranslator>();
    if (!next->load(QStringLiteral(":/i18n/tq417_en.qm"))) return false;
    QCoreApplication::installTranslator(next.get());
    t = std::move(next);
    g_language = lang;
    deliverLanguageChange();
    return true;
}

Language currentLanguage() { return g_language; }

QString trCore(std::string_view text) {
    const QString whole = qs(text);
    if (g_language == Language::Chinese) return whole;
    const QByteArray all = whole.toUtf8();
    if (const QString t = tr(all.constData()); t != whole) return t;
    // Monitor lines arrive with their CR LF; translate the line and keep the ending.
    QString body = whole;
    QString ending;
    if (body.endsWith(QStringLiteral("\r\n"))) {
        body.chop(2);
        ending = QStringLiteral("\r\n");
    }
    const QByteArray utf8 = body.toUtf8();
    if (const QString t = tr(utf8.constData()); t != body) return t + ending;
    if (const QString d = detectionLine(body); !d.isEmpty()) return d + ending;
    for (const char* prefix : kPrefixes) {
        const QString p = QString::fromUtf8(prefix);
        if (body.startsWith(p)) return tr(prefix) + body.mid(p.size()) + ending;
    }
    static const QRegularExpression noReply(
        QStringLiteral("^无应答: 站号 ([0-9A-F]{2}), 功能码 ([0-9A-F]{2})$"));
    if (const auto m = noReply.match(body); m.hasMatch())
        return QCoreApplication::translate("CoreText", "无应答: 站号 %1, 功能码 %2")
                   .arg(m.captured(1), m.captured(2)) +
               ending;
    static const QRegularExpression exception(QStringLiteral("^异常应答: ([0-9A-F]{2}) (.+)$"));
    if (const auto m = exception.match(body); m.hasMatch())
        return QCoreApplication::translate("CoreText", "异常应答: %1 %2")
                   .arg(m.captured(1), exceptionNameInEnglish(m.captured(2))) +
               ending;
    return whole;
}

}  // namespace tq
