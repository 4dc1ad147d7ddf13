// Controls of the sound layer that DirectSound itself does not have: which output backend the
// next device opens, and the virtual device that tests drive by hand.
#pragma once

#include <cstdint>

#include "oslayer/dsound/dsound.h"

namespace dsound {

// Backend for devices created from now on: "" tries "sdl" and then "null" (a silent output that
// consumes frames in real time, so sounds still end); "sdl" or "null" only; "virtual" (cursors
// move only through MixFrames); "none" (DirectSoundCreate8 fails with DSERR_NODRIVER).
void SetOutputBackend(const char* name);
const char* GetOutputBackend();

// While set, devices created from now on open their output only at OpenOutput: a program
// starting can create its device and its sounds and leave the output (its thread, and a sound
// server's connection) until its first frame is shown. Until then nothing plays and no
// cursor moves.
void SetOutputDeferred(bool deferred);
// Opens the output of a device created while outputs were deferred, with the backend chosen
// then; nothing for a device whose output is open. False when no output could be opened (the
// device stays silent).
bool OpenOutput(IDirectSound8* ds);

// The backend a device opened ("sdl", "null", "virtual"); "" for a null or foreign device, or
// one whose output is not open.
const char* GetDeviceBackendName(IDirectSound8* ds);

// Virtual device: mixes `frames` stereo frames into out (may be null) and moves every playing
// buffer's cursors by as much. Answers the frames mixed, -1 when the device is not virtual.
int MixFrames(IDirectSound8* ds, int16_t* out, int frames);
// Frames the device's mixer has produced since it was created.
uint64_t GetMixedFrameCount(IDirectSound8* ds);
// Marks every buffer of the device lost: Lock and Play fail with DSERR_BUFFERLOST and
// GetStatus reports DSBSTATUS_BUFFERLOST until Restore.
void LoseBuffers(IDirectSound8* ds);

// The mixer's volume law: one sample at an attenuation in hundredths of a decibel.
int16_t ApplyVolume(int16_t sample, LONG hundredthsDb);

}  // namespace dsound
