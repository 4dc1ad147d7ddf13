// JPEG-2000 files made by OpenJPEG's own encoder load as OpenJPEG's own decompressor shows them
// (opj_compress and opj_decompress from libopenjp2-tools, run at test time).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "core/image/ImageCodec.h"

namespace VR50::test {
namespace {

struct TPnm {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> samples;
};

// An 8-bit binary PGM or PPM as opj_decompress writes it (a comment line after the magic).
bool ReadPnm(const fs::path& path, TPnm& image) {
    const std::string bytes = ReadWholeFile(path);
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
    image.channels = bytes[1] == '5' ? 1 : 3;
    std::size_t at = 2;
    int fields[3] = {};
    for (int& field : fields) {
        while (at < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#') at = bytes.find('\n', at);
            if (at == std::string::npos) return false;
            ++at;
        }
        field = std::atoi(bytes.c_str() + at);
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) ++at;
    }
    ++at;  // the one blank before the samples
    image.width = fields[0];
    image.height = fields[1];
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height * image.channels;
    if (fields[2] != 255 || bytes.size() < at + count) return false;
    image.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
    return true;
}

bool RunTool(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Planar raw samples: each component's own size from its subsampling, a smooth pattern so
// that lossless coding keeps every value.
std::vector<uint8_t> RawPlanes(int width, int height,
                               const std::vector<std::pair<int, int>>& steps) {
    std::vector<uint8_t> raw;
    int c = 0;
    for (auto [dx, dy] : steps) {
        const int w = (width + dx - 1) / dx;
        const int h = (height + dy - 1) / dy;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                raw.push_back(static_cast<uint8_t>(x * 23 + y * 41 + c * 67 + 5));
        }
        ++c;
    }
    return raw;
}

class Jp2ReferenceTest : public TImageTest {};

TEST_F(Jp2ReferenceTest, MatchesOpenJpegsDecompressor) {
    ASSERT_TRUE(RunTool("command -v opj_compress opj_decompress"))
        << "opj_compress is missing (libopenjp2-tools)";
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::pair<int, int>> steps;
        bool isSigned;
        const char* extra;  // more encoder options
        bool fromPpm;       // the encoder reads a PPM (sRGB) rather than raw planes (sYCC)
        const char* extension;
    };
    // opj_compress marks three raw planes as sYCC and a PPM as sRGB.
    const Case cases[] = {
        {"ycc420", 16, 12, {{1, 1}, {2, 2}, {2, 2}}, false, "", false, "jp2"},
        {"ycc420odd", 15, 11, {{1, 1}, {2, 2}, {2, 2}}, false, "", false, "jp2"},
        {"ycc422", 16, 12, {{1, 1}, {2, 1}, {2, 1}}, false, "", false, "jp2"},
        {"ycc420stream", 16, 12, {{1, 1}, {2, 2}, {2, 2}}, false, "", false, "j2k"},
        {"ycc444", 16, 12, {{1, 1}, {1, 1}, {1, 1}}, false, "-mct 0", false, "jp2"},
        {"greyhalf", 16, 12, {{2, 2}}, false, "", false, "j2k"},
        {"greyhalfjp2", 16, 12, {{2, 2}}, false, "", false, "jp2"},
        {"signedgrey", 16, 12, {{1, 1}}, true, "", false, "j2k"},
        {"rgb", 16, 12, {{1, 1}, {1, 1}, {1, 1}}, false, "", true, "jp2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = UserFile(c.name).string();
        const fs::path coded = base + "." + c.extension;
        const fs::path reference = base + (c.steps.size() == 1 ? ".out.pgm" : ".out.ppm");
        const std::vector<uint8_t> planes = RawPlanes(c.width, c.height, c.steps);
        std::string input;
        if (c.fromPpm) {
            const std::string head =
                "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
            std::vector<uint8_t> ppm(head.begin(), head.end());
            const std::size_t count = planes.size() / 3;
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t k = 0; k < 3; ++k) ppm.push_back(planes[k * count + i]);
            }
            WriteBytes(base + ".ppm", ppm);
            input = "-i " + base + ".ppm";
        } else {
            WriteBytes(base + ".raw", planes);
            std::string format = std::to_string(c.width) + "," + std::to_string(c.height) + "," +
                                 std::to_string(c.steps.size()) + ",8," + (c.isSigned ? "s" : "u") +
                                 "@";
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                format += (i ? ":" : "") + std::to_string(c.steps[i].first) + "x" +
                          std::to_string(c.steps[i].second);
            }
            input = "-F " + format + " -i " + base + ".raw";
        }
        ASSERT_TRUE(
            RunTool("opj_compress -n 2 " + input + " " + c.extra + " -o " + coded.string()));
        ASSERT_TRUE(
            RunTool("opj_decompress -upsample -i " + coded.string() + " -o " + reference.string()));
        TPnm want;
        ASSERT_TRUE(ReadPnm(reference, want));

        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        ASSERT_TRUE(LoadJp2Image(("::" + coded.string()).c_str(), pixels, width, height, hasAlpha));
        ASSERT_EQ(width, want.width);
        ASSERT_EQ(height, want.height);
        EXPECT_FALSE(hasAlpha);
        int mismatches = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const TRgba got = PixelAt(pixels, width, x, y);
                const uint8_t* w =
                    want.samples.data() + (static_cast<std::size_t>(y) * width + x) * want.channels;
                const int r = w[0];
                const int g = want.channels == 3 ? w[1] : w[0];
                const int b = want.channels == 3 ? w[2] : w[0];
                const bool same = std::abs(got.r - r) <= 1 && std::abs(got.g - g) <= 1 &&
                                  std::abs(got.b - b) <= 1 && got.a == 255;
                if (!same && ++mismatches <= 4) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << got.r << " "
                                  << got.g << " " << got.b << " " << got.a << ", want " << r << " "
                                  << g << " " << b << " 255";
                }
            }
        }
        FreeJp2Image(pixels);
    }
}

// ------------------------------------------------------------------ sizes from the header

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void PutBig16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The main header of a code stream: SIZ, COD and QCD for one 8-bit component, then nothing.
std::vector<uint8_t> CodestreamHeader(uint32_t width, uint32_t height, uint32_t tileW,
                                      uint32_t tileH) {
    std::vector<uint8_t> out = {0xFF, 0x4F, 0xFF, 0x51};
    PutBig16(out, 41);
    PutBig16(out, 0);
    for (uint32_t v : {width, height, 0u, 0u, tileW, tileH, 0u, 0u}) PutBig32(out, v);
    PutBig16(out, 1);
    out.insert(out.end(), {7, 1, 1});
    // COD: no precincts, LRCP, 1 layer, no MCT, 5 levels, 64x64 blocks, 5-3 wavelet.
    out.insert(out.end(), {0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x04, 0x04,
                           0x00, 0x01});
    // QCD: no quantisation, guard bits 2, 16 sub-bands.
    out.insert(out.end(), {0xFF, 0x5C, 0x00, 0x13, 0x40});
    for (int i = 0; i < 16; ++i) out.push_back(0x48);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A baseline JPEG header (grey, one table set) claiming a size, with no scan data at all.
std::vector<uint8_t> JpegHeader(uint16_t width, uint16_t height) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    for (int i = 0; i < 64; ++i) out.push_back(1);
    out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08});
    PutBig16(out, height);
    PutBig16(out, width);
    out.insert(out.end(), {0x01, 0x01, 0x11, 0x00});
    // One DC and one AC table, each with a single one-bit code.
    for (uint8_t tableClass : {uint8_t(0x00), uint8_t(0x10)}) {
        out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 1});
        out.insert(out.end(), 15, 0);
        out.push_back(0);  // the one symbol
    }
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    return out;
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk(type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : chunk) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    PutBig32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    PutBig32(out, crc ^ 0xFFFFFFFFu);
}

// A PNG claiming a size, with a few bytes of image data and the end chunk.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});
    PutChunk(out, "IEND", {});
    return out;
}

// A 4096 x 4096 grey code stream of one tile (CodestreamHeader's) whose blocks are made small
// where `where` says: in the main header's COD ("cod"), by its precincts ("precincts"), by a COC
// after it ("coc") or by a tile-part header's COD ("tilepart"). The decoder keeps a record per
// block: in 4 x 4 blocks such a stream held 465 MB.
std::vector<uint8_t> SmallBlocks(const std::string& where) {
    std::vector<uint8_t> out = CodestreamHeader(4096, 4096, 4096, 4096);
    const std::size_t cod = 45;  // after SOC and SIZ
    const std::vector<uint8_t> smallCod = {0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00,
                                           0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01};
    if (where == "cod") {
        out[cod + 10] = out[cod + 11] = 0x00;
    } else if (where == "precincts") {
        out[cod + 3] += 6;  // Lcod
        out[cod + 4] = 0x01;
        // Precincts of 8 x 8 in each of the six resolutions: blocks of 4 x 4 within them.
        out.insert(out.begin() + long(cod + 14), 6, 0x33);
    } else if (where == "coc") {
        const std::vector<uint8_t> coc = {0xFF, 0x53, 0x00, 0x09, 0x00, 0x00,
                                          0x05, 0x00, 0x00, 0x00, 0x01};
        out.insert(out.begin() + long(cod + 14), coc.begin(), coc.end());
    } else if (where == "tilepart") {
        std::vector<uint8_t> part = {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
        part.insert(part.end(), smallCod.begin(), smallCod.end());
        part.insert(part.end(), {0xFF, 0x93, 0x00, 0x00});
        out.insert(out.end() - 2, part.begin(), part.end());
    }
    return out;
}

// Small files that claim huge images are refused from their header: no allocation of the
// claimed size, no minutes of decoding a file that holds nothing.
TEST_F(Jp2ReferenceTest, ForgedHugeImagesAreRefusedBeforeDecoding) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int codec;  // 0 PNG, 1 JPEG, 2 JPEG-2000
        const char* message;
    };
    const Case cases[] = {
        {"huge.j2k", CodestreamHeader(60000, 60000, 60000, 60000), 2, "image too large"},
        {"wide.j2k", CodestreamHeader(200000, 8, 200000, 8), 2, "image too large"},
        {"tiles.j2k", CodestreamHeader(4000, 4000, 16, 16), 2, "too many tiles"},
        // At the tile limit: 4096 tiles of 65 x 65, whose samples pass the image's own.
        {"tiled.j2k", CodestreamHeader(4096, 4096, 65, 65), 2, "image too costly to decode"},
        // 4096 tiles of 65,535 quality layers each: seconds of decoder bookkeeping for nothing.
        {"layers.j2k",
         [] {
             std::vector<uint8_t> bytes = CodestreamHeader(4000, 4000, 63, 63);
             bytes[51] = bytes[52] = 0xFF;  // COD's layer count
             return bytes;
         }(),
         2, "too many tiles, components and layers"},
        // Four tiles of 4095 x 4095 over a 4096 x 4096 image: the tiles hold four times its
        // samples.
        {"bigtiles.j2k", CodestreamHeader(4096, 4096, 4095, 4095), 2, "image too costly to decode"},
        {"cod.j2k", SmallBlocks("cod"), 2, "too many code blocks"},
        {"precincts.j2k", SmallBlocks("precincts"), 2, "too many code blocks"},
        {"coc.j2k", SmallBlocks("coc"), 2, "too many code blocks"},
        {"tilepart.j2k", SmallBlocks("tilepart"), 2, "too many code blocks"},
        {"tall.jpg", JpegHeader(16, 20000), 1, "image too large (16 x 20000)"},
        {"square.jpg", JpegHeader(9000, 9000), 1, "image too large (9000 x 9000)"},
        {"tall.png", PngHeader(16, 20000), 0, "image too large"},
        {"square.png", PngHeader(9000, 9000), 0, "image too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(UserFile(c.name), c.bytes);
        const std::string path = std::string("user:") + c.name;
        const std::string before = Log();
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        bool ok = true;
        if (c.codec == 0) ok = LoadPngImage(path.c_str(), pixels, width, height, hasAlpha);
        if (c.codec == 1) ok = LoadJpegImage(path.c_str(), pixels, width, height);
        if (c.codec == 2) ok = LoadJp2Image(path.c_str(), pixels, width, height, hasAlpha);
        EXPECT_FALSE(ok);
        EXPECT_EQ(pixels, nullptr);
        const std::string added = Log().substr(before.size());
        EXPECT_NE(added.find(c.message), std::string::npos) << added;
        EXPECT_NE(added.find(c.name), std::string::npos) << added;
    }
}

}  // namespace
}  // namespace VR50::test
