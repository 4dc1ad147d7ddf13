#include <gtest/gtest.h>

#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "core/image/ImageCodec.h"

namespace VR50::test {
namespace {

using Expect = std::function<TRgba(int x, int y)>;

// Compares every pixel; tolerance is per channel and applies to red, green and blue only.
void ExpectPixels(const uint8_t* pixels, int width, int height, const Expect& expect,
                  int tolerance = 0, int alphaTolerance = 0) {
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const TRgba got = PixelAt(pixels, width, x, y);
            const TRgba want = expect(x, y);
            const bool same =
                std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= alphaTolerance;
            if (!same && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << got.r << " " << got.g
                              << " " << got.b << " " << got.a << ", want " << want.r << " "
                              << want.g << " " << want.b << " " << want.a;
            }
        }
    }
}

TRgba Rgb(int x, int y) {
    return {Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2), 255};
}
TRgba Rgba(int x, int y) {
    return {Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2), Pattern(x, y, 3)};
}
TRgba Grey(int x, int y) {
    const int g = Pattern(x, y, 0);
    return {g, g, g, 255};
}
TRgba GreyAlpha(int x, int y) {
    const int g = Pattern(x, y, 0);
    return {g, g, g, Pattern(x, y, 3)};
}

// ------------------------------------------------------------------ PNG

class PngTest : public TImageTest {};

TEST_F(PngTest, EveryColourTypeLoadsAsBlueGreenRedAlpha) {
    struct Case {
        const char* file;
        int width, height;
        bool hasAlpha;
        Expect expect;
        int tolerance;
    };
    const Case cases[] = {
        {"rgb.png", 5, 4, false, Rgb, 0},
        {"rgba.png", 5, 4, true, Rgba, 0},
        {"grey.png", 5, 4, false, Grey, 0},
        {"greyalpha.png", 5, 4, true, GreyAlpha, 0},
        {"interlaced.png", 8, 8, true, Rgba, 0},
        {"rgb16.png", 5, 4, false, Rgb, 0},  // the high byte of each sample is kept
        {"grey1.png", 8, 2, false,
         [](int x, int y) {
             const int v = (x + y) % 2 ? 255 : 0;
             return TRgba{v, v, v, 255};
         },
         0},
        // A palette with a transparency chunk reports alpha.
        {"palette.png", 4, 3, true,
         [](int x, int y) {
             const TRgba entries[] = {
                 {200, 10, 20, 0}, {30, 220, 40, 128}, {50, 60, 230, 255}, {250, 240, 5, 255}};
             return entries[(x + y * 2) % 4];
         },
         0},
        // A grey key colour becomes transparent pixels, but the image reports no alpha.
        {"greykey.png", 5, 4, false,
         [](int x, int y) {
             TRgba p = Grey(x, y);
             if (p.r == Pattern(0, 0, 0)) p.a = 0;
             return p;
         },
         0},
        // A linear file is corrected to a screen gamma of 2.2.
        {"gamma.png", 5, 4, false,
         [](int x, int y) {
             auto correct = [](int v) {
                 return static_cast<int>(std::lround(std::pow(v / 255.0, 1.0 / 2.2) * 255.0));
             };
             const TRgba p = Rgb(x, y);
             return TRgba{correct(p.r), correct(p.g), correct(p.b), 255};
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        ASSERT_TRUE(LoadPngImage(Fixture(c.file).c_str(), pixels, width, height, hasAlpha));
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(hasAlpha, c.hasAlpha);
        ExpectPixels(pixels, width, height, c.expect, c.tolerance);
        FreePngImage(pixels);
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(PngTest, DamagedOrForeignFilesFailWithALogLine) {
    const char* const files[] = {"notpng.png", "truncated.png", "badcrc.png", "missing.png",
                                 "rgb.jpg"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string before = Log();
        uint8_t* pixels = nullptr;
        int width = -1;
        int height = -1;
        bool hasAlpha = false;
        EXPECT_FALSE(LoadPngImage(Fixture(file).c_str(), pixels, width, height, hasAlpha));
        EXPECT_EQ(pixels, nullptr);
        EXPECT_FALSE(hasAlpha);
        const std::string added = Log().substr(before.size());
        EXPECT_NE(added.find("ERROR: LoadPngImage: "), std::string::npos) << added;
        EXPECT_NE(added.find(file), std::string::npos) << added;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    }
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    EXPECT_FALSE(LoadPngImage(nullptr, pixels, width, height, hasAlpha));
}

TEST_F(PngTest, ABufferPassedInIsReleased) {
    // Leak checking in the sanitizer build catches a buffer that is dropped instead.
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(64));
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    ASSERT_TRUE(LoadPngImage(Fixture("rgb.png").c_str(), pixels, width, height, hasAlpha));
    FreePngImage(pixels);

    pixels = static_cast<uint8_t*>(std::malloc(64));
    EXPECT_FALSE(LoadPngImage(Fixture("notpng.png").c_str(), pixels, width, height, hasAlpha));
    EXPECT_EQ(pixels, nullptr);
}

// Pixels with a row stride wider than the row, as a locked texture gives them.
struct TStridedImage {
    int width, height, stride;
    std::vector<uint8_t> bytes;

    TStridedImage(int w, int h, int padding) : width(w), height(h), stride(w * 4 + padding) {
        bytes.assign(static_cast<std::size_t>(stride) * h, 0xEE);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &bytes[static_cast<std::size_t>(y) * stride + x * 4];
                p[0] = Pattern(x, y, 2);
                p[1] = Pattern(x, y, 1);
                p[2] = Pattern(x, y, 0);
                p[3] = Pattern(x, y, 3);
            }
        }
    }
};

TEST_F(PngTest, SavedImageLoadsBackIdentically) {
    const TStridedImage image(7, 5, 12);
    ASSERT_TRUE(SavePngImage("user:shots/saved.png", 0.5f, image.width, image.height, image.stride,
                             image.bytes.data()));
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    ASSERT_TRUE(LoadPngImage("user:shots/saved.png", pixels, width, height, hasAlpha));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_TRUE(hasAlpha);
    ExpectPixels(pixels, width, height, Rgba);
    FreePngImage(pixels);
    EXPECT_EQ(Log(), "");
}

// Files decoded ahead are taken by the next load of the same file, whatever the spelling, once;
// a damaged one is decoded again by its load, which logs it once; what no load took is freed. A
// load that comes before the thread has begun its file decodes it itself.
TEST_F(PngTest, PrefetchedFilesAreTakenOnceByTheirLoad) {
    const TStridedImage first(7, 5, 0);
    ASSERT_TRUE(SavePngImage("user:ahead.png", 1.0f, first.width, first.height, first.stride,
                             first.bytes.data()));
    ASSERT_TRUE(SavePngImage("user:after.png", 1.0f, first.width, first.height, first.stride,
                             first.bytes.data()));
    ASSERT_TRUE(SavePngImage("user:untaken.png", 1.0f, first.width, first.height, first.stride,
                             first.bytes.data()));
    fs::copy_file(fs::path(Fixture("truncated.png").substr(2)), UserFile("damaged.png"));
    PrefetchPngImages({"user:ahead.png", "user:missing.png", "user:damaged.png", "user:after.png",
                       "user:untaken.png"});
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    // The four files found (the missing one is not listed), the damaged one among them: waited
    // for as a load of a later file could otherwise come before the thread reaches it.
    for (int polls = 0; CountPrefetchedPngImages() < 4 && polls < 20000; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(CountPrefetchedPngImages(), 4);
    ASSERT_TRUE(LoadPngImage("user:after.png", pixels, width, height, hasAlpha));
    EXPECT_EQ(width, 7);
    FreePngImage(pixels);
    pixels = nullptr;

    // Written again after its decode: its first load still takes what was decoded ahead...
    const TStridedImage second(3, 2, 0);
    ASSERT_TRUE(SavePngImage("user:ahead.png", 1.0f, second.width, second.height, second.stride,
                             second.bytes.data()));
    ASSERT_TRUE(LoadPngImage("USER:Ahead.png", pixels, width, height, hasAlpha));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_TRUE(hasAlpha);
    ExpectPixels(pixels, width, height, Rgba);
    // ...and the next load reads the file.
    ASSERT_TRUE(LoadPngImage("user:ahead.png", pixels, width, height, hasAlpha));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    FreePngImage(pixels);
    pixels = nullptr;

    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(LoadPngImage("user:damaged.png", pixels, width, height, hasAlpha));
    const std::string log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("damaged.png"), std::string::npos) << log;
    // The sanitizer build's leak check catches an untaken file that is not freed.
    DropPrefetchedPngImages();
    EXPECT_EQ(CountPrefetchedPngImages(), 0);
}

// A load that comes before the prefetch's thread has begun the file decodes it on its own
// thread and does not wait for the files before it: the thread is held by a file that takes
// long, and a later file is loaded meanwhile. Its entry leaves, so the thread does not decode it
// again, and the files the thread did decode are taken as before.
TEST_F(PngTest, ALoadBeforeThePrefetchReachesItsFileDecodesItItself) {
    const TStridedImage big(2048, 2048, 0);
    ASSERT_TRUE(
        SavePngImage("user:big.png", 1.0f, big.width, big.height, big.stride, big.bytes.data()));
    const TStridedImage small(7, 5, 0);
    ASSERT_TRUE(SavePngImage("user:small.png", 1.0f, small.width, small.height, small.stride,
                             small.bytes.data()));
    PrefetchPngImages({"user:big.png", "user:small.png"});
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    ASSERT_TRUE(LoadPngImage("user:small.png", pixels, width, height, hasAlpha));
    // Back before the big file's decode is done (a wait would have come back after it).
    EXPECT_EQ(CountPrefetchedPngImages(), 0);
    EXPECT_EQ(width, 7);
    ExpectPixels(pixels, width, height, Rgba);
    FreePngImage(pixels);
    pixels = nullptr;
    // The thread, done with the big file, finds nothing more to decode.
    for (int polls = 0; CountPrefetchedPngImages() < 1 && polls < 20000; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(CountPrefetchedPngImages(), 1);
    ASSERT_TRUE(LoadPngImage("user:big.png", pixels, width, height, hasAlpha));
    EXPECT_EQ(width, 2048);
    FreePngImage(pixels);
    EXPECT_EQ(CountPrefetchedPngImages(), 0);
    DropPrefetchedPngImages();
    EXPECT_EQ(Log(), "");
}

long ResidentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    }
    std::fclose(status);
    return kb;
}

// A large image's pixels are memory of their own: released, they leave the process at once (no
// heap trimming), whether freed or handed back to a loader; small ones come from the heap.
TEST_F(PngTest, LargeImagesGiveTheirMemoryBackWhenReleased) {
    const struct { int width, height; } kSizes[] = {{300, 200}, {600, 500}, {1100, 1000}};
    for (const auto& size : kSizes) {
        SCOPED_TRACE(size.width);
        const TStridedImage image(size.width, size.height, 0);
        ASSERT_TRUE(SavePngImage("user:shots/large.png", 1.0f, image.width, image.height,
                                 image.stride, image.bytes.data()));
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        ASSERT_TRUE(LoadPngImage("user:shots/large.png", pixels, width, height, hasAlpha));
        // Handed back to the loader, the first buffer is released the way it was made.
        ASSERT_TRUE(LoadPngImage("user:shots/large.png", pixels, width, height, hasAlpha));
        ASSERT_EQ(width, size.width);
        ExpectPixels(pixels, width, height, Rgba);
        const long before = ResidentKb();
        FreePngImage(pixels);
        const long bytes = long(size.width) * size.height * 4;
        if (bytes >= (4 << 20)) {
            EXPECT_LE(ResidentKb(), before - bytes / 1024 + 512);
        }
    }
    EXPECT_EQ(Log(), "");
}

// ------------------------------------------------------------------ savers, shared failures

using TSaver = bool (*)(const char*, float, int, int, int, const void*);

TEST_F(PngTest, SaversRefuseUnusableImagesWithoutTouchingTheFile) {
    const TStridedImage image(4, 4, 0);
    struct Case {
        const char* what;
        int width, height, stride;
        const void* pixels;
    };
    const Case cases[] = {
        {"no width", 0, 4, 16, image.bytes.data()},
        {"negative height", 4, -1, 16, image.bytes.data()},
        {"stride shorter than a row", 4, 4, 12, image.bytes.data()},
        {"no pixels", 4, 4, 16, nullptr},
    };
    const struct {
        const char* name;
        TSaver save;
    } savers[] = {{"SavePngImage", SavePngImage}, {"SaveJpegImage", SaveJpegImage}};
    for (const auto& saver : savers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(saver.name) + ": " + c.what);
            const std::string before = Log();
            EXPECT_FALSE(saver.save("user:bad.img", 0.9f, c.width, c.height, c.stride, c.pixels));
            EXPECT_NE(Log().find(std::string("ERROR: ") + saver.name, before.size()),
                      std::string::npos);
        }
        SCOPED_TRACE(saver.name);
        EXPECT_FALSE(saver.save(nullptr, 0.9f, 4, 4, 16, image.bytes.data()));
        // "desktop:" has no folder in these tests, so nothing can be opened there: the file layer
        // tells it, once.
        const std::string before = Log();
        EXPECT_FALSE(saver.save("desktop:x.img", 0.9f, 4, 4, 16, image.bytes.data()));
        const std::string line = "Failed to write desktop:x.img";
        const std::size_t told = Log().find(line, before.size());
        ASSERT_NE(told, std::string::npos);
        EXPECT_EQ(Log().find("desktop:x.img", told + line.size()), std::string::npos)
            << "told twice";
    }
    EXPECT_FALSE(fs::exists(UserFile("bad.img")));
}

// ------------------------------------------------------------------ JPEG

class JpegTest : public TImageTest {};

const TRgba kQuarters[4] = {
    {200, 30, 40, 255}, {20, 180, 60, 255}, {50, 70, 220, 255}, {240, 240, 20, 255}};

TRgba Quarter(int x, int y) {
    return kQuarters[(y / 8) * 2 + x / 8];
}

TEST_F(JpegTest, ColourAndGreyFilesLoadOpaque) {
    struct Case {
        const char* file;
        int width, height;
        Expect expect;
    };
    const Case cases[] = {
        {"rgb.jpg", 16, 16, Quarter},
        {"grey.jpg", 16, 8,
         [](int x, int) {
             const int v = x < 8 ? 40 : 210;
             return TRgba{v, v, v, 255};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(LoadJpegImage(Fixture(c.file).c_str(), pixels, width, height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        ExpectPixels(pixels, width, height, c.expect, 4);
        FreeJpegImage(pixels);
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(JpegTest, FileCutShortLoadsWithAWarning) {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(LoadJpegImage(Fixture("truncated.jpg").c_str(), pixels, width, height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // The first block was in the file.
    for (int x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        const TRgba got = PixelAt(pixels, width, x, 0);
        EXPECT_NEAR(got.r, kQuarters[0].r, 4);
        EXPECT_NEAR(got.g, kQuarters[0].g, 4);
        EXPECT_NEAR(got.b, kQuarters[0].b, 4);
        EXPECT_EQ(got.a, 255);
    }
    FreeJpegImage(pixels);
    EXPECT_NE(Log().find(": Premature end of JPEG file\n"), std::string::npos) << Log();
}

TEST_F(JpegTest, EmptyOrForeignFilesFailWithTheLibraryMessage) {
    struct Case {
        const char* file;
        const char* logged;
    };
    const Case cases[] = {
        {"empty.jpg", ": Empty input file\n"},
        {"corrupt.jpg", ": Not a JPEG file: starts with 0x6e 0x6f\n"},
        {"rgb.png", ": Not a JPEG file: starts with 0x89 0x50\n"},
        {"missing.jpg", "ERROR: LoadJpegImage: cannot open "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = Log();
        uint8_t* pixels = static_cast<uint8_t*>(std::malloc(16));  // taken over and released
        int width = 0;
        int height = 0;
        EXPECT_FALSE(LoadJpegImage(Fixture(c.file).c_str(), pixels, width, height));
        EXPECT_EQ(pixels, nullptr);
        const std::string added = Log().substr(before.size());
        EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    }
}

// The luminance quantisation table of a JPEG file.
std::vector<int> LuminanceTable(const std::string& bytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::vector<int> table;
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && cinfo.quant_tbl_ptrs[0] != nullptr) {
        table.assign(cinfo.quant_tbl_ptrs[0]->quantval, cinfo.quant_tbl_ptrs[0]->quantval + 64);
    }
    jpeg_destroy_decompress(&cinfo);
    return table;
}

// The luminance table libjpeg makes for a quality setting.
std::vector<int> TableForQuality(int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    std::vector<int> table(cinfo.quant_tbl_ptrs[0]->quantval,
                           cinfo.quant_tbl_ptrs[0]->quantval + 64);
    jpeg_destroy_compress(&cinfo);
    return table;
}

TEST_F(JpegTest, SavedImageLoadsBackCloseAtTheRequestedQuality) {
    TStridedImage image(16, 16, 8);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const TRgba q = Quarter(x, y);
            uint8_t* p = &image.bytes[static_cast<std::size_t>(y) * image.stride + x * 4];
            p[0] = static_cast<uint8_t>(q.b);
            p[1] = static_cast<uint8_t>(q.g);
            p[2] = static_cast<uint8_t>(q.r);
            p[3] = 7;  // ignored: JPEG stores no alpha
        }
    }
    ASSERT_TRUE(SaveJpegImage("user:saved.jpg", 0.85f, 16, 16, image.stride, image.bytes.data()));
    const std::string bytes = ReadWholeFile(UserFile("saved.jpg"));
    EXPECT_EQ(LuminanceTable(bytes), TableForQuality(85));
    EXPECT_NE(TableForQuality(85), TableForQuality(84));
    EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);  // baseline frame

    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(LoadJpegImage("user:saved.jpg", pixels, width, height));
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 16);
    // Chroma is subsampled by default and rings at the edges between the quarters.
    for (int y : {3, 4, 11, 12}) {
        for (int x : {3, 4, 11, 12}) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const TRgba got = PixelAt(pixels, width, x, y);
            const TRgba want = Quarter(x, y);
            EXPECT_NEAR(got.r, want.r, 24);
            EXPECT_NEAR(got.g, want.g, 24);
            EXPECT_NEAR(got.b, want.b, 24);
            EXPECT_EQ(got.a, 255);
        }
    }
    FreeJpegImage(pixels);
    EXPECT_EQ(Log(), "");
}

TEST_F(JpegTest, LibraryErrorFailsTheSaveAndKeepsTheOldFile) {
    const TStridedImage small(4, 4, 0);
    ASSERT_TRUE(SaveJpegImage("user:keep.jpg", 0.9f, 4, 4, small.stride, small.bytes.data()));
    const std::string original = ReadWholeFile(UserFile("keep.jpg"));

    // Wider than the format allows: the library reports it while starting to compress.
    const int width = 70000;
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 4, 0x80);
    EXPECT_FALSE(SaveJpegImage("user:keep.jpg", 0.9f, width, 1, width * 4, row.data()));
    EXPECT_NE(Log().find(": Maximum supported image dimension is 65500 pixels\n"),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find("ERROR: SaveJpegImage: user:keep.jpg: "), std::string::npos);
    EXPECT_EQ(ReadWholeFile(UserFile("keep.jpg")), original);
}

// Qualities outside 0 to 1 save at the nearest end: a large factor must not overflow the
// integer quality into the lowest one.
TEST_F(JpegTest, QualityOutsideTheRangeSavesAtItsNearestEnd) {
    const struct {
        float quality;
        int library;
    } cases[] = {{1.5f, 100}, {1e10f, 100}, {-0.5f, 0}, {-1e10f, 0}, {std::nanf(""), 0}};
    const TStridedImage image(8, 8, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        ASSERT_TRUE(SaveJpegImage("user:q.jpg", c.quality, 8, 8, image.stride, image.bytes.data()));
        EXPECT_EQ(LuminanceTable(ReadWholeFile(UserFile("q.jpg"))), TableForQuality(c.library));
    }
}

// ------------------------------------------------------------------ forged headers

// A small file whose header claims an image past the side or pixel bound is refused from its
// header, with one line naming the file, before any pixel memory is taken.
class ForgedHeaderTest : public TImageTest {
protected:
    // rgb.png with its IHDR size replaced (and the chunk's CRC made right again).
    std::string PngClaiming(uint32_t width, uint32_t height) const {
        std::string bytes = ReadWholeFile(Fixture("rgb.png").substr(2));
        PutBigEndian(bytes, 16, width, 4);
        PutBigEndian(bytes, 20, height, 4);
        const auto* chunk = reinterpret_cast<const Bytef*>(bytes.data() + 12);
        PutBigEndian(bytes, 29, static_cast<uint32_t>(crc32(0, chunk, 17)), 4);
        return bytes;
    }
    // rgb.jpg with its baseline frame header's size replaced.
    std::string JpegClaiming(uint32_t width, uint32_t height) const {
        std::string bytes = ReadWholeFile(Fixture("rgb.jpg").substr(2));
        const std::size_t frame = bytes.find("\xFF\xC0");
        EXPECT_NE(frame, std::string::npos);
        PutBigEndian(bytes, frame + 5, height, 2);
        PutBigEndian(bytes, frame + 7, width, 2);
        return bytes;
    }
    static void PutBigEndian(std::string& bytes, std::size_t at, uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bytes[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
        }
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(UserFile(name), std::ios::binary) << bytes;
    }
};

TEST_F(ForgedHeaderTest, ImagesPastTheBoundsAreRefusedFromTheirHeader) {
    const struct {
        uint32_t width, height;
    } sizes[] = {{kMaxImageSide + 1, 1}, {1, kMaxImageSide + 1}, {8200, 8200}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        Write("huge.png", PngClaiming(size.width, size.height));
        Write("huge.jpg", JpegClaiming(size.width, size.height));
        const std::string before = Log();
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        EXPECT_FALSE(LoadPngImage("user:huge.png", pixels, width, height, hasAlpha));
        EXPECT_EQ(pixels, nullptr);
        EXPECT_FALSE(LoadJpegImage("user:huge.jpg", pixels, width, height));
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(width, 0);
        const std::string added = Log().substr(before.size());
        for (const char* line :
             {"ERROR: LoadPngImage: user:huge.png", "ERROR: LoadJpegImage: user:huge.jpg"}) {
            const std::size_t at = added.find(line);
            ASSERT_NE(at, std::string::npos) << added;
            EXPECT_NE(added.substr(at, added.find('\n', at) - at).find("image too large"),
                      std::string::npos)
                << added;
        }
    }
    // The rewrite itself leaves a sound file: at the fixture's own size it loads.
    Write("edge.png", PngClaiming(5, 4));
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    ASSERT_TRUE(LoadPngImage("user:edge.png", pixels, width, height, hasAlpha));
    FreePngImage(pixels);
}

// ------------------------------------------------------------------ JPEG-2000

class Jp2Test : public TImageTest {};

TEST_F(Jp2Test, FilesAndCodeStreamsLoad) {
    struct Case {
        const char* file;
        bool hasAlpha;
        Expect expect;
    };
    const Case cases[] = {
        {"rgb.jp2", false, Rgb},
        {"rgb.j2k", false, Rgb},
        {"rgba.jp2", true, Rgba},
        // Grey with a second component: that component is the alpha.
        {"greyalpha.j2k", true, GreyAlpha},
        {"greyalpha.jp2", true, GreyAlpha},
        // Samples of fewer than 8 bits move to the top of the byte.
        {"grey4.j2k", false,
         [](int x, int y) {
             const int v = Pattern(x, y, 0) >> 4 << 4;
             return TRgba{v, v, v, 255};
         }},
        // Deeper samples keep their 8 most significant bits.
        {"grey12.j2k", false, Grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        ASSERT_TRUE(LoadJp2Image(Fixture(c.file).c_str(), pixels, width, height, hasAlpha));
        EXPECT_EQ(width, 6);
        EXPECT_EQ(height, 5);
        EXPECT_EQ(hasAlpha, c.hasAlpha);
        ExpectPixels(pixels, width, height, c.expect, 0);
        FreeJp2Image(pixels);
    }
    EXPECT_EQ(Log(), "");
}

// A stream of many tiles as an encoder writes it (opj_compress -t 256,256 of a black
// 1024 x 1024 grey picture), alone and followed by more bytes, as a JP2 file's boxes may follow
// its code stream: each tile-part names its length and the last is followed by the end marker.
// The header check walks the tile-parts for their coding styles up to that marker, and takes
// neither for a stream it cannot read (whose blocks it would count as single samples).
TEST_F(Jp2Test, AStreamOfManyTilesLoads) {
    const std::string stream = ReadWholeFile(Fixture("tiles16.j2k").substr(2));
    for (const std::string& after : {std::string(), std::string(8, '\0')}) {
        SCOPED_TRACE(after.size());
        std::ofstream(UserFile("tiles.j2k"), std::ios::binary) << stream << after;
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        ASSERT_TRUE(LoadJp2Image("user:tiles.j2k", pixels, width, height, hasAlpha)) << Log();
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 1024);
        EXPECT_EQ(pixels[4 * (1024 * 1023 + 1023)], 0);
        FreeJp2Image(pixels);
    }
}

// The colour fixtures (make-colour-fixtures.sh, made by opj_compress): sample value of
// component c at sample (x, y).
int ColourSample(int x, int y, int c) {
    return (x * 60 + y * 17 + c * 90 + 10) % 256;
}

TEST_F(Jp2Test, TheDeclaredColourSpaceDecides) {
    struct Case {
        const char* what;
        const char* file;
        int width, height;
        bool hasAlpha;
        std::function<TRgba(int, int)> expect;
    };
    const Case cases[] = {
        // sRGB whose three components share one subsampling: red, green and blue, not luma
        // and chroma.
        {"sRGB, all components subsampled", "srgb_subsampled.jp2", 15, 15, false,
         [](int x, int y) {
             return TRgba{ColourSample(x / 4, y / 4, 0), ColourSample(x / 4, y / 4, 1),
                          ColourSample(x / 4, y / 4, 2), 255};
         }},
        // 257 components under the reversible colour transform: the transform is undone, so
        // the first three read back as written.
        {"257 components with a colour transform", "components257.jp2", 4, 4, true,
         [](int x, int y) {
             return TRgba{ColourSample(x, y, 0), ColourSample(x, y, 1), ColourSample(x, y, 2),
                          ColourSample(x, y, 3)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        ASSERT_TRUE(LoadJp2Image(Fixture(c.file).c_str(), pixels, width, height, hasAlpha));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(hasAlpha, c.hasAlpha);
        ExpectPixels(pixels, width, height, c.expect, 0);
        FreeJp2Image(pixels);
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(Jp2Test, ColourImageWithoutAFourthComponentClearsHasAlpha) {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = true;
    ASSERT_TRUE(LoadJp2Image(Fixture("rgb.j2k").c_str(), pixels, width, height, hasAlpha));
    EXPECT_FALSE(hasAlpha);
    FreeJp2Image(pixels);
}

TEST_F(Jp2Test, DamagedOrForeignFilesFailWithALogLine) {
    const char* const files[] = {"truncated.jp2", "header.j2k", "truncated.j2k",
                                 "notimage.jp2",  "rgb.png",    "missing.jp2"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string before = Log();
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool hasAlpha = false;
        EXPECT_FALSE(LoadJp2Image(Fixture(file).c_str(), pixels, width, height, hasAlpha));
        EXPECT_EQ(pixels, nullptr);
        const std::string added = Log().substr(before.size());
        EXPECT_NE(added.find("ERROR: LoadJp2Image: "), std::string::npos) << added;
        EXPECT_NE(added.find(file), std::string::npos) << added;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    }
}

// ------------------------------------------------------------------ threads

// Loads run on the loader thread while the main thread saves: every codec must keep its state
// to itself. Each thread loads every format and saves both writable ones, many times over.
TEST_F(Jp2Test, CodecsRunOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 15;
    const TStridedImage image(7, 5, 4);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string png = "user:thread" + std::to_string(t) + ".png";
            const std::string jpg = "user:thread" + std::to_string(t) + ".jpg";
            for (int round = 0; round < kRounds; ++round) {
                uint8_t* pixels = nullptr;
                int w = 0;
                int h = 0;
                bool alpha = false;
                bool ok = LoadPngImage(Fixture("rgba.png").c_str(), pixels, w, h, alpha);
                ok = ok && w == 5 && h == 4 && PixelAt(pixels, w, 4, 3).a == Pattern(4, 3, 3);
                FreePngImage(pixels);
                pixels = nullptr;
                ok = ok && LoadJpegImage(Fixture("rgb.jpg").c_str(), pixels, w, h) && w == 16;
                FreeJpegImage(pixels);
                pixels = nullptr;
                ok = ok && LoadJp2Image(Fixture("rgba.jp2").c_str(), pixels, w, h, alpha) &&
                     PixelAt(pixels, w, 5, 4).b == Pattern(5, 4, 2);
                FreeJp2Image(pixels);
                pixels = nullptr;
                ok = ok && SavePngImage(png.c_str(), 1.0f, image.width, image.height, image.stride,
                                        image.bytes.data());
                ok = ok && LoadPngImage(png.c_str(), pixels, w, h, alpha) &&
                     PixelAt(pixels, w, 6, 4).r == Pattern(6, 4, 0);
                FreePngImage(pixels);
                pixels = nullptr;
                ok = ok && SaveJpegImage(jpg.c_str(), 0.9f, image.width, image.height, image.stride,
                                         image.bytes.data());
                // Bad files fail in the middle of the others' work.
                ok = ok && !LoadPngImage(Fixture("badcrc.png").c_str(), pixels, w, h, alpha);
                ok = ok && !LoadJpegImage(Fixture("corrupt.jpg").c_str(), pixels, w, h);
                if (!ok) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace VR50::test
