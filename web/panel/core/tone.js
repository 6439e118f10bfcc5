// The new-message sound: two short soft notes made with Web Audio (no sound file). Silent where
// the page may not play audio.
const NOTES = [
  { hz: 880, at: 0 },
  { hz: 1320, at: 0.11 },
];
const NOTE_S = 0.16;
const PEAK = 0.12;

let context = null;

export function playChime() {
  const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (!Ctx) return;
  try {
    context ??= new Ctx();
    if (context.state === 'suspended') context.resume().catch(() => {});
    const start = context.currentTime + 0.01;
    for (const { hz, at } of NOTES) {
      const osc = context.createOscillator();
      const gain = context.createGain();
      osc.type = 'sine';
      osc.frequency.value = hz;
      const t = start + at;
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(PEAK, t + 0.015);
      gain.gain.linearRampToValueAtTime(0, t + NOTE_S);
      osc.connect(gain).connect(context.destination);
      osc.start(t);
      osc.stop(t + NOTE_S + 0.02);
    }
  } catch {
    // no audio output: the chime is a nicety
  }
}
