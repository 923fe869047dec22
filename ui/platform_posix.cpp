#include "ui/platform.h"

namespace tq {

void attachParentConsole() {}

}  // namespace tq
