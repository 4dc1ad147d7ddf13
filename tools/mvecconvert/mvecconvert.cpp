// mvecconvert: turns a TrueType (or any FreeType-readable) font into a ".mvec" vector font.
//
//   mvecconvert <font.ttf> <out.mvec> [--ranges 20-7e,a0-17f] [--em 100]
//               [--cpp <out.cpp>] [--dump <out.txt>]
//
// Outlines become quadratic curves and lines in 1/128 font units, y downward. The font is
// rescaled so that its em is --em units (fewer when a glyph would not fit the int16 range).
// --cpp also writes the file as a C++ byte array (the engine's built-in font); --dump writes
// the converted glyphs as text, one command per line, for round-trip checks.
//
// Deliberately free of engine code: the build runs it before the engine library exists.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TCommand {
    uint8_t op;  // 2 fill, 4 move, 5 line, 6 quadratic, 8 end
    int v[4];
};

struct TGlyph {
    uint32_t code = 0;
    int left = 0, right = 0, top = 0, bottom = 0, advance = 0;  // stored units (x128)
    std::vector<TCommand> commands;
};

struct TDecomposer {
    double scale;  // font units of the source -> stored units
    std::vector<TCommand> contours;
    double lastX = 0, lastY = 0;
    bool clipped = false;

    int Q(double v) {
        const double r = std::round(v * scale);
        if (r > 32767 || r < -32768) clipped = true;
        return int(std::clamp(r, -32768.0, 32767.0));
    }
    void Add(uint8_t op, double a, double b, double c = 0, double d = 0) {
        // y is flipped: the format grows downward
        TCommand cmd{op, {Q(a), Q(-b), Q(c), Q(-d)}};
        contours.push_back(cmd);
    }
};

int MoveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecomposer*>(user);
    d->Add(4, to->x, to->y);
    d->lastX = to->x;
    d->lastY = to->y;
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecomposer*>(user);
    d->Add(5, to->x, to->y);
    d->lastX = to->x;
    d->lastY = to->y;
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecomposer*>(user);
    TCommand cmd{6,
                 {d->Q(control->x), d->Q(-double(control->y)), d->Q(to->x), d->Q(-double(to->y))}};
    d->contours.push_back(cmd);
    d->lastX = to->x;
    d->lastY = to->y;
    return 0;
}

// Cubic outlines (CFF fonts) become four quadratics, each matching its quarter of the cubic
// at both ends and at the middle tangent estimate.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecomposer*>(user);
    const double p0x = d->lastX, p0y = d->lastY;
    auto at = [&](double t, double& x, double& y) {
        const double u = 1 - t;
        x = u * u * u * p0x + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x;
        y = u * u * u * p0y + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y;
    };
    double sx = p0x, sy = p0y;
    for (int i = 1; i <= 4; ++i) {
        double ex, ey, mx, my;
        at(i / 4.0, ex, ey);
        at((i - 0.5) / 4.0, mx, my);
        // control point of the quadratic through start, mid and end at t = 1/2
        const double cx = 2 * mx - 0.5 * (sx + ex);
        const double cy = 2 * my - 0.5 * (sy + ey);
        TCommand cmd{6, {d->Q(cx), d->Q(-cy), d->Q(ex), d->Q(-ey)}};
        d->contours.push_back(cmd);
        sx = ex;
        sy = ey;
    }
    d->lastX = to->x;
    d->lastY = to->y;
    return 0;
}

bool ParseRanges(const std::string& text, std::vector<std::pair<uint32_t, uint32_t>>& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(pos, comma - pos);
        const size_t dash = item.find('-');
        const std::string first = item.substr(0, dash);
        const std::string second = dash == std::string::npos ? first : item.substr(dash + 1);
        auto hex = [](const std::string& t) {
            return !t.empty() && t.size() <= 6 &&
                   t.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        };
        if (!hex(first) || !hex(second)) return false;
        const unsigned long a = std::strtoul(first.c_str(), nullptr, 16);
        const unsigned long b = std::strtoul(second.c_str(), nullptr, 16);
        if (b < a || b > 0x10FFFF) return false;
        out.emplace_back(uint32_t(a), uint32_t(b));
        pos = comma + 1;
    }
    return !out.empty();
}

void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Serialise(const std::vector<TGlyph>& glyphs) {
    std::vector<uint8_t> out = {'M', 'V', 'C', '4'};
    Put16(out, int(glyphs.size()));
    out.resize(12, 0);
    std::vector<uint8_t> streams;
    const size_t streamBase = 12 + glyphs.size() * 18;
    for (const TGlyph& g : glyphs) {
        Put32(out, g.code);
        Put16(out, g.left);
        Put16(out, g.right);
        Put16(out, g.top);
        Put16(out, g.bottom);
        Put16(out, g.advance);
        Put32(out, uint32_t(streamBase + streams.size()));
        for (const TCommand& c : g.commands) {
            streams.push_back(c.op);
            if (c.op == 2) streams.push_back(uint8_t(c.v[0]));
            const int words = c.op == 4 || c.op == 5 ? 2 : c.op == 6 ? 4 : 0;
            for (int i = 0; i < words; ++i) Put16(streams, c.v[i]);
        }
    }
    out.insert(out.end(), streams.begin(), streams.end());
    return out;
}

bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    return bool(f);
}

std::string AsCpp(const std::vector<uint8_t>& bytes, const std::string& source) {
    std::string s = "// Generated by mvecconvert from " + source + "; do not edit.\n";
    s += "#include <cstddef>\n\nnamespace VR50 {\n";
    s += "extern const unsigned char kBuiltinFontBytes[];\nextern const size_t "
         "kBuiltinFontByteCount;\n";
    s += "alignas(4) const unsigned char kBuiltinFontBytes[] = {\n";
    char buf[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%u,", unsigned(bytes[i]));
        s += buf;
        if (i % 24 == 23) s += '\n';
    }
    s += "};\nconst size_t kBuiltinFontByteCount = sizeof(kBuiltinFontBytes);\n}  // namespace "
         "VR50\n";
    return s;
}

std::string AsDump(const std::vector<TGlyph>& glyphs) {
    std::string s;
    char buf[128];
    for (const TGlyph& g : glyphs) {
        std::snprintf(buf, sizeof buf, "G %u %d %d %d %d %d\n", g.code, g.left, g.right, g.top,
                      g.bottom, g.advance);
        s += buf;
        for (const TCommand& c : g.commands) {
            switch (c.op) {
                case 2:
                    std::snprintf(buf, sizeof buf, "F %d\n", c.v[0]);
                    break;
                case 4:
                    std::snprintf(buf, sizeof buf, "M %d %d\n", c.v[0], c.v[1]);
                    break;
                case 5:
                    std::snprintf(buf, sizeof buf, "L %d %d\n", c.v[0], c.v[1]);
                    break;
                case 6:
                    std::snprintf(buf, sizeof buf, "Q %d %d %d %d\n", c.v[0], c.v[1], c.v[2],
                                  c.v[3]);
                    break;
                default:
                    std::snprintf(buf, sizeof buf, "E\n");
                    break;
            }
            s += buf;
        }
    }
    return s;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: mvecconvert <font.ttf> <out.mvec> [--ranges 20-7e,a0-ff] [--em 100] "
                 "[--cpp out.cpp] [--dump out.txt]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string input = argv[1];
    const std::string output = argv[2];
    std::string rangeText = "20-7e";
    std::string cppPath, dumpPath;
    double em = 100.0;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--ranges") {
            rangeText = argv[i + 1];
        } else if (opt == "--em") {
            em = std::atof(argv[i + 1]);
        } else if (opt == "--cpp") {
            cppPath = argv[i + 1];
        } else if (opt == "--dump") {
            dumpPath = argv[i + 1];
        } else {
            return Usage();
        }
    }
    if ((argc - 3) % 2 != 0) return Usage();
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (!ParseRanges(rangeText, ranges) || !(em > 0.0 && em <= 250.0)) {
        std::fprintf(stderr, "mvecconvert: bad --ranges or --em\n");
        return 2;
    }

    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0) return 1;
    if (FT_New_Face(lib, input.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "mvecconvert: cannot open font %s\n", input.c_str());
        return 1;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    std::map<uint32_t, FT_UInt> wanted;
    for (auto [a, b] : ranges) {
        for (uint32_t cp = a; cp <= b; ++cp) {
            const FT_UInt index = FT_Get_Char_Index(face, cp);
            if (index != 0) wanted[cp] = index;
        }
    }
    if (wanted.empty() || wanted.size() > 65535) {
        std::fprintf(stderr, "mvecconvert: %zu glyphs in the ranges\n", wanted.size());
        return 1;
    }

    const int loadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
    // The stored int16 holds 128 x the value, so every coordinate must stay within 255 units.
    double largest = 1.0;
    for (auto [cp, index] : wanted) {
        if (FT_Load_Glyph(face, index, loadFlags) != 0) continue;
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        largest = std::max({largest, double(std::abs(box.xMin)), double(std::abs(box.xMax)),
                            double(std::abs(box.yMin)), double(std::abs(box.yMax)),
                            double(face->glyph->metrics.horiAdvance)});
    }
    double unitScale = em / face->units_per_EM;
    unitScale = std::min(unitScale, 250.0 / largest);

    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;

    std::vector<TGlyph> glyphs;
    bool clipped = false;
    for (auto [cp, index] : wanted) {
        if (FT_Load_Glyph(face, index, loadFlags) != 0) {
            std::fprintf(stderr, "mvecconvert: glyph U+%04X failed to load, skipped\n", cp);
            continue;
        }
        TDecomposer d{unitScale * 128.0, {}, 0, 0, false};
        TGlyph g;
        g.code = cp;
        g.advance = d.Q(double(face->glyph->metrics.horiAdvance));
        FT_Outline& outline = face->glyph->outline;
        if (outline.n_contours > 0 && FT_Outline_Decompose(&outline, &funcs, &d) == 0 &&
            !d.contours.empty()) {
            FT_BBox box;
            FT_Outline_Get_BBox(&outline, &box);
            g.left = d.Q(box.xMin);
            g.right = d.Q(box.xMax);
            g.top = d.Q(-double(box.yMax));
            g.bottom = d.Q(-double(box.yMin));
            g.commands.push_back(d.contours.front());  // the first move comes before the fill
            g.commands.push_back(TCommand{2, {1, 0, 0, 0}});
            g.commands.insert(g.commands.end(), d.contours.begin(), d.contours.end());
        }
        g.commands.push_back(TCommand{8, {0, 0, 0, 0}});
        clipped = clipped || d.clipped;
        glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (clipped) std::fprintf(stderr, "mvecconvert: warning: some coordinates were clipped\n");

    const std::vector<uint8_t> bytes = Serialise(glyphs);
    bool ok = WriteFile(output, std::string(bytes.begin(), bytes.end()));
    if (ok && !cppPath.empty()) ok = WriteFile(cppPath, AsCpp(bytes, input));
    if (ok && !dumpPath.empty()) ok = WriteFile(dumpPath, AsDump(glyphs));
    if (!ok) {
        std::fprintf(stderr, "mvecconvert: cannot write the output\n");
        return 1;
    }
    std::printf("mvecconvert: %zu glyphs, %zu bytes, %.4f units per source unit\n", glyphs.size(),
                bytes.size(), unitScale);
    return 0;
}
