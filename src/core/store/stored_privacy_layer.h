#pragma once

#include <expected>
#include <string>

#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::store {

// The privacy lock as far as it goes without sealing: the stored configuration decides which notes are
// protected, and since nothing can unlock a note yet, every protected note loads locked. A sealed text
// that would have to be shown is refused rather than passed on.
class StoredPrivacyLayer final : public privacy::PrivacyLayer {
  public:
    [[nodiscard]] Result<model::AppSnapshot> load_data_with_privacy(
        Store& store, privacy::PrivacyMode mode,
        privacy::TodoRows todos = privacy::TodoRows::loaded) const override;
};

}  // namespace quorvelle::store
