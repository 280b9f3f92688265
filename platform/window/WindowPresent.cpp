#include "platform/window/WindowPresent.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/window/WindowShared.h"
#include "platform/window/X11Shm.h"

namespace window_threads {
namespace {

void PresentThroughGpu(Display& display, const PictureShape& shape)
{
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(display.renderer, &width, &height);
    const PictureArea area = PictureAreaIn(width, height, shape);
    const SDL_Rect rect{area.x, area.y, area.width, area.height};
    const int dots = shape.dots_wide;
    const SDL_Rect picture{0, 0, dots, PictureHeight};
    SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
    SDL_RenderClear(display.renderer);

    // Sharp dots at any size: enlarge by whole dots without smoothing, then bring that down to the
    // window smoothly, so only the edges between dots are blended and every dot keeps its colour.
    const int kx = std::max(1, (rect.w + dots - 1) / dots);
    const int ky = std::max(1, (rect.h + PictureHeight - 1) / PictureHeight);
    const bool whole = rect.w == kx * dots && rect.h == ky * PictureHeight;
    if (!whole && (display.scaled == nullptr || display.scaled_x != kx * dots || display.scaled_y != ky)) {
        if (display.scaled != nullptr) SDL_DestroyTexture(display.scaled);
        display.scaled = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                           kx * dots, ky * PictureHeight);
        if (display.scaled != nullptr) SDL_SetTextureScaleMode(display.scaled, SDL_ScaleModeLinear);
        display.scaled_x = kx * dots;
        display.scaled_y = ky;
    }
    if (whole || display.scaled == nullptr || SDL_SetRenderTarget(display.renderer, display.scaled) != 0) {
        SDL_RenderCopy(display.renderer, display.texture, &picture, &rect);
    } else {
        SDL_RenderCopy(display.renderer, display.texture, &picture, nullptr);
        SDL_SetRenderTarget(display.renderer, nullptr);
        SDL_RenderCopy(display.renderer, display.scaled, nullptr, &rect);
    }
    SDL_RenderPresent(display.renderer);
}

// The picture's frame at the size and pixels drawn into; a picture that moved within it is drawn whole.
void FitFrame(Display& display, int width, int height, const PixelLayout& layout, const ScreenSnapshot& screen)
{
    const PictureArea before = display.scaler.Area();
    display.scaler.SetFrame(width, height, layout, PictureShapeOf(screen.vga));
    const PictureArea& area = display.scaler.Area();
    if (area.x != before.x || area.y != before.y || area.width != before.width || area.height != before.height)
        display.whole = true;
}

// The text rows that changed (all of them after display.whole) into `pixels`: the parts that changed.
const std::vector<FrameRect>& DrawChanged(Display& display, const ScreenSnapshot& screen, uint64_t frame,
                                          PictureUse& use, uint32_t* pixels, std::size_t pitch_pixels)
{
    if (display.page.Update(screen.Cells(), screen.vga, frame, display.scaler)) display.whole = true;
    use = display.page.Use();
    const std::vector<FrameRect>& parts =
        display.scaler.DrawLines(display.page.Lines(), display.whole, pixels, pitch_pixels);
    display.whole = false;
    return parts;
}

// What a picture of width x height sent, for the measures.
void CountSent(const Display& display, const std::vector<FrameRect>& parts, int width, int height)
{
    uint64_t pixels = 0;
    for (const FrameRect& part : parts)
        pixels += static_cast<uint64_t>(part.width) * static_cast<uint64_t>(part.height);
    std::lock_guard lock(shared.mutex);
    shared.stats.pixels_sent += pixels;
    shared.stats.parts_sent += parts.size();
    shared.stats.text_rows_drawn = display.page.RowsDrawn();
    shared.stats.width = width;
    shared.stats.height = height;
}

// The same into shared memory of the window's own; false: there is none to be had.
bool PresentThroughShm(Display& display, const ScreenSnapshot& screen, uint64_t frame, bool changed, PictureUse& use)
{
    ShmPixels shm;
    if (!ShmFrame(display.window, shm)) return false;
    if (shm.made) display.whole = true;
    FitFrame(display, shm.width, shm.height, PixelLayout{shm.red_shift, shm.green_shift, shm.blue_shift}, screen);
    if (!changed && !display.whole) {
        const int all[4] = {0, 0, shm.width, shm.height};
        ShmPut(all, 1);
        return true;
    }
    const std::vector<FrameRect>& parts =
        DrawChanged(display, screen, frame, use, shm.pixels, static_cast<std::size_t>(shm.pitch_pixels));
    std::vector<int> put;
    for (const FrameRect& part : parts) put.insert(put.end(), {part.x, part.y, part.width, part.height});
    ShmPut(put.data(), static_cast<int>(parts.size()));
    CountSent(display, parts, shm.width, shm.height);
    return true;
}

// The screen into the window's pixels; with changed false, only the window asked to be shown again.
void PresentOwnPixels(Display& display, const ScreenSnapshot& screen, uint64_t frame, bool changed, PictureUse& use)
{
    if (PresentThroughShm(display, screen, frame, changed, use)) return;
    SDL_Surface* window = SDL_GetWindowSurface(display.window);
    if (window == nullptr) return;
    SDL_Surface* surface = window;
    if (window->format->format != display.window_format) {
        display.window_format = window->format->format;
        display.window_format_fits = EightBitColours(display.window_format);
    }
    if (!display.window_format_fits) {
        if (display.shadow == nullptr || display.shadow->w != window->w || display.shadow->h != window->h) {
            SDL_FreeSurface(display.shadow);
            display.shadow = SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_XRGB8888);
            if (display.shadow == nullptr) return;
            display.whole = true;
        }
        surface = display.shadow;
    }
    FitFrame(display, surface->w, surface->h,
             PixelLayout{surface->format->Rshift, surface->format->Gshift, surface->format->Bshift}, screen);
    if (!changed && !display.whole) {
        SDL_UpdateWindowSurface(display.window);
        return;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const std::vector<FrameRect>& parts =
        DrawChanged(display, screen, frame, use, static_cast<uint32_t*>(surface->pixels),
                    static_cast<std::size_t>(surface->pitch / 4));
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    display.rects.clear();
    for (const FrameRect& part : parts) display.rects.push_back({part.x, part.y, part.width, part.height});
    if (surface != window)
        for (SDL_Rect part : display.rects) {
            SDL_Rect to = part;
            SDL_BlitSurface(surface, &part, window, &to);
        }
    if (!display.rects.empty())
        SDL_UpdateWindowSurfaceRects(display.window, display.rects.data(), static_cast<int>(display.rects.size()));
    CountSent(display, parts, surface->w, surface->h);
}

}  // namespace

bool EightBitColours(Uint32 format)
{
    SDL_PixelFormat* pixels = SDL_AllocFormat(format);
    if (pixels == nullptr) return false;
    const bool fits = pixels->BytesPerPixel == 4 && pixels->palette == nullptr && pixels->Rloss == 0 &&
                      pixels->Gloss == 0 && pixels->Bloss == 0 && pixels->Rmask == 0xFFu << pixels->Rshift &&
                      pixels->Gmask == 0xFFu << pixels->Gshift && pixels->Bmask == 0xFFu << pixels->Bshift;
    SDL_FreeFormat(pixels);
    return fits;
}

void Present(Display& display, const ScreenSnapshot& screen, uint64_t frame, bool changed, PictureUse& use)
{
    if (display.renderer != nullptr)
        PresentThroughGpu(display, PictureShapeOf(screen.vga));
    else
        PresentOwnPixels(display, screen, frame, changed, use);

    const int64_t now = MonotonicUs();
    std::lock_guard lock(shared.mutex);
    WindowStats& stats = shared.stats;
    if (stats.presented > 0)
        stats.largest_gap_us = std::max(stats.largest_gap_us, now - stats.last_us);
    else
        stats.first_us = now;
    stats.last_us = now;
    ++stats.presented;
}

}  // namespace window_threads
