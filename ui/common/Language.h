#pragma once
// The program's languages: Chinese (the source texts, the default whatever the system locale)
// and English through Qt's translator.
#include <QString>
#include <optional>
#include <string_view>

namespace tq {

enum class Language { Chinese, English };

std::optional<Language> parseLanguage(std::string_view code);  // "zh" or "en"
const char* languageCode(Language lang);

// Installs the translator of `lang` in the application (Chinese removes it). Widgets that are
// already built get a LanguageChange event from Qt. False when the English catalogue is missing.
bool setLanguage(Language lang);
Language currentLanguage();

// A text handed over by the Qt-free layers (Chinese, possibly with numbers and hex frames in it)
// in the current language. Texts it does not know come back unchanged.
QString trCore(std::string_view text);

}  // namespace tq
