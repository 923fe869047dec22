#include <gtest/gtest.h>

#include <set>
#include <string>

#include "serial/sio.h"

namespace tq::test {
namespace {

TEST(SioStrerror, EveryResultCodeHasANameOfItsOwn) {
    const int codes[] = {SIO_OK,           SIO_BADPORT, SIO_OPENFAIL, SIO_BADPARM,
                         SIO_WRITETIMEOUT, SIO_HANGUP,  SIO_SYSERR};
    std::set<std::string> names;
    for (int code : codes) {
        const std::string name = sio_strerror(code);
        EXPECT_FALSE(name.empty()) << code;
        EXPECT_NE(name, sio_strerror(-1000)) << code;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(codes));
    EXPECT_STREQ(sio_strerror(SIO_HANGUP), "the device went away");
    EXPECT_STREQ(sio_strerror(-1000), "unknown serial error");
    EXPECT_STREQ(sio_strerror(12), sio_strerror(SIO_OK));  // a byte count is a success
}

}  // namespace
}  // namespace tq::test
