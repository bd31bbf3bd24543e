#!/usr/bin/env python3
"""Klapo's renders beside Hydrogen's (`h2cli`) and LMMS's (`lmms render`), the same material for
all three, each program in turn in one sitting: wall time and peak resident size of a render.

The material: the eight one-shot sounds of Klapo's kit, sixteenths on all eight at 120 BPM, for
60 s and for 600 s, plain and with a pitch of its own on every note (Klapo: a freq curve, and
once more with the rate gliding into each hit; Hydrogen: each note's pitch; LMMS: each note's
key). Every render is 44.1 kHz 16-bit WAV. The Hydrogen song and the LMMS project are written
here from their documented XML formats; Hydrogen runs with its Fake audio driver in a home of
its own (so the user's settings are neither read nor changed) and JACK_NO_START_SERVER=1.

Each case is rendered --runs times (3 unless told) by each program in turn; the medians are
given, and the ratios Klapo / Hydrogen and Klapo / LMMS. Wall time and peak memory come from
the peak_rss helper (the child's own ru_maxrss, from exec to exit). A render whose file is
missing, silent or not about as long as asked fails the benchmark.

Skips (exit 0, "skipped") unless both h2cli and lmms are installed. Last line:
klapo_plain_600_s= hydrogen_plain_600_s= lmms_plain_600_s= klapo_pitch_600_s=
hydrogen_pitch_600_s= lmms_pitch_600_s= klapo_glide_600_s= klapo_rss_mib= hydrogen_rss_mib=
lmms_rss_mib= (the largest peak over the cases) plain_ratio_h2= pitch_ratio_h2= glide_ratio_h2=
plain_ratio_lmms= pitch_ratio_lmms=
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import wave

STEPS = 650
PERIOD_US = 125000  # a sixteenth at 120 BPM
TICKS_PER_BAR = 192  # both Hydrogen and LMMS count 48 ticks to a quarter note
SIXTEENTH_TICKS = TICKS_PER_BAR // 16
SECONDS_PER_BAR = 2.0  # 4/4 at 120 BPM


def semitones(step):
    """A pitch of its own for every note, -2 to +2 semitones."""
    return (step * 7) % 5 - 2


def write_klapo(path, sounds, pitch, glide):
    """The session: every step a hit, one step per 125 ms pulse."""
    tracks = []
    for t, sound in enumerate(sounds):
        tracks.append({
            "sound": sound, "muted": False, "zoomed": False, "lumpiness": 0,
            # A freq of 1 is freqRange Hz above the sound's own rate; about two semitones.
            "freqRange": 5000 if pitch else 0, "glissTime": 30000 if glide else 0,
            "speed": 1, "trackGain": 1, "position": 0, "loopLeft": 0, "loopRight": STEPS - 1,
            "hits": list(range(STEPS)), "events": [0.0] * STEPS,
            "pan": [((s + t) % 5 - 2) / 2.0 for s in range(STEPS)],
            "gain": [0.15] * STEPS,
            "freq": [semitones(s) / 2.0 if pitch else 0.0 for s in range(STEPS)],
        })
    with open(path, "w") as f:
        json.dump({"format": "klapo-session", "version": 1, "micropulsePeriod": PERIOD_US,
                   "activeTrack": 0, "tracks": tracks}, f)


def write_hydrogen(path, sounds, seconds, pitch):
    """A song of one bar-long pattern of sixteenths on all instruments, played once a bar."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<song>", "<version>1.2.0</version>",
           "<bpm>120</bpm>", "<volume>0.5</volume>", "<metronomeVolume>0</metronomeVolume>",
           "<name>sixteenths</name>", "<author></author>", "<notes></notes>",
           "<license></license>", "<loopEnabled>false</loopEnabled>", "<mode>song</mode>",
           "<humanize_time>0</humanize_time>", "<humanize_velocity>0</humanize_velocity>",
           "<swing_factor>0</swing_factor>",
           "<componentList><drumkitComponent><id>0</id><name>Main</name>"
           "<volume>1</volume></drumkitComponent></componentList>", "<instrumentList>"]
    for i, sound in enumerate(sounds):
        out.append(
            "<instrument><id>%d</id><name>hit%d</name><volume>1</volume>"
            "<isMuted>false</isMuted><isSoloed>false</isSoloed><pan_L>1</pan_L><pan_R>1</pan_R>"
            "<pitchOffset>0</pitchOffset><randomPitchFactor>0</randomPitchFactor><gain>1</gain>"
            "<applyVelocity>true</applyVelocity><filterActive>false</filterActive>"
            "<filterCutoff>1</filterCutoff><filterResonance>0</filterResonance>"
            "<Attack>0</Attack><Decay>0</Decay><Sustain>1</Sustain><Release>1000</Release>"
            "<muteGroup>-1</muteGroup><isStopNote>false</isStopNote>"
            "<sampleSelectionAlgo>VELOCITY</sampleSelectionAlgo><isHihat>-1</isHihat>"
            "<lower_cc>0</lower_cc><higher_cc>127</higher_cc>"
            "<instrumentComponent><component_id>0</component_id><gain>1</gain>"
            "<layer><filename>%s</filename><min>0</min><max>1</max><gain>1</gain>"
            "<pitch>0</pitch></layer></instrumentComponent></instrument>" % (i, i, sound))
    out.append("</instrumentList><patternList><pattern><name>bar</name><info></info>"
               "<category>not_categorized</category><size>%d</size><denominator>4</denominator>"
               "<noteList>" % TICKS_PER_BAR)
    for step in range(16):
        for i in range(len(sounds)):
            out.append(
                "<note><position>%d</position><leadlag>0</leadlag><velocity>0.8</velocity>"
                "<pan>%g</pan><pitch>%d</pitch><key>C0</key><length>-1</length>"
                "<instrument>%d</instrument><note_off>false</note_off>"
                "<probability>1</probability></note>"
                % (step * SIXTEENTH_TICKS, ((step + i) % 5 - 2) / 2.0,
                   semitones(step) if pitch else 0, i))
    out.append("</noteList></pattern></patternList><patternSequence>")
    out.extend(["<group><patternID>bar</patternID></group>"] * int(seconds / SECONDS_PER_BAR))
    out.append("</patternSequence></song>")
    with open(path, "w") as f:
        f.write("\n".join(out))


def write_lmms(path, sounds, seconds, pitch):
    """A project of one sample track per sound, each one clip of sixteenths as long as asked."""
    bars = int(seconds / SECONDS_PER_BAR)
    out = ['<?xml version="1.0"?>', "<!DOCTYPE lmms-project>",
           '<lmms-project version="1.0" creator="LMMS" creatorversion="1.2.2" type="song">',
           '<head timesig_numerator="4" timesig_denominator="4" bpm="120" mastervol="100"'
           ' masterpitch="0"/>', "<song>", '<trackcontainer type="song">']
    for i, sound in enumerate(sounds):
        out.append('<track type="0" name="hit%d" muted="0" solo="0">' % i)
        out.append('<instrumenttrack vol="100" pan="0" pitch="0" basenote="57" pitchrange="1"'
                   ' fxch="0" usemasterpitch="1"><instrument name="audiofileprocessor">'
                   '<audiofileprocessor src="%s" reversed="0" looped="0" amp="100" stutter="0"'
                   ' sframe="0" eframe="1" interp="1"/></instrument></instrumenttrack>' % sound)
        out.append('<pattern type="1" pos="0" steps="%d" muted="0" name="">' % (bars * 16))
        for n in range(bars * 16):
            out.append('<note pos="%d" len="%d" key="%d" vol="80" pan="%d"/>'
                       % (n * SIXTEENTH_TICKS, SIXTEENTH_TICKS,
                          57 + (semitones(n % 16) if pitch else 0), ((n + i) % 5 - 2) * 50))
        out.append("</pattern></track>")
    out.append("</trackcontainer></song></lmms-project>")
    with open(path, "w") as f:
        f.write("\n".join(out))


def hydrogen_home(folder):
    """A home whose Hydrogen settings choose the Fake audio driver (no sound device, no JACK)."""
    home = os.path.join(folder, "h2home")
    os.makedirs(os.path.join(home, ".hydrogen"), exist_ok=True)
    with open("/usr/share/hydrogen/data/hydrogen.default.conf") as f:
        conf = f.read()
    start = conf.find("<audio_driver>")
    end = conf.find("</audio_driver>")
    if start < 0 or end < 0:
        sys.exit("compare: no <audio_driver> in Hydrogen's default settings")
    conf = conf[:start] + "<audio_driver>Fake" + conf[end:]
    with open(os.path.join(home, ".hydrogen", "hydrogen.conf"), "w") as f:
        f.write(conf)
    return home


def check_render(path, seconds, who):
    """Fails unless `path` is a WAV about `seconds` long with sound in it."""
    try:
        with wave.open(path, "rb") as w:
            length = w.getnframes() / float(w.getframerate())
            frames = w.readframes(min(w.getnframes(), w.getframerate() * 5))
    except (OSError, wave.Error, EOFError) as error:
        sys.exit("compare: %s wrote no WAV (%s)" % (who, error))
    if abs(length - seconds) > 3:
        sys.exit("compare: %s rendered %.1f s of %.0f" % (who, length, seconds))
    if not any(frames):
        sys.exit("compare: %s rendered silence" % who)


def measure(peak_rss, command, env, out, seconds, who):
    """(wall seconds, peak resident bytes) of one render."""
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run([peak_rss] + command, env=env, stdin=subprocess.DEVNULL,
                         capture_output=True)
    said = dict(field.split("=") for field in run.stdout.decode().split() if "=" in field)
    if run.returncode != 0 or "status" not in said:
        sys.exit("compare: peak_rss could not run %s" % " ".join(command))
    if said["status"] != "0":
        # LMMS 1.2 now and then aborts on its way out ("QThread: Destroyed while thread is
        # still running") after the whole file is written: the render counts if its file does.
        if not os.path.exists(out):
            sys.exit("compare: %s failed (%s): %s" % (who, " ".join(command),
                                                     run.stderr.decode(errors="replace")[-2000:]))
        print("  (%s ended with status %s after writing its file)" % (who, said["status"]))
    check_render(out, seconds, who)
    return float(said["wall_s"]), int(said["peak_kib"]) * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--klapo", required=True)
    parser.add_argument("--kit", required=True, help="the folder of Klapo's eight sounds")
    parser.add_argument("--peak-rss", required=True, help="the peak_rss helper")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", default="60,600")
    args = parser.parse_args()
    h2cli, lmms = shutil.which("h2cli"), shutil.which("lmms")
    if h2cli is None or lmms is None:
        print("compare: skipped: needs both h2cli and lmms installed")
        return 0
    sounds = sorted(os.path.join(os.path.abspath(args.kit), name)
                    for name in os.listdir(args.kit) if name.endswith(".wav"))[:8]
    if len(sounds) != 8:
        sys.exit("compare: %s has not eight sounds" % args.kit)
    mib = 1024.0 * 1024.0

    folder = tempfile.mkdtemp(prefix="compare.")
    try:
        env = dict(os.environ, JACK_NO_START_SERVER="1")
        h2env = dict(env, HOME=hydrogen_home(folder))
        # LMMS keeps its settings in the home too, and needs no display to render.
        lmmsenv = dict(env, HOME=os.path.join(folder, "lmmshome"), QT_QPA_PLATFORM="offscreen")
        os.makedirs(lmmsenv["HOME"], exist_ok=True)
        root = ["--allowroot"] if os.getuid() == 0 else []
        out = os.path.join(folder, "out.wav")
        results = {}
        print("eight one-shot sounds (%s), sixteenths on all eight at 120 BPM, 44.1 kHz 16-bit;"
              " median of %d runs each" % (args.kit, args.runs))
        for seconds in [float(s) for s in args.seconds.split(",")]:
            for case in ["plain", "pitch", "glide"]:
                pitch = case != "plain"
                session = os.path.join(folder, "%s.klapo" % case)
                write_klapo(session, sounds, pitch, case == "glide")
                commands = {"klapo": ([args.klapo, "--render", out, "--seconds", "%g" % seconds,
                                       "--format", "wav16", session], env)}
                if case != "glide":
                    song = os.path.join(folder, "%s.h2song" % case)
                    write_hydrogen(song, sounds, seconds, pitch)
                    project = os.path.join(folder, "%s.mmp" % case)
                    write_lmms(project, sounds, seconds, pitch)
                    commands["hydrogen"] = ([h2cli, "-s", song, "-o", out, "-r", "44100",
                                             "-b", "16"], h2env)
                    commands["lmms"] = ([lmms] + root + ["render", project, "-o", out, "-f",
                                                         "wav", "-s", "44100"], lmmsenv)
                runs = {who: [] for who in commands}
                # Each program in turn, the turns repeated, so that a slow moment of the machine
                # falls on all of them alike.
                for _ in range(args.runs):
                    for who, (command, child_env) in commands.items():
                        runs[who].append(measure(args.peak_rss, command, child_env, out, seconds,
                                                 "%s %s %g s" % (who, case, seconds)))
                line = "%-5s %4.0f s:" % (case, seconds)
                for who, measured in runs.items():
                    wall = statistics.median(m[0] for m in measured)
                    peak = statistics.median(m[1] for m in measured)
                    results[(who, case, seconds)] = (wall, peak)
                    line += "  %s %6.2f s %6.1f MiB" % (who, wall, peak / mib)
                klapo = results[("klapo", case, seconds)][0]
                for who in ("hydrogen", "lmms"):
                    if (who, case, seconds) in results:
                        line += "  klapo/%s %.2f" % (who, klapo / results[(who, case, seconds)][0])
                print(line)
                sys.stdout.flush()
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    longest = max(s for (_, _, s) in results)

    def wall(who, case):
        return results[(who, case, longest)][0]

    def rss(who):
        return max(p for (w, _, _), (_, p) in results.items() if w == who) / mib

    last = ("klapo_plain_{0:.0f}_s={1:.2f} hydrogen_plain_{0:.0f}_s={2:.2f} "
            "lmms_plain_{0:.0f}_s={3:.2f} klapo_pitch_{0:.0f}_s={4:.2f} "
            "hydrogen_pitch_{0:.0f}_s={5:.2f} lmms_pitch_{0:.0f}_s={6:.2f} "
            "klapo_glide_{0:.0f}_s={7:.2f}").format(
        longest, wall("klapo", "plain"), wall("hydrogen", "plain"), wall("lmms", "plain"),
        wall("klapo", "pitch"), wall("hydrogen", "pitch"), wall("lmms", "pitch"),
        wall("klapo", "glide"))
    last += " klapo_rss_mib=%.1f hydrogen_rss_mib=%.1f lmms_rss_mib=%.1f" % (
        rss("klapo"), rss("hydrogen"), rss("lmms"))
    last += (" plain_ratio_h2=%.2f pitch_ratio_h2=%.2f glide_ratio_h2=%.2f plain_ratio_lmms=%.2f"
             " pitch_ratio_lmms=%.2f") % (
        wall("klapo", "plain") / wall("hydrogen", "plain"),
        wall("klapo", "pitch") / wall("hydrogen", "pitch"),
        wall("klapo", "glide") / wall("hydrogen", "pitch"),
        wall("klapo", "plain") / wall("lmms", "plain"),
        wall("klapo", "pitch") / wall("lmms", "pitch"))
    print(last)
    return 0


if __name__ == "__main__":
    sys.exit(main())
