#pragma once

#include <filesystem>
#include <memory>

#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "app/context.h"

namespace quorvelle::app {

// Where the pages keep their storage: "$XDG_DATA_HOME/cn.tivelark.desktop/webview", with the data home
// "~/.local/share" when XDG_DATA_HOME is unset or not absolute. The profile makes it private and takes
// group and other access away from what is already in it.
[[nodiscard]] std::filesystem::path webview_storage_dir();

// The persistent profile "quorvelle" of every page: the application's scheme served from the embedded
// front end, the localhost redirect of the notes schemes, the page settings of the program, and the API
// setting its pages' certificate errors are judged by. Must be destroyed after every page that uses it.
[[nodiscard]] std::unique_ptr<QWebEngineProfile> make_web_profile(const ApplicationContext& context,
                                                                 const account::ApiOriginConfig& api);

// The page's certificate errors: one of the API host is accepted only when the further root of the API
// setting vouches for its chain (account/web_engine_access.h); every other stays refused.
void judge_certificate_errors(QWebEnginePage& page);

}  // namespace quorvelle::app
