#pragma once

#include "privacy/privacy_layer.h"
#include "store/database.h"
#include "util/result.h"

namespace quorvelle::backup {

enum class PayloadSealing { open, seal };

// Rewrites every payload of the sync history in place, cloud_versions (purpose "sync:version:{version}")
// then cloud_version_parts ("sync:history-part:{key}"): opened for a copy that leaves this user, sealed
// again for one that arrives. Plain payloads open as they are. The first failure stops it, with the
// database's or the privacy layer's text; the caller's transaction decides what stays.
[[nodiscard]] Result<> transform_cloud_history_payloads(store::Connection& connection,
                                                        const privacy::PrivacyLayer& privacy, PayloadSealing mode);

}  // namespace quorvelle::backup
