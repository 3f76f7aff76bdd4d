/*
 * Probes numbered PNG files in order and collects those that decode, each slide taking its texture
 * along into the list by move.
 */
#include "screen/slides.h"

#include <system_error>

namespace launcher {

std::vector<NewsSlide> LoadSlides(SDL_Renderer* renderer, const std::filesystem::path& folder, CoverArea area) {
    std::vector<NewsSlide> slides;
    for (int number = 0; number < 8; ++number) {
        const std::filesystem::path file = folder / ("slide_" + std::to_string(number) + ".png");
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(file, ec);
        if (ec || status.type() == std::filesystem::file_type::not_found) break;  // higher numbers are not looked at
        NewsSlide slide;
        // A skipped file shifts the later ones: if slide_1.png does not decode, slide_2.png lands
        // at index 1.
        if (!LoadTextureFromFile(slide.texture, renderer, file, area)) continue;
        slides.push_back(std::move(slide));
    }
    return slides;
}

}  // namespace launcher
