#pragma once
#include <QIcon>

namespace tq {

// The program's icon: a thermometer drawn at run time, so no picture file has to be shipped.
QIcon programIcon();

}  // namespace tq
