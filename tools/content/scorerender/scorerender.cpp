// scorerender: plays a note score through fluidsynth with a General MIDI sound font and writes
// the result as stereo Ogg Vorbis.
//
//   scorerender <score.txt> <soundfont.sf2> <out.ogg>
//
// A score ("#" starts a comment):
//
//   tempo 120                                 beats per minute
//   reverb <room 0-1> <level 0-1>             the synthesiser's reverb (default 0.5 0.4)
//   voice <channel> <program> [volume 0-127] [pan 0-127] [reverb 0-127]
//                                             General MIDI program from 0; channel 9 is drums
//   <channel>: <note> <note> ...              notes played one after another on that channel,
//                                             continuing where the channel's last line ended
//
// A note is <pitch>[+<pitch>...]/<beats>[!<velocity>]: pitches C4 (middle C), F#5, Bb3, or a
// MIDI number; several joined by "+" sound together. "r/<beats>" is a rest. A note sounds for
// its whole length less a short gap, so repeated notes are heard apart; "~" after the beats
// (C5/2~) holds it to the full length. The sound ends when the last note has rung out.
#include <fluidsynth.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OggWriter.h"

namespace {

constexpr int kRate = 44100;

struct TEvent {
    double beat = 0.0;
    bool on = false;
    int channel = 0;
    int key = 0;
    int velocity = 0;
};

struct TVoice {
    int channel = 0, program = 0, volume = 100, pan = 64, reverb = 40;
};

struct TScore {
    double tempo = 120.0;
    double room = 0.5, level = 0.4;
    std::vector<TVoice> voices;
    std::vector<TEvent> events;
};

bool Fail(const std::string& where, const std::string& message) {
    std::fprintf(stderr, "scorerender: %s: %s\n", where.c_str(), message.c_str());
    return false;
}

// "C4" -> 60, "F#5" -> 78, "Bb3" -> 58, "64" -> 64; -1 when unreadable.
int ParsePitch(const std::string& text) {
    if (text.empty()) return -1;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        const int key = std::atoi(text.c_str());
        return key >= 0 && key <= 127 ? key : -1;
    }
    static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return -1;
    int key = kSteps[letter - 'A'];
    size_t at = 1;
    while (at < text.size() && (text[at] == '#' || text[at] == 'b')) {
        key += text[at] == '#' ? 1 : -1;
        ++at;
    }
    if (at >= text.size()) return -1;
    char* end = nullptr;
    const long octave = std::strtol(text.c_str() + at, &end, 10);
    if (*end != '\0') return -1;
    key += static_cast<int>(octave + 1) * 12;
    return key >= 0 && key <= 127 ? key : -1;
}

bool ParseNotes(std::istringstream& in, int channel, double& beat, TScore& score,
                const std::string& where) {
    std::string token;
    while (in >> token) {
        const size_t slash = token.find('/');
        if (slash == std::string::npos) return Fail(where, "note '" + token + "' has no length");
        const std::string pitches = token.substr(0, slash);
        std::string rest = token.substr(slash + 1);
        int velocity = 96;
        const size_t bang = rest.find('!');
        if (bang != std::string::npos) {
            velocity = std::atoi(rest.c_str() + bang + 1);
            rest.resize(bang);
        }
        bool held = false;
        if (!rest.empty() && rest.back() == '~') {
            held = true;
            rest.pop_back();
        }
        char* end = nullptr;
        const double beats = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str() || *end != '\0' || beats <= 0.0 || velocity < 1 || velocity > 127)
            return Fail(where, "bad length or velocity in '" + token + "'");
        if (pitches != "r") {
            std::istringstream parts(pitches);
            std::string part;
            while (std::getline(parts, part, '+')) {
                const int key = ParsePitch(part);
                if (key < 0) return Fail(where, "bad pitch '" + part + "'");
                const double gap = held ? 0.0 : std::min(0.08, beats * 0.1);
                score.events.push_back({beat, true, channel, key, velocity});
                score.events.push_back({beat + beats - gap, false, channel, key, 0});
            }
        }
        beat += beats;
    }
    return true;
}

bool ReadScore(const std::string& path, TScore& score) {
    std::ifstream file(path);
    if (!file) return Fail(path, "cannot be read");
    double channelBeat[16] = {};
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word == "tempo") {
            if (!(in >> score.tempo) || score.tempo <= 0.0) return Fail(where, "bad tempo");
        } else if (word == "reverb") {
            if (!(in >> score.room >> score.level)) return Fail(where, "reverb needs two numbers");
        } else if (word == "voice") {
            TVoice voice;
            if (!(in >> voice.channel >> voice.program)) return Fail(where, "bad voice");
            in >> voice.volume >> voice.pan >> voice.reverb;
            if (voice.channel < 0 || voice.channel > 15 || voice.program < 0 || voice.program > 127)
                return Fail(where, "channel 0-15 and program 0-127");
            score.voices.push_back(voice);
        } else if (word.back() == ':') {
            const int channel = std::atoi(word.c_str());
            if (channel < 0 || channel > 15) return Fail(where, "bad channel");
            if (!ParseNotes(in, channel, channelBeat[channel], score, where)) return false;
        } else {
            return Fail(where, "unknown line '" + word + "'");
        }
    }
    if (score.events.empty()) return Fail(path, "no notes");
    // Note-offs before note-ons at the same beat, so a repeated key restarts cleanly.
    std::stable_sort(score.events.begin(), score.events.end(),
                     [](const TEvent& a, const TEvent& b) {
                         if (a.beat != b.beat) return a.beat < b.beat;
                         return !a.on && b.on;
                     });
    return true;
}

void Render(fluid_synth_t* synth, size_t frames, std::vector<float>& left,
            std::vector<float>& right) {
    const size_t at = left.size();
    left.resize(at + frames);
    right.resize(at + frames);
    size_t done = 0;
    while (done < frames) {
        const int n = static_cast<int>(std::min<size_t>(4096, frames - done));
        fluid_synth_write_float(synth, n, left.data() + at + done, 0, 1, right.data() + at + done,
                                0, 1);
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: scorerender <score.txt> <soundfont.sf2> <out.ogg>\n");
        return 2;
    }
    TScore score;
    if (!ReadScore(argv[1], score)) return 1;

    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 1);
    fluid_settings_setnum(settings, "synth.reverb.room-size", score.room);
    fluid_settings_setnum(settings, "synth.reverb.level", score.level);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setnum(settings, "synth.gain", 0.5);
    // Only the instruments the score plays are read from the 140 MB font.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr || fluid_synth_sfload(synth, argv[2], 1) == FLUID_FAILED) {
        std::fprintf(stderr, "scorerender: cannot load the sound font %s\n", argv[2]);
        if (synth != nullptr) delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return 1;
    }
    for (const TVoice& voice : score.voices) {
        fluid_synth_program_change(synth, voice.channel, voice.program);
        fluid_synth_cc(synth, voice.channel, 7, voice.volume);
        fluid_synth_cc(synth, voice.channel, 10, voice.pan);
        fluid_synth_cc(synth, voice.channel, 91, voice.reverb);
    }

    std::vector<float> left, right;
    const double secondsPerBeat = 60.0 / score.tempo;
    size_t written = 0;
    for (const TEvent& event : score.events) {
        const size_t frame = static_cast<size_t>(std::llround(event.beat * secondsPerBeat * kRate));
        if (frame > written) {
            Render(synth, frame - written, left, right);
            written = frame;
        }
        if (event.on) {
            fluid_synth_noteon(synth, event.channel, event.key, event.velocity);
        } else {
            fluid_synth_noteoff(synth, event.channel, event.key);
        }
    }
    // Let the last notes and the reverb ring out, then cut the silence after them.
    Render(synth, static_cast<size_t>(kRate) * 3, left, right);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);

    size_t end = left.size();
    while (end > written && std::fabs(left[end - 1]) < 5e-4f && std::fabs(right[end - 1]) < 5e-4f)
        --end;
    left.resize(end);
    right.resize(end);
    float peak = 0.0f;
    for (size_t i = 0; i < end; ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    if (peak <= 0.0f) {
        std::fprintf(stderr, "scorerender: %s: the score renders silence\n", argv[1]);
        return 1;
    }
    // A steady level for every piece; a 30 ms fade keeps the cut end from clicking.
    const float scale = 0.89f / peak;
    const size_t fade = std::min<size_t>(end, kRate * 3 / 100);
    for (size_t i = 0; i < end; ++i) {
        float g = scale;
        if (i + fade >= end) g *= static_cast<float>(end - i) / static_cast<float>(fade);
        left[i] *= g;
        right[i] *= g;
    }
    return content::WriteOgg(argv[3], {left, right}, kRate, 0.6f) ? 0 : 1;
}
