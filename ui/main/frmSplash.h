#pragma once
// The splash: a borderless picture window with a strip naming the tool and carrying the maker's
// web address as a link. Its 100 ms timer shows the main window at the 15th tick and closes the
// splash at the 20th.
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/timing.h"
#include "ui_frmSplash.h"

namespace tq {

class frmSplash : public QWidget {
    Q_OBJECT
  public:
    using ShowMain = std::function<void()>;

    static constexpr std::chrono::milliseconds kTimerInterval{100};
    static constexpr int kShowMainTick = 15;
    static constexpr int kCloseTick = 20;

    // `timer` drives the splash: a Qt timer in the program, a simulated one in tests.
    frmSplash(const QString& makerUrl, std::unique_ptr<Timer> timer, ShowMain showMain,
              QWidget* parent = nullptr);
    ~frmSplash() override;

    Timer& timer1() { return *m_timer1; }

    void Form_Activate();
    void Timer1_Timer();

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void Form_Load(const QString& makerUrl);
    void Form_Click();
    void labURL_Click();
    void setLinkColour(const QColor& c);
    bool onOwnSurface(const QPoint& pos) const;
    void showMainWindow();

    Ui::frmSplash ui;
    std::unique_ptr<Timer> m_timer1;
    ShowMain m_showMain;
    QPixmap m_picture;
    bool m_inTick = false;
    bool m_pressedOnSurface = false;
    bool m_pressedOnLink = false;
};

}  // namespace tq
