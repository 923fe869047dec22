#pragma once
// The program's languages: Chinese (the source texts, the default whatever the system locale)
// and English through Qt's translator.
#include <QString>
#include <optional>
#include <string_view>

#include "core/message.h"

namespace tq {

std::optional<Language> parseLanguage(std::string_view code);  // "zh" or "en"
const char* languageCode(Language lang);

// Installs the translator of `lang` in the application (Chinese removes it). Widgets that are
// already built get a LanguageChange event from Qt. False when the English catalogue is missing.
bool setLanguage(Language lang);
Language currentLanguage();

// A message of the Qt-free layers in the current language. The one place their texts are worded.
QString messageText(const Message& m);
// A fixed text of the Qt-free layers (one of their field-less messages, which they hand over as
// its Chinese text) in the current language; any other text comes back unchanged.
QString trCore(std::string_view text);

}  // namespace tq
