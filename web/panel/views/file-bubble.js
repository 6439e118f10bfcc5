// The body of a file message's bubble: a picture inline (a box of its size while it loads), any
// other file as a card with its name, size and Save; a file that failed its check or would not
// decrypt as an error card, never as a picture, and a picture that would not decode as a card that
// says so and offers Save. A stranger's picture waits for "Load picture".
//
// A picture is drawn on a canvas from the pixels the bridge decoded (never an <img> of the peer's
// bytes). Pictures are opened as their bubbles come near the view, and a canvas holds its pixels only
// while its bubble is near the view (within a screen's height of it).
import { $, h } from '../core/dom.js';
import { state } from '../core/state.js';
import { nearView } from '../core/opened-files.js';
import { cancelUpload, fileKeyOf, openFile, openedFor } from '../actions/files.js';
import { algorithmText, fetchesFrom, fileBadge, fileOf, isFileRecord, pictureBox, sizeText, unsupportedAlgorithm } from '../models/files.js';
import { isAudioType } from '../../shared/voice-note.js';
import { renderVoiceBody } from './voice-player.js';

const PICTURE_MAX = 260;
// The pixels a picture is decoded at: its box on this screen.
const pictureSide = () => Math.ceil(PICTURE_MAX * Math.min(3, Math.max(1, Number(globalThis.devicePixelRatio) || 1)));

function saveFile(file) {
  const a = h('a', { href: file.url, download: file.name || 'file', rel: 'noopener', hidden: '' });
  document.body.append(a);
  a.click();
  a.remove();
}

function errorCard(text, { title = 'This file could not be opened', save = null } = {}) {
  return h('div', { class: 'file-card file-error', role: 'note' }, [
    h('span', { class: 'file-icon', text: '!' }),
    h('span', { class: 'file-info' }, [
      h('span', { class: 'msg-text file-name', text: title }),
      h('span', { class: 'file-size', text: text }),
    ]),
    save,
  ]);
}

function saveButton(m, got) {
  return h('button', {
    type: 'button',
    class: 'btn-small file-save',
    text: got?.status === 'loading' ? 'Loading…' : 'Save',
    disabled: got?.status === 'loading' ? '' : null,
    onclick: async () => {
      if (openedFor(m)?.status !== 'ready') await openFile(m);
      const now = openedFor(m);
      if (now?.status === 'ready' && now.url) saveFile(now);
    },
  });
}

// Picture frames on screen: frame -> {record, auto}; and those near the view.
const frames = new Map();
const nearFrames = new Set();
let observer = null;
let pruneQueued = false;

// Frames of bubbles drawn over are let go of once the thread is drawn again.
function prune() {
  pruneQueued = false;
  for (const frame of frames.keys()) {
    if (frame.isConnected) continue;
    observer?.unobserve(frame);
    frames.delete(frame);
    if (nearFrames.delete(frame)) nearView(frame.dataset.file, false);
  }
}

function draw(frame) {
  const canvas = frame.querySelector('canvas');
  const bitmap = openedFor(frames.get(frame)?.record)?.picture?.bitmap;
  if (!canvas || !bitmap || canvas.dataset.drawn) return;
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  canvas.dataset.drawn = '1';
}

function seen(entries) {
  for (const e of entries) {
    const frame = e.target;
    const shown = frames.get(frame);
    if (!shown || !frame.isConnected) continue;
    const canvas = frame.querySelector('canvas');
    if (e.isIntersecting) {
      if (!nearFrames.has(frame)) nearView(frame.dataset.file, true);
      nearFrames.add(frame);
      // A picture let go of while out of view is opened again as it comes back.
      const got = openedFor(shown.record);
      if (got?.picture) draw(frame);
      else if (!got && (shown.auto || canvas)) openFile(shown.record, { maxSide: pictureSide() });
    } else {
      if (nearFrames.delete(frame)) nearView(frame.dataset.file, false);
      // Far from the view a canvas keeps no pixels.
      if (canvas?.dataset.drawn) {
        canvas.width = canvas.height = 0;
        delete canvas.dataset.drawn;
      }
    }
  }
}

function watch(frame, record, auto) {
  const root = $('thread');
  if (typeof IntersectionObserver !== 'function' || !root) {
    if (auto && !openedFor(record)) openFile(record, { maxSide: pictureSide() });
    return;
  }
  observer ??= new IntersectionObserver(seen, { root, rootMargin: '100% 0px' });
  frames.set(frame, { record, auto });
  observer.observe(frame);
  if (!pruneQueued) {
    pruneQueued = true;
    queueMicrotask(prune);
  }
}

function pictureBody(m, info, got) {
  const box = pictureBox(info.dim, PICTURE_MAX);
  const frame = h('div', { class: 'file-picture', style: `width:${box.width}px;height:${box.height}px`, 'data-file': fileKeyOf(m) });
  const auto = m.direction === 'out' || fetchesFrom(state, m.peerPkHex);
  if (got?.status === 'ready') {
    const { width, height } = got.picture;
    frame.append(h('canvas', { class: 'file-canvas', role: 'img', 'aria-label': info.name, 'data-width': width, 'data-height': height, width: 0, height: 0, style: `width:${box.width}px;height:${box.height}px` }));
  } else if (got?.status === 'loading' || (!got && auto)) {
    frame.append(h('span', { class: 'file-wait', text: 'Loading…' }));
  } else {
    frame.append(h('button', { type: 'button', class: 'btn-small file-load', text: 'Load picture', onclick: () => openFile(m, { maxSide: pictureSide() }) }));
  }
  watch(frame, m, auto);
  return [frame, h('span', { class: 'msg-text file-caption', text: info.name })];
}

function cardBody(m, info, got) {
  const size = sizeText(got?.size ?? info.size);
  return h('div', { class: 'file-card' }, [
    h('span', { class: 'file-icon', text: fileBadge(info) }),
    h('span', { class: 'file-info' }, [
      h('span', { class: 'msg-text file-name', text: info.name }),
      h('span', { class: 'file-size', text: [size, info.type].filter(Boolean).join(' · ') }),
    ]),
    saveButton(m, got),
  ]);
}

/** The file part of a file message's bubble. */
export function renderFileBody(m) {
  const info = fileOf(m);
  if (!info) {
    const algorithm = isFileRecord(m) ? unsupportedAlgorithm(m.tags) : null;
    return errorCard(algorithm ? algorithmText(algorithm) : 'the message does not say how to open it');
  }
  const got = openedFor(m);
  if (got?.status === 'error') return errorCard(got.err);
  if (got?.status === 'ready' && got.image && !got.picture) {
    return errorCard(got.pictureErr || 'the picture is damaged', { title: 'Picture could not be shown', save: saveButton(m, got) });
  }
  if (isAudioType(info.type)) return h('div', { class: 'file-body' }, renderVoiceBody(m, info, fileKeyOf(m), saveButton(m, got)));
  const picture = info.image && (!got || got.image !== false);
  return h('div', { class: 'file-body' }, picture ? pictureBody(m, info, got) : cardBody(m, info, got));
}

/** The uploads to a peer under way, each with its progress and a Cancel button. */
export function renderUploads(peerPkHex) {
  return [...state.uploads.values()]
    .filter((u) => u.peerPkHex === peerPkHex)
    .map((u) =>
      h('div', { class: 'upload-row', 'data-upload': u.id }, [
        h('span', { class: 'upload-name', text: u.name }),
        h('progress', { max: String(u.total || 1), value: String(Math.min(u.sent, u.total || 1)) }),
        h('button', { type: 'button', class: 'btn-small upload-cancel', text: 'Cancel', onclick: () => cancelUpload(u.id) }),
      ]),
    );
}
