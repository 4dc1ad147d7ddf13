// svgraster: draws an SVG drawing into a PNG of a given size with librsvg and cairo.
//
//   svgraster <in.svg> <out.png> <width> <height>
//
// The drawing's view box is scaled to fill the width and height (the aspect ratio is kept and
// the drawing centred when they differ). The PNG is straight-alpha RGBA, as the engine loads it.
// The file is written under a temporary name and renamed, so an interrupted build never leaves
// a half image that a later build would take as up to date.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "svgraster: %s\n", message.c_str());
    return 1;
}

bool ParseSize(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 1 || parsed > 8192) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: svgraster <in.svg> <out.png> <width> <height>\n");
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    int width = 0;
    int height = 0;
    if (!ParseSize(argv[3], width) || !ParseSize(argv[4], height))
        return Fail("width and height must be whole numbers from 1 to 8192");

    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(input.c_str(), &error);
    if (handle == nullptr) {
        const std::string what = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return Fail(input + ": " + what);
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!drawn) {
        const std::string what = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        cairo_surface_destroy(surface);
        return Fail(input + ": " + what);
    }

    const std::string temporary = output + ".tmp";
    const cairo_status_t status = cairo_surface_write_to_png(surface, temporary.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::remove(temporary.c_str());
        return Fail(output + ": " + cairo_status_to_string(status));
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Fail(output + ": cannot be written");
    }
    return 0;
}
