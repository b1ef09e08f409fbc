#!/usr/bin/env python3
"""A reference model of the sound mixer's arithmetic, written apart from the
runtime's code, and the scenarios the mixer's golden test plays.

For each scenario it computes the PCM the mixer must render and the channel
stops the game must hear, and writes them with the scenario's steps as a C++
header: the test replays the steps against the runtime and compares.

    mixer_model.py OUTPUT.h
"""

import random
import sys

UNITY = 4096
MARKER_STEPS = []


def clamp(value):
    return max(-32768, min(32767, value))


def tdiv(a, b):
    """Integer division rounding toward zero, as C does."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Channel:
    def __init__(self, index):
        self.index = index
        self.sample = None  # the list the position points into
        self.pos = None  # None: idle
        self.end = 0
        self.loop_start = 0
        self.repeats = 0
        self.loop_forever = False
        self.frac = 0
        self.step = 1
        self.volume = 256
        self.effective = 256
        self.held = 0
        self.cross = False
        self.paused = False
        self.fade_left = 0
        self.fade_in = False
        self.fade_counter = 0
        self.stop_pending = False
        self.rate = 11000
        self.end_callback = None
        self.generator = None
        self.stereo_generator = None


class Mixer:
    def __init__(self, output_rate, stereo, fade_steps):
        self.output_rate = output_rate
        self.stereo = stereo
        self.fade_steps = fade_steps
        self.rate_factor = 0x100000 // output_rate
        self.channels = [Channel(i) for i in range(24)]
        self.commands = []
        self.stops = []
        self.render_index = 0
        self.samples = {}

    # What the game's calls post, taken at the next render.
    def post(self, command):
        self.commands.append(command)

    def step_for(self, rate):
        if rate == self.output_rate:
            return UNITY
        return min(0xFFFF, (rate * self.rate_factor) >> 8)

    def start_fade(self, c, fade_in):
        c.fade_in = fade_in
        c.fade_counter = 0
        c.fade_left = self.fade_steps

    def take(self):
        for command in self.commands:
            kind = command[0]
            if kind == "play":
                _, ch, sample, repeats, loop_from = command
                c = self.channels[ch]
                c.paused = False
                c.fade_left = 0
                c.stop_pending = False
                c.step = self.step_for(c.rate)
                c.effective = c.volume
                c.sample = self.samples[sample]
                c.pos = 0
                c.end = len(c.sample)
                c.loop_start = loop_from
                c.repeats = repeats
                c.loop_forever = repeats == 0
                c.frac = 0
                c.held = 0
                c.cross = False
            elif kind == "stop":
                c = self.channels[command[1]]
                c.stop_pending = True
                if c.pos is not None:
                    self.start_fade(c, False)
            elif kind == "pause":
                c = self.channels[command[1]]
                c.paused = True
                if c.pos is not None:
                    self.start_fade(c, False)
            elif kind == "resume":
                c = self.channels[command[1]]
                c.stop_pending = False
                c.paused = False
                if c.pos is not None:
                    self.start_fade(c, True)
            elif kind == "volume":
                c = self.channels[command[1]]
                c.volume = c.effective = command[2]
            elif kind == "rate":
                c = self.channels[command[1]]
                c.rate = command[2]
                c.step = self.step_for(command[2])
            elif kind == "callback":
                _, ch, which, behaviour = command
                setattr(self.channels[ch], which, behaviour)
        self.commands = []

    def stopped(self, c):
        c.pos = None
        c.cross = False
        self.stops.append((self.render_index, c.index))

    def sample_end(self, c, target, at, values, mix):
        """Returns True when the channel stopped."""
        if c.repeats != 0:
            c.repeats -= 1
        if c.loop_forever:
            c.repeats = -1
        overshoot = 0
        if c.generator is not None or c.stereo_generator is not None:
            c.pos = c.end
        else:
            overshoot = max(0, c.pos - c.end)
        stop = False
        if c.end_callback is not None:
            new = c.end_callback.call(c.repeats)
            if new is False:
                stop = True
            elif new is not None:
                c.sample = self.samples[new]
                c.loop_start = overshoot
                c.pos = overshoot
                c.end = len(c.sample)
            else:
                c.pos = c.loop_start
        elif c.repeats == 0:
            stop = True
        else:
            c.pos = c.loop_start + overshoot
        if stop:
            self.stopped(c)
            if not mix:
                for i in range(at, at + values):
                    target[i] = 0
        return stop

    def emit(self, target, i, value, mix):
        target[i] = clamp(target[i] + value) if mix else clamp(value)

    def render_channel(self, c, target, at, frames, mix, stereo):
        gen = c.stereo_generator if stereo else c.generator
        per_frame = 2 if stereo else 1
        if gen is not None:
            while frames > 0:
                produced, end_flag = gen.generate(target, at, frames, mix)
                at += produced
                frames -= produced // per_frame
                if end_flag:
                    if self.sample_end(c, target, at, frames * per_frame, mix):
                        return True
            return False
        if c.step == UNITY:
            while frames > 0:
                run = min(c.end - c.pos, frames)
                for i in range(run):
                    if c.effective != 0:
                        self.emit(target, at + i, (c.sample[c.pos + i] * c.effective) >> 8, mix)
                    elif not mix:
                        target[at + i] = 0
                c.pos += run
                at += run
                frames -= run
                if c.pos >= c.end and self.sample_end(c, target, at, frames, mix):
                    return True
            return False
        while frames > 0:
            # One output value a pass.
            if c.cross:
                if c.frac < UNITY:
                    first = c.sample[c.pos]
                    value = c.held + (((first - c.held) * c.frac) >> 12)
                    self.emit(target, at, (c.effective * value) >> 8, mix)
                    at += 1
                    frames -= 1
                    c.frac += c.step
                    continue
                c.cross = False
                c.pos += (c.frac >> 12) - 1
                c.frac &= UNITY - 1
                continue
            if c.pos >= c.end:
                if self.sample_end(c, target, at, frames, mix):
                    c.cross = False
                    return True
                continue
            s0 = c.sample[c.pos]
            if c.pos == c.end - 1:
                if c.repeats != 1:
                    c.held = s0
                    c.cross = True
                    c.pos = c.end
                    if self.sample_end(c, target, at, frames, mix):
                        c.cross = False
                        return True
                    continue
                value = s0 - ((s0 * c.frac) >> 12)
            else:
                s1 = c.sample[c.pos + 1]
                value = s0 + (((s1 - s0) * c.frac) >> 12)
            self.emit(target, at, (c.effective * value) >> 8, mix)
            at += 1
            frames -= 1
            c.frac += c.step
            c.pos += c.frac >> 12
            c.frac &= UNITY - 1
        return False

    def fade(self, c, values, stereo):
        unit = 40 if stereo else 20
        for i in range(len(values)):
            if c.fade_left == 0:
                if not c.fade_in:
                    for j in range(i, len(values)):
                        values[j] = 0
                return
            factor = (self.fade_steps - c.fade_left) if c.fade_in else c.fade_left
            values[i] = tdiv(values[i] * factor, self.fade_steps)
            c.fade_counter += 1
            if c.fade_counter % unit == 0:
                c.fade_left -= 1

    def mix_channel(self, c, target, frames, mix, stereo):
        if c.fade_left == 0:
            if c.stop_pending:
                c.stop_pending = False
                self.stopped(c)
                return False
            if c.paused:
                return False
            self.render_channel(c, target, 0, frames, mix, stereo)
            return True
        own = [0] * (frames * (2 if stereo else 1))
        if self.render_channel(c, own, 0, frames, False, stereo):
            c.stop_pending = False
            c.fade_left = 0
        else:
            self.fade(c, own, stereo)
        for i, value in enumerate(own):
            self.emit(target, i, value, mix)
        return True

    def render(self, frames):
        self.take()
        width = 2 if self.stereo else 1
        out = [0] * (frames * width)
        mono = [0] * frames if self.stereo else out
        wrote_mono = wrote_stereo = False
        for c in reversed(self.channels):
            if c.pos is None:
                continue
            if self.stereo and c.stereo_generator is not None:
                if self.mix_channel(c, out, frames, wrote_stereo, True):
                    wrote_stereo = True
            elif self.mix_channel(c, mono, frames, wrote_mono, False):
                wrote_mono = True
        if self.stereo and wrote_mono:
            for i in range(frames):
                self.emit(out, 2 * i, mono[i], wrote_stereo)
                self.emit(out, 2 * i + 1, mono[i], wrote_stereo)
        self.render_index += 1
        return out


class EndSwitch:
    """End-of-sample callback: continues once with another sample, then
    stops the channel."""

    def __init__(self, sample):
        self.sample = sample
        self.calls = 0

    def call(self, repeats_left):
        self.calls += 1
        return self.sample if self.calls == 1 else False


class EndZero:
    def call(self, repeats_left):
        return False


class Ramp:
    """Generate callback: values 1000 + 7k (stereo: 500 + 3k and its
    negative) for `limit` frames, then the end flag."""

    def __init__(self, limit, stereo):
        self.limit = limit
        self.stereo = stereo
        self.made = 0

    def generate(self, target, at, frames, mix):
        count = min(frames, self.limit - self.made)
        for k in range(count):
            n = self.made + k
            if self.stereo:
                values = [500 + 3 * n, -500 - 3 * n]
            else:
                values = [1000 + 7 * n]
            for j, value in enumerate(values):
                i = at + k * len(values) + j
                target[i] = clamp(target[i] + value) if mix else value
        self.made += count
        return count * (2 if self.stereo else 1), self.made >= self.limit


# Steps, in the test's terms: (op, a, b, c, d).
OPS = {
    "play": 0,
    "rate": 1,
    "pitch": 2,
    "volume": 3,
    "pause": 4,
    "resume": 5,
    "stop": 6,
    "end_switch": 7,
    "end_zero": 8,
    "generate": 9,
    "stereo_generate": 10,
    "render": 11,
    "default_rate": 12,
}


def run(name, settings, samples, steps):
    rate = settings.get("SoundOuputFreq", 44100)
    stereo = settings.get("SoundStereo", 0) != 0
    fade_steps = 15
    if "SoundFadingDuration" in settings:
        fading = settings["SoundFadingDuration"]
        fade_steps = 0 if fading < 0 else 125 if fading > 2500 else fading // 20
    mixer = Mixer(rate, stereo, fade_steps)
    mixer.samples = samples
    default_rate = 11000
    output = []
    for step in steps:
        op, args = step[0], step[1:]
        if op == "play":
            mixer.post(("play",) + tuple(args))
        elif op == "rate":
            mixer.post(("rate", args[0], min(args[1], 0x40000)))
        elif op == "pitch":
            mixer.post(("rate", args[0], min(((args[1] >> 8) * default_rate) // 256, 0x40000)))
        elif op == "default_rate":
            default_rate = args[0]
            for c in mixer.channels:
                if c.pos is None:
                    c.rate = args[0]
        elif op == "volume":
            mixer.post(("volume", args[0], args[1]))
        elif op in ("pause", "resume", "stop"):
            mixer.post((op, args[0]))
        elif op == "end_switch":
            mixer.post(("callback", args[0], "end_callback", EndSwitch(args[1])))
        elif op == "end_zero":
            mixer.post(("callback", args[0], "end_callback", EndZero()))
        elif op == "generate":
            mixer.post(("callback", args[0], "generator", Ramp(args[1], False)))
        elif op == "stereo_generate":
            mixer.post(("callback", args[0], "stereo_generator", Ramp(args[1], True)))
        elif op == "render":
            output.extend(mixer.render(args[0]))
    return output, mixer.stops


def noise(seed, count, amplitude):
    generator = random.Random(seed)
    return [generator.randint(-amplitude, amplitude) for _ in range(count)]


SAMPLES = {
    0: noise(1, 50, 20000),
    1: noise(2, 40, 30000),
    2: noise(3, 25, 32000),
    3: [10000] * 400,
    4: [30000 - 1000 * i for i in range(30)],
    5: noise(4, 33, 32767),
    6: [-32768, 32767] * 20,
    7: noise(5, 100, 25000),
}

SCENARIOS = [
    ("CopyAtTheOutputRateOnce", {"SoundOuputFreq": 16000},
     [("rate", 0, 16000), ("volume", 0, 200), ("play", 0, 0, 1, 0), ("render", 64), ("render", 16)]),
    ("ResampledOnceFadesTheLastSampleToZero", {"SoundOuputFreq": 16000},
     [("play", 3, 1, 1, 0), ("render", 80)]),
    ("ResampledUpwardOnce", {"SoundOuputFreq": 8000},
     [("rate", 1, 22050), ("play", 1, 7, 1, 0), ("render", 64)]),
    ("LoopForeverInterpolatesAcrossTheLoopPoint", {"SoundOuputFreq": 16000},
     [("play", 2, 2, 0, 0), ("render", 60), ("render", 60), ("render", 60)]),
    ("LoopFromAnOffsetThreeTimes", {"SoundOuputFreq": 16000},
     [("rate", 4, 12000), ("play", 4, 4, 3, 10), ("render", 128)]),
    ("CopyLoopFromAnOffset", {"SoundOuputFreq": 12000},
     [("rate", 5, 12000), ("play", 5, 5, 2, 30), ("render", 48)]),
    ("ChannelsAddWithClamping", {"SoundOuputFreq": 16000},
     [("rate", 0, 16000), ("rate", 5, 16000), ("play", 0, 6, 1, 0), ("play", 5, 6, 1, 0), ("render", 50)]),
    ("PauseAndResumeFadeOverFifteenSteps", {"SoundOuputFreq": 16000},
     [("rate", 2, 16000), ("play", 2, 3, 0, 0), ("render", 100), ("pause", 2), ("render", 400),
      ("render", 100), ("resume", 2), ("render", 400)]),
    ("StopFadesOverTheSetDuration", {"SoundOuputFreq": 16000, "SoundFadingDuration": 100},
     [("rate", 3, 16000), ("play", 3, 3, 0, 0), ("render", 30), ("stop", 3), ("render", 150), ("render", 50)]),
    ("FadingNineteenGivesNoFade", {"SoundOuputFreq": 16000, "SoundFadingDuration": 19},
     [("rate", 3, 16000), ("play", 3, 3, 0, 0), ("render", 30), ("stop", 3), ("render", 30), ("render", 30)]),
    ("OtherChannelsKeepTheirLevelWhileOneFades", {"SoundOuputFreq": 16000},
     [("rate", 0, 16000), ("rate", 1, 16000), ("volume", 1, 100), ("play", 0, 3, 0, 0), ("play", 1, 3, 0, 0),
      ("render", 20), ("pause", 0), ("render", 330)]),
    ("EndOfSampleCallbackContinuesWithANewSample", {"SoundOuputFreq": 16000},
     [("end_switch", 6, 4), ("play", 6, 1, 1, 0), ("render", 100), ("render", 40)]),
    ("EndOfSampleCallbackReturningZeroStops", {"SoundOuputFreq": 16000},
     [("rate", 7, 16000), ("end_zero", 7), ("play", 7, 0, 0, 0), ("render", 80), ("render", 10)]),
    ("GenerateCallbackFillsTheChannel", {"SoundOuputFreq": 16000},
     [("generate", 2, 150), ("play", 2, 0, 1, 0), ("play", 9, 7, 1, 0), ("render", 64), ("render", 64),
      ("render", 64)]),
    ("StereoMixesMonoChannelsIntoBothSides", {"SoundOuputFreq": 16000, "SoundStereo": 1},
     [("generate", 10, 5), ("stereo_generate", 1, 70), ("play", 1, 0, 1, 0), ("rate", 0, 16000),
      ("play", 0, 6, 1, 0), ("render", 48), ("render", 48)]),
    ("PitchHalfTheDefaultRate", {"SoundOuputFreq": 16000},
     [("default_rate", 16000), ("pitch", 8, 0x8000), ("play", 8, 4, 1, 0), ("render", 70)]),
]


def c_array(values):
    lines = []
    for start in range(0, len(values), 16):
        lines.append("    " + ", ".join(str(v) for v in values[start:start + 16]) + ",")
    return "\n".join(lines) if lines else "    0,"


def main():
    out = []
    out.append("// Written by mixer_model.py: the mixer's golden scenarios and what they render.")
    out.append("#pragma once")
    out.append("#include <cstdint>")
    out.append("namespace mixer_golden {")
    for key, values in sorted(SAMPLES.items()):
        out.append(f"inline const int16_t kSample{key}[] = {{")
        out.append(c_array(values))
        out.append("};")
    out.append("struct Sample { const int16_t* values; int32_t count; };")
    out.append("inline const Sample kSamples[] = {")
    for key, values in sorted(SAMPLES.items()):
        out.append(f"    {{kSample{key}, {len(values)}}},")
    out.append("};")
    out.append("struct Step { int32_t op; int32_t a; int32_t b; int32_t c; int32_t d; };")
    out.append("struct Stop { int32_t render; int32_t channel; };")
    out.append("struct Setting { const char* key; int32_t value; };")
    out.append("struct Scenario { const char* name; const Setting* settings; int32_t settingCount;")
    out.append("  const Step* steps; int32_t stepCount; const int16_t* expected; int32_t expectedCount;")
    out.append("  const Stop* stops; int32_t stopCount; };")
    for op, number in OPS.items():
        out.append(f"constexpr int32_t kOp_{op} = {number};")
    entries = []
    for index, (name, settings, steps) in enumerate(SCENARIOS):
        expected, stops = run(name, settings, SAMPLES, steps)
        out.append(f"inline const Setting kSettings{index}[] = {{")
        for key, value in settings.items():
            out.append(f'    {{"{key}", {value}}},')
        out.append('    {nullptr, 0},')
        out.append("};")
        out.append(f"inline const Step kSteps{index}[] = {{")
        for step in steps:
            args = list(step[1:]) + [0] * (4 - len(step[1:]))
            out.append(f"    {{kOp_{step[0]}, {', '.join(str(a) for a in args)}}},")
        out.append("};")
        out.append(f"inline const int16_t kExpected{index}[] = {{")
        out.append(c_array(expected))
        out.append("};")
        out.append(f"inline const Stop kStops{index}[] = {{")
        for render, channel in stops:
            out.append(f"    {{{render}, {channel}}},")
        out.append("    {-1, -1},")
        out.append("};")
        entries.append(f'    {{"{name}", kSettings{index}, {len(settings)}, kSteps{index}, {len(steps)}, '
                       f"kExpected{index}, {len(expected)}, kStops{index}, {len(stops)}}},")
    out.append("inline const Scenario kScenarios[] = {")
    out.extend(entries)
    out.append("};")
    out.append("}  // namespace mixer_golden")
    with open(sys.argv[1], "w") as handle:
        handle.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
