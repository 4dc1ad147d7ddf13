// svgraster: draws SVG drawings into PNGs of given sizes with librsvg and cairo.
//
//   svgraster <in.svg> <out.png> <width> <height> [<in.svg> <out.png> <width> <height> ...]
//
// The drawing's view box is scaled to fill the width and height (the aspect ratio is kept and
// the drawing centred when they differ). The PNG is straight-alpha RGBA, as the engine loads it.
// Each file is written under a temporary name and renamed, so an interrupted build never leaves
// a half image that a later build would take as up to date.
//
// The content build hands over many drawings at once: starting the program (librsvg and its
// fifty libraries) costs more than drawing a small picture. A drawing asked for again at the
// same size is copied from the first file instead of drawn again.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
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

// Renames the finished temporary file over the output.
int Publish(const std::string& temporary, const std::string& output) {
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Fail(output + ": cannot be written");
    }
    return 0;
}

int Draw(const std::string& input, const std::string& output, int width, int height) {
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
    return Publish(temporary, output);
}

int Copy(const std::string& from, const std::string& output) {
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return Fail(from + ": cannot be read");
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            return Fail(output + ": cannot be written");
        }
    }
    return Publish(temporary, output);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 1) % 4 != 0) {
        std::fprintf(stderr,
                     "usage: svgraster <in.svg> <out.png> <width> <height> "
                     "[<in.svg> <out.png> <width> <height> ...]\n");
        return 2;
    }
    std::map<std::string, std::string> drawn;  // "input|width|height" -> the file drawn
    for (int i = 1; i < argc; i += 4) {
        const std::string input = argv[i];
        const std::string output = argv[i + 1];
        int width = 0;
        int height = 0;
        if (!ParseSize(argv[i + 2], width) || !ParseSize(argv[i + 3], height))
            return Fail(output + ": width and height must be whole numbers from 1 to 8192");
        const std::string key = input + "|" + argv[i + 2] + "|" + argv[i + 3];
        const auto earlier = drawn.find(key);
        const int failed = earlier != drawn.end() ? Copy(earlier->second, output)
                                                  : Draw(input, output, width, height);
        if (failed != 0) return failed;
        drawn.emplace(key, output);
    }
    return 0;
}
