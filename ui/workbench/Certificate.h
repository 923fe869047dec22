#pragma once
// A run's certificate as a PDF: who the module is, what it was set to (B values, offsets, line
// settings, before and after), the accuracy check with its result, and when, where, by whom and
// with which tool version. Drawn with QPdfWriter; needs a QGuiApplication but no screen.
#include <QString>

#include "records/record.h"

namespace tq {

// The certificate as the HTML it is printed from, in the program's current language.
QString certificateHtml(const Record& r);
// Writes it to `file` (A4). False with `error` when the file cannot be written.
bool writeCertificate(const Record& r, const QString& file, QString& error);

}  // namespace tq
