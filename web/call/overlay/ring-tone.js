// The incoming ring, synthesised: every 1.6 s a 440 Hz tone and, 0.4 s later, a 480 Hz one.
const CYCLE_MS = 1600;
const TONES = [
  { hz: 440, at: 0 },
  { hz: 480, at: 0.4 },
];

export function createRingTone(win = globalThis) {
  let ctx = null;
  let timer = null;

  function cycle() {
    if (!ctx) return;
    const t0 = ctx.currentTime;
    for (const { hz, at } of TONES) {
      const start = t0 + at;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = hz;
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(0.2, start + 0.03);
      gain.gain.linearRampToValueAtTime(0, start + 0.35);
      osc.connect(gain).connect(ctx.destination);
      osc.start(start);
      osc.stop(start + 0.4);
    }
  }

  function stop() {
    clearInterval(timer);
    timer = null;
    if (ctx) ctx.close().catch(() => {});
    ctx = null;
  }

  function start() {
    stop();
    try {
      const Ctx = win.AudioContext ?? win.webkitAudioContext;
      ctx = new Ctx();
    } catch {
      ctx = null; // rings silently: the overlay alone shows the ring
      return;
    }
    cycle();
    timer = setInterval(cycle, CYCLE_MS);
  }

  return { start, stop, get playing() { return ctx !== null; } };
}
