// The physical floor of bench_particles: the same particles drawn by raw SDL2 and OpenGL 3.3, with
// no engine in between. The peers' scene as tests/particle_draw/fixtures/effect/peers_scene.lua
// states it (N 8x8 soft dots born in a 600x400 area around the centre of an 800x600 window, speed
// 20-120 px/s in any direction, gravity of 40-80 px/s^2, spin rising from 0 to 3 rad/s, size 1.5
// -> 0.5, colour fading over three colours, expiry after 2 s, N / 2 x 1.05 births a second),
// updated in plain C++ with the same fixed steps (17, 17, 16 ms), straight-alpha blending, flat
// colour. Drawn llvmpipe's best way: LP_PERF=no_linear, the frame's quads uploaded once into one
// buffer, then drawn as the engine draws them, in draws of 1,024, 2,048, 4,096 and then 8,192
// quads, each flushed as it is made so that the rasteriser threads start early. Follows the
// peers' frame protocol (offscreen SDL, no vsync, glFinish after every present, WARMUP untimed
// frames, then timed frames) and prints their RESULT line with engine=floor.
//
// Environment: PARTICLES (10000), WARMUP (30), FRAMES (300), MAX_SECONDS (5), MIN_FRAMES (30),
// UPDATE (1; 0 draws the prewarmed particles every frame without updating them).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The vertex shader divides by 400 and 300, half of these, and Born states its spawn area in plain
// pixels, so a change of window size has to be made in those places too.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr float kLife = 2.0f;
constexpr int kFirstBatch = 1024;
constexpr int kLargestBatch = 8192;  // 32,768 corners: 16-bit indices from each draw's base

// An unset or empty variable gives the fallback. Text that is not a number gives 0 from atof, so
// PARTICLES=abc ends in main's "must be positive" error.
double EnvNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// A steady clock, so a change of the system's time can't bend a frame's length.
double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Pixels with y pointing down, px/s, px/s^2, seconds and radians.
struct TParticle {
    float x, y, vx, vy, ax, ay, age, angle;
};

// The attribute pointers in main use this struct's offsets and size, so fields and attributes must
// change together.
struct TVertex {
    float x, y, u, v;
    uint8_t rgba[4];
};

struct TColour {
    float r, g, b, a;
};

constexpr TColour kStart = {1.0f, 0.8f, 0.2f, 1.0f};
constexpr TColour kMiddle = {1.0f, 0.2f, 0.1f, 0.6f};
constexpr TColour kEnd = {0.3f, 0.3f, 0.3f, 0.0f};

// Holds only live particles, packed in order of birth and never more than capacity_. Step changes
// them; Build only reads them, so it can run again without a Step and give the same quads.
class TScene {
public:
    // For 10,000 particles the rate is 10,000 / 2 x 1.05 = 5,250 births a second, which fills the
    // scene in about 1.9 s, just before the first ones expire. The reserve means push_back never
    // has to move the array.
    explicit TScene(int count) : capacity_(count), rate_(float(count) / kLife * 1.05f) {
        particles_.reserve(size_t(count));
    }

    // Births come first, so a newborn is aged and moved in the same step, and a slot freed by an
    // expiry is filled in a later step at the earliest.
    void Step(int ms) {
        const float dt = float(ms) / 1000.0f;
        births_ += rate_ * dt;
        // The fraction left over carries to the next step: 5,250 x 0.017 = 89.25 gives 89 births
        // and keeps 0.25. A birth that finds the scene full is still subtracted, so no backlog
        // builds up to burst out later.
        while (births_ >= 1.0f) {
            births_ -= 1.0f;
            if (int(particles_.size()) < capacity_) particles_.push_back(Born());
        }
        size_t kept = 0;
        // Compacts in place: kept never passes i, so no unread particle is overwritten and the
        // drawing order stays that of birth.
        for (size_t i = 0; i < particles_.size(); ++i) {
            TParticle p = particles_[i];
            p.age += dt;
            if (kLife < p.age) continue;
            // Velocity changes before position, so the move uses the new velocity; swapping the
            // two would shift every path slightly.
            p.vx += p.ax * dt;
            p.vy += p.ay * dt;
            p.x += p.vx * dt;
            p.y += p.vy * dt;
            // The spin speed follows age: 1.5 rad/s at 1 s, 3 rad/s at 2 s.
            p.angle += p.age * (3.0f / kLife) * dt;
            particles_[kept++] = p;
        }
        particles_.resize(kept);
    }

    // Writes the quads (corners -,- +,- -,+ +,+ of each) and answers their count.
    int Build(std::vector<TVertex>& out) const {
        out.resize(particles_.size() * 4);
        TVertex* v = out.data();
        for (const TParticle& p : particles_) {
            // 12 px at birth, 8 px at 1 s and 4 px at 2 s.
            const float size = 8.0f * (1.5f - p.age / kLife);
            // The quad's turned "up" direction, with y pointing down: angle 0 gives (0, -1), so
            // the corners below become plain offsets of size * k[0] and size * k[1]. A growing
            // angle turns the quad clockwise on the screen.
            const float ux = std::sin(p.angle);
            const float uy = -std::cos(p.angle);
            const TColour c = Fade(p.age);
            const uint8_t rgba[4] = {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
            static constexpr float kCorners[4][4] = {
                {-0.5f, -0.5f, 0.0f, 0.0f},
                {0.5f, -0.5f, 1.0f, 0.0f},
                {-0.5f, 0.5f, 0.0f, 1.0f},
                {0.5f, 0.5f, 1.0f, 1.0f},
            };
            for (const auto& k : kCorners) {
                v->x = p.x - uy * size * k[0] - ux * size * k[1];
                v->y = p.y + ux * size * k[0] - uy * size * k[1];
                v->u = k[2];
                v->v = k[3];
                // All four corners get the same colour, so it doesn't matter which one the flat
                // shader input takes.
                std::copy(rgba, rgba + 4, v->rgba);
                ++v;
            }
        }
        return int(particles_.size());
    }

    size_t Live() const { return particles_.size(); }

private:
    // Clamping keeps the cast in range, and the added 0.5 rounds to nearest: 0.5 becomes 128.
    static uint8_t Byte(float f) { return uint8_t(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); }

    // Two linear halves that meet at kMiddle: at 0.5 s, t is 0.5 between kStart and kMiddle, so
    // green is 0.5 and alpha 0.8. At exactly 1 s the second half starts with t = 0.
    static TColour Fade(float age) {
        const float half = kLife / 2.0f;
        const TColour& a = age < half ? kStart : kMiddle;
        const TColour& b = age < half ? kMiddle : kEnd;
        const float t = std::clamp(age < half ? age / half : (age - half) / half, 0.0f, 1.0f);
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                a.a + (b.a - a.a) * t};
    }

    // The order of the Uniform calls is part of the scene: with the fixed seed, adding or moving
    // one changes every particle after it. The local angle is the direction of flight; p.angle is
    // the quad's own starting turn.
    TParticle Born() {
        const float angle = Uniform(0.0f, 6.2831853f);
        const float speed = Uniform(20.0f, 120.0f);
        TParticle p;
        p.x = Uniform(100.0f, 700.0f);
        p.y = Uniform(100.0f, 500.0f);
        p.vx = std::cos(angle) * speed;
        p.vy = std::sin(angle) * speed;
        p.ax = 0.0f;
        p.ay = Uniform(40.0f, 80.0f);
        p.age = 0.0f;
        p.angle = Uniform(0.0f, 6.2831853f);
        return p;
    }

    float Uniform(float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random_);
    }

    std::vector<TParticle> particles_;
    int capacity_;
    float rate_;
    // The part of a birth still owed, below 1 between steps.
    float births_ = 0.0f;
    std::mt19937 random_{1};
};

// Steps of 1/60 s in whole milliseconds: 17, 17, 16, ... (50 ms every three steps).
class TFixedSteps {
public:
    // Takes differences of rounded times, so rounding errors don't add up: the times 0, 17, 33 and
    // 50 ms give steps of 17, 16 and 17.
    int Next() {
        const int ms = int(std::lround(double(step_ + 1) * 1000.0 / 60.0) -
                           std::lround(double(step_) * 1000.0 / 60.0));
        step_ = (step_ + 1) % 3;
        return ms;
    }

private:
    int step_ = 0;
};

// Maps pixels to clip space and flips y: (0, 0) goes to (-1, 1), the top left, and (800, 600) to
// (1, -1).
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 vUv;
flat out vec4 vColour;
void main() {
    vUv = uv;
    vColour = colour;
    gl_Position = vec4(position.x / 400.0 - 1.0, 1.0 - position.y / 300.0, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D dot;
in vec2 vUv;
flat in vec4 vColour;
out vec4 colour;
void main() { colour = texture(dot, vUv) * vColour; }
)";

// Answers 0 when compiling fails, which MakeProgram checks before it links.
GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
}

GLuint MakeProgram() {
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vs == 0 || fs == 0) return 0;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok ? program : 0;
}

// The peers' dot: white, alpha falling linearly to 0 at 4 px from the centre.
GLuint MakeDot() {
    uint8_t pixels[8 * 8 * 4];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The centre lies between pixels 3 and 4. The four innermost pixels are 0.707 px away
            // and get alpha 210; the corners, 4.95 px away, are clamped to 0.
            const float dx = float(x) - 3.5f;
            const float dy = float(y) - 3.5f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 4.0f);
            uint8_t* p = pixels + (y * 8 + x) * 4;
            // Transparent pixels are white as well, so linear filtering doesn't darken the dot's
            // edge.
            p[0] = p[1] = p[2] = 255;
            p[3] = uint8_t(a * 255.0f + 0.5f);
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The texture has no mipmaps, and GL's default minifying filter needs them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// The nearest-rank percentile of an ascending list: p = 0.5 of 300 values takes rank 150, index
// 149.
double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    size_t i = size_t(std::max(1.0, std::min(double(sorted.size()), std::ceil(p * sorted.size()))));
    return sorted[i - 1];
}

}  // namespace

int main() {
    const int count = int(EnvNumber("PARTICLES", 10000));
    if (count <= 0) {
        std::printf("RESULT_ERROR PARTICLES must be positive\n");
        return 3;
    }
    const bool update = EnvNumber("UPDATE", 1) != 0;
    const int warmup = int(EnvNumber("WARMUP", 30));
    const int maxFrames = int(EnvNumber("FRAMES", 300));
    const double maxSeconds = EnvNumber("MAX_SECONDS", 5);
    const int minFrames = int(EnvNumber("MIN_FRAMES", 30));

    // Read by Mesa once, when the display opens; a value the user set is kept.
    setenv("LP_PERF", "no_linear", 0);
    // Has to be set before SDL_Init, which picks the video driver.
    setenv("SDL_VIDEODRIVER",
           std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("RESULT_ERROR SDL: %s\n", SDL_GetError());
        return 3;
    }
    // SDL applies these attributes when the window and context are created, so they must come
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_Window* window =
        SDL_CreateWindow("particles floor", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::printf("RESULT_ERROR no GL 3.3 context: %s\n", SDL_GetError());
        return 3;
    }
    SDL_GL_SetSwapInterval(0);

    const GLuint program = MakeProgram();
    if (program == 0) {
        std::printf("RESULT_ERROR shaders\n");
        return 3;
    }
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "dot"), 0);
    const GLuint dot = MakeDot();

    // One index list serves every draw. Quad 1 gives 4, 5, 6, 5, 7, 6, and the last index is 8191
    // * 4 + 3 = 32,767, within 16 bits.
    std::vector<uint16_t> indices(size_t(kLargestBatch) * 6);
    for (int q = 0; q < kLargestBatch; ++q) {
        static constexpr uint16_t kQuad[6] = {0, 1, 2, 1, 3, 2};
        for (int i = 0; i < 6; ++i) indices[size_t(q) * 6 + i] = uint16_t(q * 4 + kQuad[i]);
    }
    GLuint vao = 0, vbo = 0, ibo = 0;
    glGenVertexArrays(1, &vao);
    // Bound before the index buffer because the vertex array object records that binding.
    glBindVertexArray(vao);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &vbo);
    // Stays bound from here on: the attribute pointers capture it, and each frame's upload goes to
    // it.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex),
                          reinterpret_cast<void*>(offsetof(TVertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex),
                          reinterpret_cast<void*>(offsetof(TVertex, u)));
    // GL_TRUE scales the bytes from 0-255 to 0-1.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex),
                          reinterpret_cast<void*>(offsetof(TVertex, rgba)));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, dot);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);

    TScene scene(count);
    TFixedSteps steps;
    // 130 steps make 2,167 ms, longer than a life, so expiry has already begun when the first
    // frame is drawn.
    for (int i = 0; i < 130; ++i) scene.Step(steps.Next());  // the peers' prewarm

    std::vector<TVertex> vertices;
    int drawCalls = 0;
    auto frame = [&]() {
        if (update) scene.Step(steps.Next());
        const int quads = scene.Build(vertices);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // One upload a frame, into new storage (the previous frame's may still be read).
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(TVertex)),
                     vertices.data(), GL_STREAM_DRAW);
        drawCalls = 0;
        // With 10,000 quads the draws are 1,024, 2,048, 4,096 and the remaining 2,832. The loop
        // advances first by the batch just drawn before it doubles the batch.
        int batch = kFirstBatch;
        for (int first = 0; first < quads;
             first += batch, batch = std::min(2 * batch, kLargestBatch)) {
            const int n = std::min(batch, quads - first);
            // The base vertex first * 4 is added to each index, so every draw can start at the
            // head of the index buffer.
            glDrawElementsBaseVertex(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, nullptr, first * 4);
            glFlush();
            ++drawCalls;
        }
        SDL_GL_SwapWindow(window);
    };

    for (int i = 0; i < warmup; ++i) {
        frame();
        // Finishes each warm-up frame, so none of its work is left for the first timed one.
        glFinish();
    }
    std::vector<double> times;
    double waitSum = 0.0;
    double liveSum = 0.0;
    const double start = NowSeconds();
    double previous = start;
    while (true) {
        frame();
        liveSum += double(scene.Live());
        const double beforeFinish = NowSeconds();
        glFinish();
        const double now = NowSeconds();
        waitSum += now - beforeFinish;
        // Measured from one finish to the next, so update, building, upload, drawing and present
        // all count, and the times add up to previous - start.
        times.push_back(now - previous);
        previous = now;
        // The test comes after a frame, so at least one is timed and the divisions below have a
        // nonzero n. FRAMES wins over MIN_FRAMES: with FRAMES=10 the run ends after 10.
        if (int(times.size()) >= maxFrames ||
            (now - start >= maxSeconds && int(times.size()) >= minFrames)) {
            break;
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double n = double(times.size());
    // drawcalls is the last frame's count, particles the number asked for, and live_mean the
    // average really alive.
    std::printf(
        "RESULT name=particles_floor ms_per_frame=%.3f p50=%.3f p95=%.3f max=%.3f "
        "finish_wait_ms=%.3f frames=%d drawcalls=%d particles=%d live_mean=%.0f update=%d "
        "engine=floor\n",
        (previous - start) / n * 1000.0, Percentile(sorted, 0.5) * 1000.0,
        Percentile(sorted, 0.95) * 1000.0, sorted.back() * 1000.0, waitSum / n * 1000.0,
        int(times.size()), drawCalls, count, liveSum / n, update ? 1 : 0);
    std::fflush(stdout);

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
