#include "ui/main/platform.h"

namespace tq {

void attachParentConsole() {}

}  // namespace tq
