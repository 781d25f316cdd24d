#pragma once

#include <expected>
#include <string>

#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::store {

// Loading with the privacy lock applied: the stored configuration decides which notes are protected,
// unlocked ones are opened through the layer's unsealing (the sealing layer derives from this one;
// without it a sealed text that would have to be shown is refused rather than passed on).
class StoredPrivacyLayer : public privacy::PrivacyLayer {
  public:
    [[nodiscard]] Result<model::AppSnapshot> load_data_with_privacy(
        Store& store, privacy::PrivacyMode mode,
        privacy::TodoRows todos = privacy::TodoRows::loaded) const override;
};

}  // namespace quorvelle::store
