// The editor's preset actions on the EditorState: init, apply, step, save, export,
// import of texts and dropped files, random presets, the save dialog and the browser.
// Every preset reaches the parameters through apply_preset, as gestured edits of one
// undo group after a preset-load notice, so the host records it like a user's edit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "platform/files/files.h"
#include "base/utf8.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/paint.h"
#include "ui/presets/browser.h"
#include "ui/presets/library.h"
#include "ui/presets/lines.h"
#include "ui/presets/preset_box.h"

namespace {

constexpr uint32_t kCodeMask = 0x1FFFFFF;  // 25-bit seed codes

// splitmix64, with 0 replaced by 1 so that a xorshift state never sticks at 0.
uint64_t splitmix64(uint64_t x) {
    uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    return z == 0 ? 1 : z;
}

// One xorshift64* step of the state; its output.
uint64_t xorshift_step(uint64_t& s) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
}

// The top 24 bits of a draw as a fraction in [0, 1).
float unit_fraction(uint64_t output) { return float(double(output >> 40) * 0x1p-24); }

// One value per parameter in table order, each from one draw of the generator.
std::vector<float> random_values(uint64_t& g, ParamTable table) {
    std::vector<float> values;
    values.reserve(table.size());
    for (const ParamSpec& spec : table) {
        const uint64_t o = xorshift_step(g);
        const uint64_t n = spec.kind == ParamKind::Toggle ? 2 : spec.kind == ParamKind::Choice ? spec.labels.size() : 0;
        if (n == 0)
            values.push_back(spec.denormalize(unit_fraction(o)));
        else
            values.push_back(spec.sanitize(spec.min + float(o % n)));
    }
    return values;
}

std::string couldnt_import(std::string_view why) { return fmt::format("Couldn't import: {}", why); }

}  // namespace

std::string seed_code(uint32_t code) {
    static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::string out(5, '0');
    for (uint32_t i = 0; i < 5; ++i) out[i] = kAlphabet[(code >> (20 - 5 * i)) & 31];
    return out;
}

void EditorState::init_preset() {
    Preset init;
    init.name = "Init";
    apply_preset(init);
    preset_name.reset();
    preset_place = PresetPlace::nowhere();
}

void EditorState::apply_preset(const Preset& preset) {
    random_note.reset();
    preset_comment = preset.comment;
    const std::vector<float> values = preset.values_for(model.params());
    flush_edits();  // earlier edits go out first
    send(LinkMessage::preset_load());
    edits_sent = true;
    applying_preset = true;
    model.edit(EditSource::Editor).apply_values(values);
    flush_edits();
    applying_preset = false;
    preset_name = preset.name;
    preset_modified = false;
}

Status EditorState::step_preset(bool forward) {
    if (!presets) return Error{"No presets yet"};
    const std::vector<BrowserEntry> entries = listed_presets(presets->store, presets->factory);
    if (entries.empty()) return Error{"No presets yet"};

    const size_t n = entries.size();
    std::optional<size_t> at;
    if (preset_place.kind != PresetPlace::Nowhere && preset_name) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const BrowserEntry& e) {
            return e.place == preset_place && e.name == *preset_name;
        });
        if (found != entries.end()) at = size_t(found - entries.begin());
    }
    const size_t next = at ? (forward ? (*at + 1) % n : (*at + n - 1) % n) : (forward ? 0 : n - 1);
    const BrowserEntry& entry = entries[next];
    Result<Preset> preset = load_listed_preset(presets->store, presets->factory, entry.place, entry.name);
    if (!preset) return Error{preset.error()};
    apply_preset(*preset);
    preset_place = entry.place;
    return {};
}

std::optional<ProductIdentity> EditorState::product_identity() const {
    if (!product_name || !product_version) return std::nullopt;
    return ProductIdentity{*product_name, *product_version};
}

Preset EditorState::current_preset(std::string name) const {
    Preset preset = Preset::from_values(std::move(name), model, model.params());
    if (const std::optional<ProductIdentity> identity = product_identity()) {
        preset.product = std::string(identity->name);
        preset.version = std::string(identity->version);
    }
    preset.comment = preset_comment;
    return preset;
}

Result<bool> EditorState::save_to_store(std::string_view name, std::optional<std::string_view> folder,
                                        files::Replace replace) {
    if (!presets) return Error{"no presets"};
    const std::string text = current_preset(std::string(name)).to_text(model.params());
    std::optional<std::string> folder_name;
    if (folder) folder_name = std::string(*folder);
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const PresetRef ref(folder_name, std::string(name));
    if (replace == files::Replace::Always) {
        if (Status saved = presets->store.save(ref, bytes); !saved) return Error{saved.error()};
    } else if (const Result<bool> saved = presets->store.save_new(ref, bytes); !saved || !*saved) {
        return saved;
    }
    preset_name = std::string(name);
    preset_place = PresetPlace::user(std::move(folder_name));
    preset_modified = false;
    return true;
}

Status EditorState::save_preset_as(std::string_view name, std::optional<std::string_view> folder) {
    if (const Result<bool> saved = save_to_store(name, folder, files::Replace::Always); !saved) {
        return Error{saved.error()};
    }
    return {};
}

Result<bool> EditorState::save_new_preset(std::string_view name, std::optional<std::string_view> folder) {
    return save_to_store(name, folder, files::Replace::Never);
}

std::optional<Status> EditorState::save_current() {
    if (preset_place.kind != PresetPlace::User || !preset_name) return std::nullopt;
    const std::string name = *preset_name;
    const std::optional<std::string> folder = preset_place.folder;
    return save_preset_as(name, folder_view(folder));
}

std::pair<std::string, std::string> EditorState::export_current() const {
    std::string name = preset_name.value_or("Init");
    std::string text = current_preset(name).to_text(model.params());
    return {std::move(name), std::move(text)};
}

Result<std::string> EditorState::load_preset_text(std::string_view text) {
    Result<Preset> preset = Preset::parse(text);
    if (!preset) return Error{preset.error()};
    if (const std::optional<ProductIdentity> identity = product_identity()) {
        if (Status ok = Preset::check_compatible(*identity, preset->product, preset->version); !ok) {
            return Error{ok.error()};
        }
    }
    apply_preset(*preset);
    preset_place = PresetPlace::nowhere();
    return preset->name;
}

void EditorState::import_text(std::string_view text) {
    if (!is_library_text(text)) {
        const Result<std::string> name = load_preset_text(text);
        status = name ? fmt::format("Imported “{}”", lines::excerpt(*name)) : couldnt_import(name.error());
        return;
    }
    queue_import(PendingImport{{}, std::string(text), {}, {}, {}, {}});
}

void EditorState::queue_import(PendingImport job) {
    job.shown = std::chrono::steady_clock::now();
    imports.push_back(std::move(job));
    // A small library is done at once; a large one goes on at the following ticks.
    if (imports.size() == 1) {
        status = "Importing presets\u2026";
        continue_imports(std::chrono::steady_clock::now() + Editor::kImportSlice);
    }
}

std::optional<std::string> EditorState::advance_import(PendingImport& job, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    constexpr size_t kPiece = size_t(256) << 10;  // read and checked a quarter MiB at a time
    const auto late = [&] { return Clock::now() >= deadline; };
    // A dropped file, read and checked a piece at a time.
    while (job.file) {
        const Result<bool> end = job.file->read_some(kPiece);
        if (!end) return couldnt_import(end.error());
        // A single preset with a cut line is refused at that line: the rest is not read.
        if (*end || (job.file->cut() && !is_library_text(job.file->text()))) {
            job.text = std::move(job.file->text());
            job.file.reset();
            break;
        }
        if (late()) return std::nullopt;
    }
    if (!job.work) {
        if (!job.reader) {
            // A large file that holds one preset.
            if (!is_library_text(job.text)) {
                const Result<std::string> name = load_preset_text(job.text);
                return name ? fmt::format("Imported “{}”", lines::excerpt(*name)) : couldnt_import(name.error());
            }
            job.reader.emplace(job.text);  // holds views into the text, which stays put in the queue
        }
        if (!job.reader->step(deadline)) return std::nullopt;
        Result<PresetLibrary> library = std::move(*job.reader).result();
        job.reader.reset();
        if (!library) return couldnt_import(library.error());
        const std::optional<ProductIdentity> identity = product_identity();
        if (identity) {
            if (auto ok = Preset::check_importable(*identity, library->product, library->version); !ok) {
                return couldnt_import(ok.error());
            }
        }
        if (!presets) return couldnt_import("this editor keeps no user presets");
        job.store = presets->store;
        job.work.emplace(std::move(*library), identity, model.params());
        std::string().swap(job.text);  // the library holds what it needs
        if (late()) return std::nullopt;
    }
    // The store is borrowed for one slice at a time: the browser may list it between
    // slices and sees what is saved so far.
    const auto store = job.store->cell().borrow_mut();
    if (!job.work->step(**store, deadline)) return std::nullopt;
    return job.work->report().message();
}

void EditorState::continue_imports(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kProgressEvery = std::chrono::milliseconds(500);  // within the status's 1.5 s
    while (!imports.empty()) {
        PendingImport& job = imports.front();
        if (std::optional<std::string> outcome = advance_import(job, deadline)) {
            status = std::move(*outcome);
            imports.pop_front();
            if (Clock::now() >= deadline) return;
            continue;
        }
        if (const auto now = Clock::now(); now - job.shown >= kProgressEvery) {
            job.shown = now;
            status = job.work ? fmt::format("Importing presets\u2026 {} of {}", job.work->finished(), job.work->total())
                              : std::string("Importing presets\u2026");
        }
        return;
    }
}

bool EditorState::import_dropped_files(const InputEvent& event) {
    if (const auto* items = event.as<InputEvent::ItemsDropped>()) {
        return preset_io && preset_io.borrow_mut()->accept_drop(items->items);
    }
    const auto* files_dropped = event.as<InputEvent::FilesDropped>();
    if (!files_dropped) return false;
    // Each file is an import of its own: read, checked and imported a slice per tick, the
    // first slice at once (all of a small file).
    bool taken = false;
    for (const std::string& path_text : files_dropped->paths) {
        const files::Path path = files::from_utf8(path_text);
        const files::Path file_name = path.filename();
        if (file_name.empty() || !is_preset_file_name(files::display(file_name))) continue;
        taken = true;
        auto reader = PresetFileReader::open(path);
        if (!reader) {
            status = couldnt_import(reader.error());
            continue;
        }
        queue_import(PendingImport{{}, {}, std::move(*reader), {}, {}, {}});
    }
    return taken;
}

void EditorState::random_preset() {
    uint64_t s = splitmix64(random_seed);
    random_seed = xorshift_step(s);
    uint32_t code = uint32_t(xorshift_step(s) & kCodeMask);
    if (seed_classifier) {
        // The same class twice running is redrawn once, half of the time.
        if (last_seed_class && *last_seed_class == seed_classifier(code)) {
            if (unit_fraction(xorshift_step(s)) < 0.5f) code = uint32_t(xorshift_step(s) & kCodeMask);
        }
        last_seed_class = seed_classifier(code);
    }
    apply_random(code);
}

void EditorState::apply_random(uint32_t code) {
    uint64_t g = splitmix64(code);
    const ParamTable table = model.params();
    RandomPreset random;
    if (randomiser) {
        const std::vector<float> current = model.values();
        std::vector<float> defaults;
        defaults.reserve(table.size());
        for (const ParamSpec& spec : table) defaults.push_back(spec.default_value);
        random = randomiser(g, current, defaults);
    } else {
        random.values = random_values(g, table);
        random.name = "Random";
    }

    Preset preset;
    preset.name = std::move(random.name);
    const size_t count = std::min(random.values.size(), table.size());
    for (size_t i = 0; i < count; ++i) preset.values.emplace_back(table[i].id, random.values[i]);
    preset.comment = random.label ? fmt::format("{}, seed {}", *random.label, seed_code(code))
                                  : fmt::format("Random, seed {}", seed_code(code));
    apply_preset(preset);
    preset_place = PresetPlace::nowhere();
    random_note = std::move(random.note);
}

Shared<Panel> EditorState::open_preset_browser() { return PresetBrowser::open(*this); }

namespace {

// What a save dialog is made of, kept so that a failed replace can open it again.
struct SaveSetup {
    SharedPresetStore store;
    Rect rect, confirm_rect;
    std::vector<std::string> folders;
    float area_w = 0, area_h = 0;
};

Shared<Panel> save_dialog(const SaveSetup& setup, std::string_view name, std::optional<std::string> folder,
                          std::optional<std::string> error);

SaveCallback save_submitted(SaveSetup setup) {
    return [setup = std::move(setup)](std::string_view typed, std::optional<std::string_view> in,
                                      EditorState& state) mutable -> Result<OverlayResponse> {
        const Result<std::string> name = check_preset_name(typed);
        if (!name) return Error{name.error()};
        std::optional<std::string> target;
        if (in) target = std::string(*in);
        // The question when the name is taken now, and when another instance takes it
        // between this look and the save: a new name is saved only where nothing is.
        const auto ask = [&] {
            ConfirmCallback replace = [setup, n = *name, target](EditorState& s) -> OverlayResponse {
                const Status saved = s.save_preset_as(n, folder_view(target));
                if (saved) {
                    s.status = fmt::format("Saved “{}”", n);
                    return {OverlayResponse::Close{}};
                }
                // The dialog again, with the name and why it was not saved.
                return {OverlayResponse::Replace{save_dialog(setup, n, target, saved.error())}};
            };
            auto question = Shared<ConfirmDialog>::make(setup.confirm_rect, fmt::format("Replace “{}”?", *name),
                                                        "Replace", std::move(replace));
            return OverlayResponse{OverlayResponse::Replace{std::move(question)}};
        };
        if (setup.store.exists(PresetRef(target, *name))) return ask();
        const Result<bool> saved = state.save_new_preset(*name, in);
        if (!saved) return Error{saved.error()};
        if (!*saved) return ask();
        state.status = fmt::format("Saved “{}”", *name);
        return OverlayResponse{OverlayResponse::Close{}};
    };
}

Shared<Panel> save_dialog(const SaveSetup& setup, std::string_view name, std::optional<std::string> folder,
                          std::optional<std::string> error) {
    auto dialog = Shared<SaveDialog>::make(setup.rect, name, std::move(folder), setup.folders, setup.area_w,
                                           setup.area_h, save_submitted(setup));
    if (error) {
        auto d = dialog.borrow_mut();
        d->error = std::move(error);
        // The name is already known: the prompt opens again only when the name is clicked.
        d->started = true;
    }
    return dialog;
}

}  // namespace

Shared<Panel> EditorState::save_as_dialog(const Rect& anchor, std::optional<std::string> preferred_folder) {
    if (!presets) return {};
    SaveSetup setup{presets->store, {}, {}, {}, 0, 0};
    const std::string initial_name = preset_name.value_or("New Preset");

    setup.folders = setup.store.folder_names();

    std::optional<std::string> folder = preferred_folder;
    if (preset_place.kind == PresetPlace::User) {
        folder = preset_place.folder;
    } else if (random_note) {
        // A random preset's note names its kind: offer the folder of that name, made
        // when the preset is saved.
        const auto same = std::find_if(setup.folders.begin(), setup.folders.end(),
                                       [&](const std::string& f) { return lines::ascii_iequal(f, *random_note); });
        if (same != setup.folders.end()) {
            folder = *same;
        } else {
            setup.folders.push_back(*random_note);
            sort_names(setup.folders);
            folder = *random_note;
        }
    }

    setup.area_w = layout->width;
    setup.area_h = layout->height;
    setup.rect = paint::place_popup(anchor, 280, 130, setup.area_w, setup.area_h);
    setup.confirm_rect = paint::place_popup(anchor, 260, 74, setup.area_w, setup.area_h);
    return save_dialog(setup, initial_name, std::move(folder), std::nullopt);
}

Shared<LiveWidget> preset_box_widget(const TextEngine& text) { return Shared<PresetBox>::make(text); }
