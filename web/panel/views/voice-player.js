// A received (or sent) recording plays inside its bubble: play and pause, the position and the
// length, and the loudness over time the message carries (its bars fill as it plays). The file is
// fetched and opened at the first press of play. A recording this engine cannot play says so and
// offers Save.
import { h } from '../core/dom.js';
import { state } from '../core/state.js';
import { subscribe } from '../core/redraw.js';
import { openFile, openedFor } from '../actions/files.js';
import { WAVEFORM_POINTS, clockText, voiceOf } from '../../shared/voice-note.js';

// The one recording that plays at a time: {key, id, audio, bubble}, `id` the message's record and
// `bubble` its player on screen now. Another one's play stops it.
let playing = null;
// Recordings the engine could not play, by file.
const unplayable = new Set();

const FLAT = Array.from({ length: WAVEFORM_POINTS }, () => 30);

function paint(el, audio, duration) {
  const length = Number.isFinite(audio?.duration) && audio.duration > 0 ? audio.duration : duration;
  const at = audio?.currentTime ?? 0;
  el.querySelector('.voice-time').textContent = length ? `${clockText(at)} / ${clockText(length)}` : clockText(at);
  const done = length ? at / length : 0;
  const bars = el.querySelectorAll('.voice-wave span');
  bars.forEach((bar, i) => bar.classList.toggle('played', (i + 0.5) / bars.length <= done));
  const btn = el.querySelector('.voice-play');
  const paused = !audio || audio.paused;
  btn.textContent = paused ? '▶' : '❚❚';
  btn.setAttribute('aria-label', paused ? 'Play' : 'Pause');
}

function stopPlaying() {
  if (!playing) return;
  playing.audio.pause();
  playing = null;
}

// The player of a message on screen now: the thread may have been drawn again while a file opened.
const playerOf = (id) => [...document.querySelectorAll('#thread .msg')].find((x) => x.dataset.id === id)?.querySelector('.voice-note');

async function toggle(m, key, el, duration, save) {
  if (playing?.key === key && playing.id === m.id) {
    el = playing.bubble;
    if (playing.audio.paused) await playing.audio.play().catch(() => {});
    else playing.audio.pause();
    return paint(el, playing.audio, duration);
  }
  stopPlaying();
  const btn = el.querySelector('.voice-play');
  btn.disabled = true;
  if (openedFor(m)?.status !== 'ready') await openFile(m);
  btn.disabled = false;
  const got = openedFor(m);
  if (got?.status !== 'ready' || !got.url) return;
  el = playerOf(m.id) ?? el;
  const audio = new Audio(got.url);
  playing = { key, id: m.id, audio, bubble: el };
  const redraw = () => playing?.audio === audio && playing.bubble.isConnected && paint(playing.bubble, audio, duration);
  for (const type of ['timeupdate', 'play', 'pause', 'ended', 'loadedmetadata', 'durationchange']) audio.addEventListener(type, redraw);
  audio.addEventListener('error', () => {
    unplayable.add(key);
    if (playing?.audio === audio) {
      el = playing.bubble;
      playing = null;
    }
    el = playerOf(m.id) ?? el;
    if (!el.isConnected) return;
    el.classList.add('voice-unplayable');
    el.querySelector('.voice-time').textContent = 'This recording cannot be played here';
    el.querySelector('.voice-play').disabled = true;
    if (save && !el.contains(save)) el.append(save);
  });
  await audio.play().catch(() => {});
  redraw();
}

/** The body of a recording's bubble; `save` the Save button of its file. */
export function renderVoiceBody(m, info, key, save) {
  const { duration, waveform } = voiceOf(m.tags);
  const shape = waveform ?? FLAT;
  const el = h('div', { class: 'voice-note', 'data-file': key }, [
    h('button', { type: 'button', class: 'voice-play', 'aria-label': 'Play', text: '▶' }),
    h('span', { class: 'voice-wave', 'aria-hidden': 'true' }, shape.map((v) => h('span', { style: `height:${Math.max(8, Math.round(v))}%` }))),
    h('span', { class: 'voice-time', text: duration ? clockText(duration) : 'Voice message' }),
  ]);
  el.querySelector('.voice-play').addEventListener('click', () => toggle(m, key, el, duration, save));
  if (unplayable.has(key)) {
    el.classList.add('voice-unplayable');
    el.querySelector('.voice-time').textContent = 'This recording cannot be played here';
    el.querySelector('.voice-play').disabled = true;
    el.append(save);
  } else if (playing?.key === key && playing.id === m.id) {
    // Drawn again while it plays: this bubble takes over the one on screen before.
    playing.bubble = el;
    paint(el, playing.audio, duration);
  }
  return el;
}

/** Nothing of an account plays on once it has signed out, nor once its bubble is gone. */
export function setupVoicePlayer() {
  subscribe(
    [],
    () => {
      if (playing && (!state.ready || !playing.bubble.isConnected)) stopPlaying();
    },
    { everyPass: true },
  );
}
