#include "platform/linux/fontconfig_fonts.h"

#include <memory>

#include <fontconfig/fontconfig.h>

namespace quorvelle::platform {

namespace {

void append_families(FcConfig* config, const char* language, std::vector<std::string>& names) {
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, nullptr), FcObjectSetDestroy);
    std::unique_ptr<FcLangSet, decltype(&FcLangSetDestroy)> languages(FcLangSetCreate(), FcLangSetDestroy);
    if (!pattern || !objects || !languages)
        return;
    FcLangSetAdd(languages.get(), reinterpret_cast<const FcChar8*>(language));
    FcPatternAddLangSet(pattern.get(), FC_LANG, languages.get());
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(config, pattern.get(), objects.get()),
                                                                  FcFontSetDestroy);
    if (!fonts)
        return;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // A font lists its family names in several languages; the first is its own.
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
            names.emplace_back(reinterpret_cast<const char*>(family));
    }
}

}  // namespace

std::vector<std::string> FontconfigFonts::chinese_families() const {
    std::vector<std::string> names;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return names;
    append_families(config, "zh-cn", names);
    append_families(config, "zh-tw", names);
    FcConfigDestroy(config);
    return names;
}

}  // namespace quorvelle::platform
