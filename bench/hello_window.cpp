// The yardstick of the start-up figure: a Qt Widgets hello world that does what
// `tq417 --screenshot FILE --screenshot-delay 0` does (show a window, save a picture of it, quit),
// at the size it is given: the main window's, so both pictures take as long to encode.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) return 2;
    QLabel label(QStringLiteral("Hello, world"));
    label.resize(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt());
    label.show();
    const QString file = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, &label,
                       [&] { QCoreApplication::exit(label.grab().save(file, "PNG") ? 0 : 1); });
    return app.exec();
}
