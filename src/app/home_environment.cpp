/*
 * Fills the probe endpoints from the build configuration's string macros, by position, in the
 * order the struct declares its members.
 */
#include "app/home_environment.h"
#include "lumora/build_config.h"

namespace lumora {

ProbeEndpoints ProbeEndpoints::defaults()
{
    return {QStringLiteral(LUMORA_PROBE_TELEGRAM), QStringLiteral(LUMORA_PROBE_YOUTUBE),
            QStringLiteral(LUMORA_PROBE_RUSSIAN_SITES), QStringLiteral(LUMORA_PUBLIC_IP_PRIMARY),
            QStringLiteral(LUMORA_PUBLIC_IP_SECONDARY)};
}

} // namespace lumora
