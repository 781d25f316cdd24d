#pragma once

#include <QString>

class QWebEngineProfile;

namespace quorvelle::app {

// The engine refuses fetch() of every scheme outside the HTTP family, the application's own included,
// while XMLHttpRequest reaches them. This script, run in every frame before the page's own, answers
// fetch() of the application's schemes through XMLHttpRequest and leaves every other address to the
// engine's fetch.
[[nodiscard]] QString custom_scheme_fetch_script();

// Adds the framework's scripts to every page of the profile.
void install_page_scripts(QWebEngineProfile& profile);

}  // namespace quorvelle::app
