// In a file of its own, so that only a program that chooses a folder links it:
// the installation check finds it in the demo and not in the product.
#include "platform/system_tools.h"

namespace lumora {

SystemTools SystemTools::inFolder(QString folder) { return SystemTools(std::move(folder)); }

} // namespace lumora
