// The small text box the editor shows under a control after the pointer has rested on
// it; the compositor's top layer.
//
//   auto tip = Tooltip::layout(text, control.rect, layout.width, layout.height, scale);
//   compositor.set_top_overlay(std::make_unique<Tooltip>(std::move(tip)));
// [main-thread] everything.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/compositor.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"

class Tooltip final : public Overlay {
public:
    // Below the anchor, or above it when it would leave the W x H area; centred on it
    // and kept 2 px inside the area's sides, its text cut with an ellipsis to fit. With
    // max_lines above 1 a text wider than the area takes up to that many lines first.
    static Tooltip layout(std::string text, const Rect& anchor, float area_w, float area_h, float scale,
                          const TextEngine& engine = TextEngine::current(), size_t max_lines = 1);

    Rect bounds() const override { return box; }
    // Colours from the thread's Theme.
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) override;
    std::optional<Rect> opaque_rect() const override { return std::nullopt; }

    std::string text;                // as shown: its lines joined by line feeds
    std::vector<std::string> lines;  // the first on text_y, the others kLinePitch apart
    TextEngine text_engine;
    Rect box;
    float text_x = 0, text_y = 0;  // the text's origin on its baseline

private:
    Tooltip(std::string text, TextEngine engine) : text(std::move(text)), text_engine(std::move(engine)) {}
};
