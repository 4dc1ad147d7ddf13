// soundsynth: makes a short sound effect from a text recipe and writes it as Ogg Vorbis.
//
//   soundsynth <recipe.txt> <out.ogg>
//
// A recipe is a list of layers mixed together, one per line ("#" starts a comment):
//
//   length 0.15                      seconds of sound (layers past it are cut)
//   gain 0.8                         peak level after mixing, 0 to 1
//   tone <wave> from <hz> [to <hz>] at <s> for <s> amp <a> [attack <s>] [decay <s>]
//        [vibrato <hz> <depth>]      wave: sine, triangle, square, saw; the pitch glides
//                                    exponentially from the first to the second frequency
//   noise at <s> for <s> amp <a> [attack <s>] [decay <s>] [low <hz>] [high <hz>]
//                                    white noise, band-limited by one-pole filters
//   echo <delay s> <feedback>        a single feedback delay over the mix
//
// Every layer rises linearly over its attack, then falls exponentially with the decay time
// constant (default a quarter of its length), and fades out over its last 4 ms so no layer
// ends in a click. Noise comes from a fixed-seed generator: rebuilt sounds are identical.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OggWriter.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct TLayer {
    bool noise = false;
    std::string wave = "sine";
    double from = 440.0, to = 0.0;
    double at = 0.0, length = 0.1, amp = 0.5;
    double attack = 0.002, decay = -1.0;
    double vibratoHz = 0.0, vibratoDepth = 0.0;
    double low = 0.0, high = 0.0;  // 0: no filter
};

struct TRecipe {
    double length = 0.0;
    double gain = 0.8;
    double echoDelay = 0.0, echoFeedback = 0.0;
    std::vector<TLayer> layers;
};

bool Fail(const std::string& where, const std::string& message) {
    std::fprintf(stderr, "soundsynth: %s: %s\n", where.c_str(), message.c_str());
    return false;
}

bool ReadNumber(std::istringstream& in, double& value) {
    return static_cast<bool>(in >> value);
}

bool ParseLayer(std::istringstream& in, TLayer& layer, const std::string& where) {
    std::string key;
    while (in >> key) {
        bool ok = true;
        if (key == "from") {
            ok = ReadNumber(in, layer.from);
        } else if (key == "to") {
            ok = ReadNumber(in, layer.to);
        } else if (key == "at") {
            ok = ReadNumber(in, layer.at);
        } else if (key == "for") {
            ok = ReadNumber(in, layer.length);
        } else if (key == "amp") {
            ok = ReadNumber(in, layer.amp);
        } else if (key == "attack") {
            ok = ReadNumber(in, layer.attack);
        } else if (key == "decay") {
            ok = ReadNumber(in, layer.decay);
        } else if (key == "vibrato") {
            ok = ReadNumber(in, layer.vibratoHz) && ReadNumber(in, layer.vibratoDepth);
        } else if (key == "low") {
            ok = ReadNumber(in, layer.low);
        } else if (key == "high") {
            ok = ReadNumber(in, layer.high);
        } else {
            return Fail(where, "unknown word '" + key + "'");
        }
        if (!ok) return Fail(where, "'" + key + "' needs a number");
    }
    if (layer.length <= 0.0 || layer.at < 0.0 || layer.attack < 0.0)
        return Fail(where, "a layer needs a positive length and no negative times");
    if (!layer.noise && layer.from <= 0.0) return Fail(where, "a tone needs a frequency");
    return true;
}

bool ReadRecipe(const std::string& path, TRecipe& recipe) {
    std::ifstream file(path);
    if (!file) return Fail(path, "cannot be read");
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind)) continue;
        if (kind == "length") {
            if (!ReadNumber(in, recipe.length)) return Fail(where, "length needs seconds");
        } else if (kind == "gain") {
            if (!ReadNumber(in, recipe.gain)) return Fail(where, "gain needs a number");
        } else if (kind == "echo") {
            if (!ReadNumber(in, recipe.echoDelay) || !ReadNumber(in, recipe.echoFeedback))
                return Fail(where, "echo needs a delay and a feedback");
        } else if (kind == "tone" || kind == "noise") {
            TLayer layer;
            layer.noise = kind == "noise";
            if (!layer.noise) {
                in >> layer.wave;
                if (layer.wave != "sine" && layer.wave != "triangle" && layer.wave != "square" &&
                    layer.wave != "saw")
                    return Fail(where, "unknown wave '" + layer.wave + "'");
            }
            if (!ParseLayer(in, layer, where)) return false;
            recipe.layers.push_back(layer);
        } else {
            return Fail(where, "unknown line '" + kind + "'");
        }
    }
    if (recipe.length <= 0.0 || recipe.length > 30.0)
        return Fail(path, "length must be from 0 to 30 seconds");
    if (recipe.layers.empty()) return Fail(path, "no tone or noise layer");
    return true;
}

double Wave(const std::string& wave, double phase) {
    const double t = phase - std::floor(phase);  // 0..1
    if (wave == "sine") return std::sin(2.0 * kPi * t);
    if (wave == "triangle") return 1.0 - 4.0 * std::fabs(t - 0.5);
    if (wave == "square") return t < 0.5 ? 0.7 : -0.7;
    return 2.0 * t - 1.0;  // saw
}

double Envelope(const TLayer& layer, double t) {
    if (t < 0.0 || t >= layer.length) return 0.0;
    double level = 1.0;
    if (t < layer.attack) {
        level = t / layer.attack;
    } else {
        const double decay = layer.decay > 0.0 ? layer.decay : layer.length / 4.0;
        level = std::exp(-(t - layer.attack) / decay);
    }
    const double tail = layer.length - t;
    if (tail < 0.004) level *= tail / 0.004;
    return level;
}

void Render(const TLayer& layer, std::vector<float>& mix, uint32_t& seed) {
    const size_t start = static_cast<size_t>(layer.at * kRate);
    const size_t count = static_cast<size_t>(layer.length * kRate);
    const double to = layer.to > 0.0 ? layer.to : layer.from;
    double phase = 0.0;
    double lowState = 0.0, highState = 0.0, highInput = 0.0;
    const double lowK = layer.low > 0.0 ? 1.0 - std::exp(-2.0 * kPi * layer.low / kRate) : 1.0;
    const double highK = layer.high > 0.0 ? std::exp(-2.0 * kPi * layer.high / kRate) : 0.0;
    for (size_t i = 0; i < count && start + i < mix.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double value = 0.0;
        if (layer.noise) {
            seed = seed * 1664525u + 1013904223u;
            value = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
            lowState += lowK * (value - lowState);
            value = lowState;
            if (layer.high > 0.0) {  // one-pole high pass
                highState = highK * (highState + value - highInput);
                highInput = value;
                value = highState;
            }
        } else {
            double hz = layer.from * std::pow(to / layer.from, t / layer.length);
            if (layer.vibratoHz > 0.0)
                hz *= 1.0 + layer.vibratoDepth * std::sin(2.0 * kPi * layer.vibratoHz * t);
            phase += hz / kRate;
            value = Wave(layer.wave, phase);
        }
        mix[start + i] += static_cast<float>(value * layer.amp * Envelope(layer, t));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: soundsynth <recipe.txt> <out.ogg>\n");
        return 2;
    }
    TRecipe recipe;
    if (!ReadRecipe(argv[1], recipe)) return 1;
    std::vector<float> mix(static_cast<size_t>(recipe.length * kRate), 0.0f);
    uint32_t seed = 0x5eed1234u;
    for (const TLayer& layer : recipe.layers) Render(layer, mix, seed);
    if (recipe.echoDelay > 0.0) {
        const size_t delay = static_cast<size_t>(recipe.echoDelay * kRate);
        for (size_t i = delay; i < mix.size(); ++i)
            mix[i] += static_cast<float>(recipe.echoFeedback) * mix[i - delay];
    }
    float peak = 0.0f;
    for (float v : mix) peak = std::max(peak, std::fabs(v));
    if (peak <= 0.0f) {
        std::fprintf(stderr, "soundsynth: %s: the recipe makes silence\n", argv[1]);
        return 1;
    }
    const float scale = static_cast<float>(recipe.gain) / peak;
    for (float& v : mix) v *= scale;
    return content::WriteOgg(argv[2], {mix}, kRate, 0.5f) ? 0 : 1;
}
