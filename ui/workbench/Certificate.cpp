/*
 * Turns one run's record into an HTML page and prints that page as an A4 PDF. certificateHtml()
 * builds the page from top to bottom as a single string, with small helpers that turn device
 * values into words or numbers and row() that wraps them in table markup. writeCertificate() lays
 * the same HTML out with a QTextDocument and sends it through a QPdfWriter into a QSaveFile, so
 * the target file appears only when the commit at the end succeeds. Values a record lacks are
 * shown as a dash.
 */
#include "ui/workbench/Certificate.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include "device/numbers.h"

namespace tq {

namespace {

// The certificate's texts, in the program's language.
class Text {
    // Gives the free functions below a tr() with the translation context "Certificate"; they
    // belong to no QObject that could supply one.
    Q_DECLARE_TR_FUNCTIONS(Certificate)
};

// Record text passes through here before it enters the markup, so a "<" or "&" in a serial number
// or an operator's name prints as itself.
QString esc(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

QString hundredths(double v) { return QString::fromStdString(hundredthsText(v)); }

QString parityText(const ModuleLine& l) {
    const auto p = l.parity();
    // A code with no known parity is printed as the bare number, so the certificate still tells
    // what the module held.
    if (!p) return Text::tr("代码 %1").arg(l.parityCode);
    switch (*p) {
        case LineParity::None:
            return Text::tr("无");
        case LineParity::Odd:
            return Text::tr("奇");
        case LineParity::Even:
            return Text::tr("偶");
    }
    return {};
}

QString stopText(const ModuleLine& l) {
    // The stop bits come in tenths, which lets 1.5 be held as the integer 15; 0 means the code is
    // not a known one and is printed instead.
    return l.stopTenths() ? QString::fromStdString(scaledText(l.stopTenths(), 1))
                          : Text::tr("代码 %1").arg(l.stopCode);
}

QString baudText(const ModuleLine& l) {
    return l.baud() ? QString::number(l.baud()) : Text::tr("代码 %1").arg(l.baudCode);
}

QString passText(bool pass) { return pass ? Text::tr("通过") : Text::tr("未通过"); }

// The cells go in as they are, which allows markup such as the bold result; callers must escape
// record text first.
QString row(const QStringList& cells, bool head = false) {
    QString r = QStringLiteral("<tr>");
    for (const QString& c : cells)
        r += (head ? QStringLiteral("<th>") : QStringLiteral("<td>")) + c +
             (head ? QStringLiteral("</th>") : QStringLiteral("</td>"));
    return r + QStringLiteral("</tr>");
}

// "2026-01-02T03:04:05.678Z" as "2026-01-02 03:04:05 UTC".
QString timeText(const std::string& t) {
    // 19 characters are needed to reach the end of the seconds; a shorter text is shown unchanged
    // rather than cut, and substr(11) cannot then start past its end.
    if (t.size() < 19) return esc(t);
    return esc(t.substr(0, 10) + " " + t.substr(11, 8)) + QStringLiteral(" UTC");
}

}  // namespace

QString certificateHtml(const Record& r) {
    const QString dash = QStringLiteral("-");
    QString h = QStringLiteral(
        "<html><head><style>"
        "h1 { font-size: 18pt; } h2 { font-size: 12pt; margin-top: 14px; }"
        "table { border-collapse: collapse; } td, th { border: 1px solid #808080; padding: 3px "
        "8px; }"
        "th { background: #e8e8e8; text-align: left; }"
        "</style></head><body>");
    h += QStringLiteral("<h1>") + Text::tr("TQ417 调试证书") + QStringLiteral("</h1>");

    h += QStringLiteral("<h2>") + Text::tr("模块") + QStringLiteral("</h2><table>");
    h += row({Text::tr("序列号"), r.serial ? esc(*r.serial) : dash});
    h += row({Text::tr("随机ID"), r.id ? QString::number(*r.id) : dash});
    QString result = QStringLiteral("<b>") + passText(r.pass) + QStringLiteral("</b>");
    // The reason is added only to a failed result, and only when there is one, so no colon is left
    // with nothing behind it.
    if (!r.pass && !r.reason.empty()) result += QStringLiteral(": ") + esc(r.reason);
    h += row({Text::tr("结果"), result});
    h += QStringLiteral("</table>");

    h += QStringLiteral("<h2>") + Text::tr("调试") + QStringLiteral("</h2><table>");
    h += row({Text::tr("时间"), timeText(r.time)});
    h += row({Text::tr("工位"), esc(r.bench)});
    h += row({Text::tr("操作员"), esc(r.operatorName)});
    h += row({Text::tr("工具版本"), esc(r.toolVersion)});
    h += row({Text::tr("类型"), esc(r.kind)});
    QString port = esc(r.port);
    // The device path is added only when it tells more than the port name: "COM3" with
    // "/dev/ttyUSB0" gives "COM3 (/dev/ttyUSB0)", while two equal names are printed once.
    if (!r.device.empty() && r.device != r.port) port += QStringLiteral(" (") + esc(r.device) + ')';
    h += row({Text::tr("端口"), port.isEmpty() ? dash : port});
    h += row({Text::tr("运行"), esc(r.run)});
    h += QStringLiteral("</table>");

    h += QStringLiteral("<h2>") + Text::tr("设置") + QStringLiteral("</h2><table>");
    h += row({QString(), QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
              QStringLiteral("CH4")},
             true);
    // Adds one row with a cell for each channel. `text` picks and formats the value, so B values
    // and offsets share the loop; without a before or after reading the cells are dashes.
    auto channels = [&](const QString& name, const std::optional<ModuleValues>& v, auto text) {
        QStringList cells{name};
        for (std::size_t i = 0; i < kChannelCount; ++i) cells << (v ? text(*v, i) : dash);
        h += row(cells);
    };
    const auto b = [](const ModuleValues& v, std::size_t i) { return QString::number(v.b[i]); };
    const auto offset = [](const ModuleValues& v, std::size_t i) {
        // Offsets are whole hundredths of a degree, so a stored 150 stands for 1.5 °C.
        return QString::fromStdString(fixedText(v.offset[i], 2));
    };
    channels(Text::tr("B 值, 调试前"), r.before, b);
    channels(Text::tr("B 值, 调试后"), r.after, b);
    channels(Text::tr("偏移 (°C), 调试前"), r.before, offset);
    channels(Text::tr("偏移 (°C), 调试后"), r.after, offset);
    h += QStringLiteral("</table><p></p><table>");
    h +=
        row({QString(), Text::tr("站号"), Text::tr("波特率"), Text::tr("校验"), Text::tr("停止位")},
            true);
    // One row of line settings; the dashes for a missing reading must match the heading's five
    // columns.
    auto line = [&](const QString& name, const std::optional<ModuleValues>& v) {
        h += v ? row({name, QString::number(v->station), baudText(v->line), parityText(v->line),
                      stopText(v->line)})
               : row({name, dash, dash, dash, dash});
    };
    line(Text::tr("调试前"), r.before);
    line(Text::tr("调试后"), r.after);
    h += QStringLiteral("</table>");

    h += QStringLiteral("<h2>") + Text::tr("精度检查") + QStringLiteral("</h2>");
    // A run without an accuracy check says so in words, so that it cannot be taken for a check
    // that passed.
    if (!r.check) {
        h += QStringLiteral("<p>") + Text::tr("未做精度检查。") + QStringLiteral("</p>");
    } else {
        const CheckResult& c = *r.check;
        h += QStringLiteral("<p>") +
             Text::tr("参考 %1 °C, 允差 ± %2 °C, 每通道 %3 次读数的平均值")
                 .arg(hundredths(c.plan.reference), hundredths(c.plan.tolerance))
                 .arg(c.plan.samples) +
             QStringLiteral("</p><table>");
        // The table has a column per channel, but HTML is written row by row, so one pass over the
        // channels fills four rows side by side.
        QStringList head{QString()}, means{Text::tr("平均值 (°C)")}, counts{Text::tr("读数")},
            results{Text::tr("结果")};
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            const ChannelCheck& ch = c.channels[i];
            head << QStringLiteral("CH%1").arg(i + 1);
            // A channel may have no mean; it then gets a dash, while its count and result are
            // still printed.
            means << (ch.mean ? hundredths(*ch.mean) : dash);
            counts << QString::number(ch.samples);
            results << passText(ch.pass);
        }
        h += row(head, true) + row(means) + row(counts) + row(results);
        h += QStringLiteral("</table><p>") + Text::tr("精度检查") + QStringLiteral(": <b>") +
             passText(c.pass) + QStringLiteral("</b></p>");
    }
    return h + QStringLiteral("</body></html>");
}

bool writeCertificate(const Record& r, const QString& file, QString& error) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        // Both values are given to one arg() call, which fills the places in a single pass, so a
        // "%2" inside the file name is left alone.
        error = Text::tr("无法写入 %1: %2").arg(file, out.errorString());
        return false;
    }
    {
        // The writer lives in its own block so that it is gone before commit() closes and renames
        // the file it writes to.
        QPdfWriter pdf(&out);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        pdf.setTitle(Text::tr("TQ417 调试证书") + QStringLiteral(" ") +
                     QString::fromStdString(r.run));
        pdf.setCreator(QStringLiteral("tq417 ") + QString::fromStdString(r.toolVersion));
        QTextDocument doc;
        // A Latin face first: in Latin runs the CJK faces pick digit glyphs that a PDF reader
        // cannot turn back into text ("CH1" is found as "CH"). The CJK face takes the rest.
        QFont font;
        font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"),
                          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                          QStringLiteral("SimSun")});
        font.setPointSize(9);
        doc.setDefaultFont(font);
        // The text is built here, so it is in the language the program has at the time of
        // printing.
        doc.setHtml(certificateHtml(r));
        doc.print(&pdf);
    }
    // commit() also reports a write that failed earlier, such as on a full disk; an existing file
    // of that name is then left as it was.
    if (!out.commit()) {
        error = Text::tr("无法写入 %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

}  // namespace tq
