"""Prints a Standard MIDI File as an independent reader (mido) sees it, one line a fact:
   file TYPE TICKS_PER_BEAT TRACKS
   tempo TRACK TICK MICROSECONDS_PER_BEAT
   note TRACK TICK STATUS NOTE VELOCITY     (STATUS: 0x90 | channel for on, 0x80 | channel for off)
"""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print("file", midi.type, midi.ticks_per_beat, len(midi.tracks))
for number, track in enumerate(midi.tracks):
    tick = 0
    for message in track:
        tick += message.time
        if message.type == "set_tempo":
            print("tempo", number, tick, message.tempo)
        elif message.type in ("note_on", "note_off"):
            status = (0x90 if message.type == "note_on" else 0x80) | message.channel
            print("note", number, tick, status, message.note, message.velocity)
