// Recording a voice message from the composer's microphone button: the running time and a level
// meter while it records; Escape or × discards it; the send button (or the microphone button again)
// stops it and sends the recording, Opus-encoded, with its length and loudness over time.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { toast } from '../core/toast.js';
import { subscribe } from '../core/redraw.js';
import { sendFiles } from '../actions/files.js';
import { createMediaGrant } from '../../shared/media-grant.js';
import { clockText, shapeWaveform } from '../../shared/voice-note.js';
import { setupVoicePlayer } from './voice-player.js';

const grant = createMediaGrant();
// Containers in the order tried: Opus in WebM is what Chromium records; Ogg where it is offered.
const FORMATS = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/webm'];
const LEVEL_EVERY_MS = 100;
// A press shorter than this is taken for a slip, not a message.
const SHORTEST_S = 0.5;
const LONGEST_S = 15 * 60;

// The recording under way: {peer, stream, recorder, chunks, levels, started, timer, audio, keep}.
let rec = null;

const MIC_FAILURES = {
  NotAllowedError: 'Kestro may not use the microphone. Allow it in your system settings and try again.',
  NotFoundError: 'No microphone was found on this computer.',
  NotReadableError: 'The microphone is in use by another program.',
};

export const recording = () => Boolean(rec);

function bar() {
  let el = $('voiceBar');
  if (!el) {
    el = h('div', { id: 'voiceBar', hidden: '', role: 'status' }, [
      h('button', { id: 'voiceCancel', type: 'button', class: 'icon-btn', title: 'Discard recording', 'aria-label': 'Discard recording', text: '×', onclick: () => stopRecording(false) }),
      h('span', { class: 'voice-dot', 'aria-hidden': 'true' }),
      h('span', { id: 'voiceTime', text: '0:00' }),
      h('span', { class: 'voice-meter', 'aria-hidden': 'true' }, h('span', { id: 'voiceLevel' })),
    ]);
    $('composeInput').before(el);
  }
  return el;
}

function showBar(on) {
  bar().hidden = !on;
  $('composeInput').hidden = on;
  $('compose').classList.toggle('recording', on);
  $('sendBtn').title = on ? 'Send recording' : $('sendBtn').title;
  if (on) $('sendBtn').dataset.mode = 'send';
}

function pickFormat() {
  if (typeof MediaRecorder !== 'function') return null;
  return FORMATS.find((f) => MediaRecorder.isTypeSupported?.(f)) ?? '';
}

/** Starts recording for the open conversation. */
export async function startRecording() {
  if (rec || !state.selected) return;
  const format = pickFormat();
  if (format === null) return toast('This computer cannot record sound here.', 5000);
  const mine = { peer: state.selected, chunks: [], levels: [], keep: false, stream: null };
  rec = mine;
  showBar(true);
  $('voiceTime').textContent = '0:00';
  try {
    await grant.take();
    const stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true }, video: false });
    if (rec !== mine) {
      for (const t of stream.getTracks()) t.stop();
      return;
    }
    mine.stream = stream;
    mine.audio = new AudioContext();
    const analyser = mine.audio.createAnalyser();
    analyser.fftSize = 1024;
    mine.audio.createMediaStreamSource(stream).connect(analyser);
    const samples = new Uint8Array(analyser.fftSize);
    mine.recorder = new MediaRecorder(stream, format ? { mimeType: format, audioBitsPerSecond: 32000 } : undefined);
    mine.recorder.ondataavailable = (e) => e.data?.size && mine.chunks.push(e.data);
    mine.recorder.start(1000);
    mine.started = performance.now();
    mine.timer = setInterval(() => {
      analyser.getByteTimeDomainData(samples);
      let sum = 0;
      for (const v of samples) sum += (v - 128) * (v - 128);
      const level = Math.min(1, Math.sqrt(sum / samples.length) / 64);
      mine.levels.push(level);
      const seconds = (performance.now() - mine.started) / 1000;
      $('voiceTime').textContent = clockText(seconds);
      $('voiceLevel').style.width = `${Math.round(level * 100)}%`;
      if (seconds >= LONGEST_S) stopRecording(true);
    }, LEVEL_EVERY_MS);
  } catch (e) {
    finish(mine);
    toast(MIC_FAILURES[e?.name] ?? 'The microphone could not be started.', 5000);
  }
}

function finish(mine) {
  clearInterval(mine.timer);
  for (const t of mine.stream?.getTracks() ?? []) t.stop();
  mine.audio?.close().catch(() => {});
  grant.release();
  if (rec === mine) rec = null;
  showBar(false);
  $('sendBtn').dataset.mode = 'mic';
  $('sendBtn').title = 'Record a voice message';
}

/** Stops the recording: sent when `send`, else discarded. */
export async function stopRecording(send) {
  const mine = rec;
  if (!mine) return;
  rec = null;
  const recorder = mine.recorder;
  const seconds = mine.started ? (performance.now() - mine.started) / 1000 : 0;
  if (recorder && recorder.state !== 'inactive') {
    const stopped = new Promise((resolve) => (recorder.onstop = resolve));
    recorder.stop();
    await stopped;
  }
  finish(mine);
  if (!send || !recorder) return;
  if (seconds < SHORTEST_S) return toast('Hold on a little longer to record a voice message.');
  const type = (recorder.mimeType || 'audio/webm').split(';')[0];
  const blob = new Blob(mine.chunks, { type });
  const ext = type === 'audio/ogg' ? 'ogg' : 'webm';
  const file = new File([blob], `voice-${new Date().toISOString().slice(0, 19).replace(/[-:T]/g, '')}.${ext}`, { type });
  await sendFiles(mine.peer, [file], { voice: { duration: seconds, waveform: shapeWaveform(mine.levels) } });
}

export function setupVoiceRecorder() {
  setupVoicePlayer();
  // A sign-out discards a recording under way.
  subscribe([], () => !state.ready && rec && stopRecording(false), { everyPass: true });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && rec) {
      ev.preventDefault();
      stopRecording(false);
    }
  });
}
