// Voice messages are file messages of an audio type that also say how long they last and how loud
// they are over time, the way other Nostr clients tag voice notes: "duration" in seconds and
// "waveform" as amplitudes from 0 to 100 separated by spaces.

export const WAVEFORM_POINTS = 48;
// Longer than anyone records in one go; a value past it is not believed.
const MAX_DURATION = 6 * 3600;

export const isAudioType = (type) => /^audio\/[a-z0-9.+-]+$/.test(String(type ?? ''));

/** The tags of a recording of `duration` seconds with the amplitudes `waveform` (0-100 each). */
export function voiceTags({ duration, waveform } = {}) {
  const tags = [];
  const seconds = Number(duration);
  if (Number.isFinite(seconds) && seconds > 0 && seconds <= MAX_DURATION) tags.push(['duration', String(Math.max(1, Math.round(seconds)))]);
  const points = Array.isArray(waveform) ? waveform.slice(0, WAVEFORM_POINTS).map(Number) : [];
  if (points.length && points.every((v) => Number.isFinite(v))) {
    tags.push(['waveform', points.map((v) => Math.round(Math.min(100, Math.max(0, v)))).join(' ')]);
  }
  return tags;
}

/** What a message's tags say of its recording: {duration, waveform}, each null when not said. */
export function voiceOf(tags) {
  const first = (name) => (Array.isArray(tags) ? tags.find((t) => Array.isArray(t) && t[0] === name && typeof t[1] === 'string')?.[1] : null) ?? null;
  const seconds = Number(first('duration'));
  const values = (first('waveform') ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 256).map(Number);
  return {
    duration: Number.isFinite(seconds) && seconds > 0 && seconds <= MAX_DURATION ? seconds : null,
    waveform: values.length && values.every((v) => Number.isFinite(v) && v >= 0 && v <= 100) ? values : null,
  };
}

/** The amplitudes of a recording, `points` of them scaled so the loudest is 100. */
export function shapeWaveform(levels, points = WAVEFORM_POINTS) {
  if (!levels.length) return [];
  const out = [];
  for (let i = 0; i < points; i++) {
    const from = Math.floor((i * levels.length) / points);
    const to = Math.max(from + 1, Math.floor(((i + 1) * levels.length) / points));
    const slice = levels.slice(from, to);
    out.push(slice.reduce((a, b) => a + b, 0) / slice.length);
  }
  const loudest = Math.max(...out);
  return loudest > 0 ? out.map((v) => Math.round((v / loudest) * 100)) : out.map(() => 0);
}

/** "0:07", "12:30": a length in minutes and seconds. */
export function clockText(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
