// Qt's own texts follow the window's language: the standard buttons of a message box, in a box
// made after the switch and in one already open.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>

#include "ui/common/Language.h"
#include "ui/common/QtCatalogue.h"

namespace tq::test {
namespace {

std::string okText(QMessageBox& box) { return box.button(QMessageBox::Ok)->text().toStdString(); }

std::string newBoxOk() {
    QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
    return okText(box);
}

class QtCatalogue : public ::testing::Test {
  protected:
    void TearDown() override { setLanguage(Language::Chinese); }
};

TEST_F(QtCatalogue, StandardButtonsFollowTheLanguageBackAndForth) {
    ASSERT_TRUE(setLanguage(Language::Chinese));
    EXPECT_EQ(newBoxOk(), "确定");
    QMessageBox open(QMessageBox::Warning, "t", "x", QMessageBox::Ok);
    EXPECT_EQ(okText(open), "确定");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(setLanguage(Language::English));
        EXPECT_EQ(newBoxOk(), "OK");
        EXPECT_EQ(okText(open), "OK");
        ASSERT_TRUE(setLanguage(Language::Chinese));
        EXPECT_EQ(newBoxOk(), "确定");
        EXPECT_EQ(okText(open), "确定");
    }
}

// A system without the catalogue shows Qt's English texts and says so once, not at each switch.
TEST_F(QtCatalogue, AMissingCatalogueLeavesEnglishWithOneLine) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ASSERT_TRUE(setLanguage(Language::Chinese));
    ::testing::internal::CaptureStderr();
    const bool first = setQtCatalogue(Language::Chinese, empty.path());
    EXPECT_TRUE(setQtCatalogue(Language::English, empty.path()));
    const bool second = setQtCatalogue(Language::Chinese, empty.path());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(newBoxOk(), "OK");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("qtbase_zh_CN.qm"), std::string::npos) << said;
}

}  // namespace
}  // namespace tq::test
