// Draws the splash picture (800 x 641 JPEG). Run by hand when the picture should change:
//   tq417-make-splash ui/resources/splash.jpg
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.jpg\n", argv[0]);
        return 2;
    }
    // The offscreen platform draws without a display, so no desktop is needed. Qt reads the
    // variable while QGuiApplication is constructed, so it has to be set before that line; the
    // text drawn below needs the application object for its fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // A new QImage holds undefined pixels; the gradient fill below covers the whole rectangle
    // before anything else is drawn, so none of them remain. RGB32 has no alpha, which JPEG could
    // not store anyway.
    QImage img(800, 641, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 800, 641);
    sky.setColorAt(0.0, QColor(12, 38, 74));
    sky.setColorAt(0.55, QColor(18, 84, 120));
    sky.setColorAt(1.0, QColor(22, 128, 132));
    p.fillRect(img.rect(), sky);

    // A faint grid, like a chart recorder's paper.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int x = 0; x < 800; x += 40) p.drawLine(x, 0, x, 641);
    for (int y = 0; y < 641; y += 40) p.drawLine(0, y, 800, y);

    // Four temperature traces, one per channel.
    const QColor traces[4] = {QColor(255, 170, 60), QColor(120, 220, 255), QColor(170, 255, 150),
                              QColor(255, 120, 150)};
    // y grows downwards, so subtracting raises a curve: the base lines lie at 470, 436, 402 and
    // 368. The slow wave's height grows from 60 * 0.4 = 24 pixels at the left edge to 60 at the
    // right, and ch shifts the phase so the curves differ. No brush is set yet, which keeps
    // drawPath from filling the shapes.
    for (int ch = 0; ch < 4; ++ch) {
        QPainterPath path;
        for (int x = 0; x <= 800; x += 4) {
            const double t = x / 800.0;
            const double y = 470 - ch * 34 - 60 * std::sin(t * 5.5 + ch * 0.9) * (0.4 + 0.6 * t) -
                             25 * std::sin(t * 17 + ch);
            if (x == 0) path.moveTo(x, y);
            else path.lineTo(x, y);
        }
        p.setPen(QPen(QColor(traces[ch].red(), traces[ch].green(), traces[ch].blue(), 150), 2.5));
        p.drawPath(path);
    }

    // The module: a DIN-rail housing with four two-pole terminal blocks and a status LED.
    const QRectF body(470, 110, 250, 300);
    p.setPen(QPen(QColor(30, 30, 36), 2));
    QLinearGradient case_(body.topLeft(), body.topRight());
    case_.setColorAt(0, QColor(236, 238, 240));
    case_.setColorAt(1, QColor(196, 200, 206));
    p.setBrush(case_);
    p.drawRoundedRect(body, 14, 14);
    p.setBrush(QColor(46, 110, 60));
    // The blocks start at x = 488, 544, 600 and 656 and are 46 wide, so the last ends at 702,
    // inside the housing's right edge at 720.
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(body.left() + 18 + i * 56, body.top() + 16, 46, 38), 4, 4);
    p.setBrush(QColor(46, 60, 110));
    p.drawRoundedRect(QRectF(body.left() + 18, body.bottom() - 54, 100, 38), 4, 4);
    p.setBrush(QColor(200, 200, 200));
    // Two screws per block: 28 is half the blocks' pitch of 56, and odd screws move 5 to the left.
    // The first block spans 488 to 534 and gets its screws at 499 and 522.
    for (int i = 0; i < 8; ++i)
        p.drawEllipse(QPointF(body.left() + 29 + i * 28 - (i % 2) * 5, body.top() + 35), 6, 6);
    QRadialGradient led(QPointF(body.right() - 34, body.bottom() - 35), 10);
    led.setColorAt(0, QColor(180, 255, 180));
    led.setColorAt(1, QColor(20, 160, 40));
    p.setBrush(led);
    p.drawEllipse(QPointF(body.right() - 34, body.bottom() - 35), 9, 9);
    p.setPen(QColor(40, 40, 48));
    QFont label(QStringLiteral("Noto Sans"), 26, QFont::Bold);
    p.setFont(label);
    p.drawText(QRectF(body.left(), body.top() + 100, body.width(), 50), Qt::AlignCenter,
               QStringLiteral("TQ417"));
    // setFont took a copy, so a changed size shows only after the font is set again.
    label.setPointSize(11);
    label.setBold(false);
    p.setFont(label);
    p.drawText(QRectF(body.left(), body.top() + 150, body.width(), 30), Qt::AlignCenter,
               QStringLiteral("4 × NTC · Modbus RTU"));

    // Title block.
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Noto Sans CJK SC"), 44, QFont::Bold);
    p.setFont(title);
    p.drawText(QRectF(48, 120, 420, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TQ417"));
    title.setPointSize(22);
    p.setFont(title);
    p.drawText(QRectF(48, 200, 420, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("温度变送模块调试软件"));
    title.setPointSize(13);
    title.setBold(false);
    p.setFont(title);
    p.setPen(QColor(210, 232, 240));
    p.drawText(QRectF(48, 252, 420, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Commissioning tool · 四通道热敏电阻变送器"));
    p.drawText(QRectF(48, 570, 700, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Halvorne  ·  V1.0"));
    // The painter has to let go of the image before it is saved.
    p.end();

    if (!img.save(QString::fromLocal8Bit(argv[1]), "JPG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
