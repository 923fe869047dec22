#include "ui/main/frmSplash.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <cassert>

#include "ui/common/Fonts.h"
#include "ui/main/ModOpenFile.h"
#include "ui/main/Module1.h"

namespace tq {

namespace {

const QColor kLinkHover(0, 0, 255);
const QColor kLinkLeft(0, 0, 0);

}  // namespace

frmSplash::frmSplash(const QString& makerUrl, std::unique_ptr<Timer> timer, ShowMain showMain,
                     QWidget* parent)
    : QWidget(parent),
      m_timer1(std::move(timer)),
      m_showMain(std::move(showMain)),
      m_picture(QStringLiteral(":/tq417/splash.jpg")) {
    assert(m_timer1);
    installFontSubstitutes();
    ui.setupUi(this);
    // A tool window has no task-bar entry; frameless for the picture. Qt takes quit-on-close away
    // from tool windows, but the program must live on while the splash alone is open.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_QuitOnClose, true);

    m_timer1->stop();
    m_timer1->setInterval(kTimerInterval);
    m_timer1->onTick([this] { Timer1_Timer(); });

    // Pointer moves without a button pressed drive the link colour.
    ui.Frame1->setMouseTracking(true);
    ui.labURL->setMouseTracking(true);
    ui.Label1->setMouseTracking(true);
    ui.Frame1->installEventFilter(this);
    ui.labURL->installEventFilter(this);
    ui.Label1->installEventFilter(this);
    ui.labURL->setCursor(Qt::PointingHandCursor);

    Form_Load(makerUrl);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load(const QString& makerUrl) {
    ui.Label1->setText(tr("TQ417 温度变送模块调试软件 Halvorne") + QStringLiteral(" ") +
                       QStringLiteral("V1.0"));
    ui.labURL->setText(makerUrl);
    // Fit the link to its text, keeping its right edge where the layout puts it (it is
    // right-aligned).
    const QRect laid = ui.labURL->geometry();
    const QSize fit = ui.labURL->sizeHint();
    ui.labURL->setGeometry(laid.right() + 1 - fit.width(), laid.top(), fit.width(), fit.height());
}

void frmSplash::Form_Activate() {
    // Enabling an enabled timer leaves its count alone.
    if (SplashActive) {
        if (!m_timer1->isRunning()) m_timer1->start();
    } else {
        m_timer1->stop();
    }
}

void frmSplash::Timer1_Timer() {
    // Ticks that fall due while the main window loads (its port probe, its message box) are not
    // counted: counting goes on once the load has returned.
    if (m_inTick) return;
    m_inTick = true;
    ++SplashTicks;
    if (SplashTicks == kShowMainTick) {
        const QPointer<frmSplash> alive(this);
        showMainWindow();
        if (!alive) return;
    }
    if (SplashTicks == kCloseTick) {
        m_timer1->stop();
        SplashTicks = 0;
        close();
    }
    m_inTick = false;
}

void frmSplash::showMainWindow() {
    SplashActive = false;
    if (m_showMain) m_showMain();
}

void frmSplash::Form_Click() {
    m_timer1->stop();
    // Closed before the main window came up, the splash would leave the program with no window
    // at all: bring the main window up now instead.
    if (SplashActive) showMainWindow();
    close();
}

void frmSplash::labURL_Click() { ShellOpen(ui.labURL->text(), QString(), kShowNoActivate); }

void frmSplash::setLinkColour(const QColor& c) {
    QPalette p = ui.labURL->palette();
    p.setColor(QPalette::WindowText, c);
    ui.labURL->setPalette(p);
}

bool frmSplash::onOwnSurface(const QPoint& pos) const {
    return rect().contains(pos) && childAt(pos) == nullptr;
}

bool frmSplash::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return QWidget::event(e);
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

void frmSplash::mousePressEvent(QMouseEvent* e) {
    m_pressedOnSurface = e->button() == Qt::LeftButton && onOwnSurface(e->position().toPoint());
}

void frmSplash::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = m_pressedOnSurface && e->button() == Qt::LeftButton &&
                       onOwnSurface(e->position().toPoint());
    m_pressedOnSurface = false;
    if (click) Form_Click();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e) {
    const bool onLink = watched == ui.labURL;
    switch (e->type()) {
        case QEvent::MouseMove:
            if (onLink) setLinkColour(kLinkHover);
            else if (watched == ui.Frame1) setLinkColour(kLinkLeft);
            // Moves over the strip and its labels end here, so the picture never sees them.
            return true;
        case QEvent::MouseButtonPress:
            if (onLink) m_pressedOnLink = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
            return true;
        case QEvent::MouseButtonRelease:
            if (onLink) {
                auto* me = static_cast<QMouseEvent*>(e);
                const bool click = m_pressedOnLink && me->button() == Qt::LeftButton &&
                                   ui.labURL->rect().contains(me->position().toPoint());
                m_pressedOnLink = false;
                if (click) labURL_Click();
            }
            return true;
        default:
            return QWidget::eventFilter(watched, e);
    }
}

}  // namespace tq
