// Files in conversations: sending (each file its own upload, shown with its progress and a Cancel
// button until the file message is stored), and opening received ones (fetched, decrypted and, for
// a picture, decoded by the bridge). Opened files are kept by the file they name, so messages naming
// one file share one opening, and within a memory budget: past it, the least recently used files go
// first, those with no bubble near the view before any near it; one that is needed again is opened
// again.
import { call } from '../core/bridge-call.js';
import { redraw, redrawSoon } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { MAX_FILE_BYTES, fileOf, tooLargeText } from '../models/files.js';
import { fileIdentity } from '../../shared/file-message.js';
import { timerFor } from './disappearing.js';

// Uploads under way: uploadId -> {id, peerPkHex, name, sent, total}.
export const uploads = new Map();
// Opened files: file identity -> {status: 'loading' | 'ready' | 'error', picture?: {bitmap, width,
// height}, url?, name?, type?, image?, size?, pictureErr?, err?, cost}. Map order is use order.
export const opened = new Map();
/** The most the opened files may hold: decoded pictures' pixels and files kept to save. */
export const FILES_BUDGET = 64 * 1024 * 1024;
let held = 0;
// Bubbles near the view, by the file they show: identity -> count.
const near = new Map();

let uploadCount = 0;

/**
 * Sends each file to the peer; a file over the cap is refused here, before any upload. `voice`:
 * a recording's {duration, waveform}, sent with it.
 */
export async function sendFiles(peerPkHex, files, { voice } = {}) {
  const jobs = [];
  for (const file of files) {
    if (file.size > MAX_FILE_BYTES) {
      toast(tooLargeText(file.name || 'That file', file.size), 5000);
      continue;
    }
    jobs.push(sendOne(peerPkHex, file, voice));
  }
  await Promise.all(jobs);
}

async function sendOne(peerPkHex, file, voice) {
  const id = `up-${Date.now()}-${++uploadCount}`;
  uploads.set(id, { id, peerPkHex, name: file.name || 'file', sent: 0, total: file.size });
  redraw('thread');
  const expiresIn = timerFor(peerPkHex);
  const res = await call('sendFile', { to: peerPkHex, file, uploadId: id, ...(expiresIn ? { expiresIn } : {}), ...(voice ? { voice } : {}) });
  uploads.delete(id);
  redraw('thread');
  if (!res.ok && res.err !== 'cancelled') toast(`${file.name || 'The file'} was not sent: ${res.err || 'the upload failed'}`, 5000);
  return res;
}

export const cancelUpload = (id) => call('cancelUpload', { uploadId: id });

/** The bridge's progress of an upload (the kestro-upload event). */
export function uploadProgress({ uploadId, sent, total } = {}) {
  const up = uploads.get(uploadId);
  if (!up) return;
  up.sent = Number(sent) || 0;
  up.total = Number(total) || up.total;
  redrawSoon('thread');
}

/** The name of the file a record names, or null when its message cannot be opened. */
export function fileKeyOf(record) {
  const info = fileOf(record);
  return info ? fileIdentity(info) : null;
}

/** The opened file a record names, marked as just used. */
export function openedFor(record) {
  const key = fileKeyOf(record);
  const got = key ? opened.get(key) : undefined;
  if (got) {
    opened.delete(key);
    opened.set(key, got);
  }
  return got;
}

/** What the opened files hold now, in bytes. */
export const heldBytes = () => held;

/** A bubble showing the file `key` came near the view (`isNear`) or left it. */
export function nearView(key, isNear) {
  const n = (near.get(key) || 0) + (isNear ? 1 : -1);
  if (n > 0) near.set(key, n);
  else near.delete(key);
}

function release(key, file) {
  if (opened.get(key) === file) opened.delete(key);
  file.picture?.bitmap?.close?.();
  if (file.url) URL.revokeObjectURL(file.url);
  held -= file.cost || 0;
  file.cost = 0;
}

// Lets go of files until the rest fit the budget: the least recently used first, files out of view
// before any near it; `keep` (the file just opened) stays.
function fitBudget(keep) {
  for (const nearToo of [false, true]) {
    for (const [key, file] of opened) {
      if (held <= FILES_BUDGET) return;
      if (key === keep || !file.cost || (!nearToo && near.has(key))) continue;
      release(key, file);
    }
  }
}

/**
 * Fetches, checks, decrypts and (a picture) decodes a record's file, once for every message that
 * names it; a failure stays as its error. `maxSide`: a picture's largest side wanted, in pixels.
 */
export function openFile(record, { maxSide } = {}) {
  const key = fileKeyOf(record);
  if (!key) return Promise.resolve();
  const got = openedFor(record);
  if (got) return got.job;
  const file = { status: 'loading', cost: 0 };
  opened.set(key, file);
  redrawSoon('thread');
  file.job = call('openFile', { url: record.text, tags: record.tags, senderPkHex: record.senderPkHex, maxSide }).then((res) => {
    if (opened.get(key) !== file) {
      // Let go of meanwhile (sign-out).
      res.picture?.bitmap?.close?.();
      return;
    }
    if (!res.ok) {
      Object.assign(file, { status: 'error', err: res.err || 'the file could not be opened' });
    } else {
      const picture = res.picture?.bitmap ? res.picture : null;
      const url = !picture && res.blob instanceof Blob ? URL.createObjectURL(res.blob) : null;
      const cost = (picture ? picture.bitmap.width * picture.bitmap.height * 4 : 0) + (url ? res.blob.size : 0);
      Object.assign(file, { status: 'ready', picture, url, name: res.name, type: res.type, image: res.image, size: res.size, pictureErr: res.pictureErr || null, cost });
      held += cost;
      fitBudget(key);
    }
    redrawSoon('thread');
  });
  return file.job;
}

/** Lets go of every opened file (at sign-out: the next identity sees none of them). */
export function forgetFiles() {
  for (const [key, file] of [...opened]) release(key, file);
  opened.clear();
  held = 0;
  for (const id of uploads.keys()) cancelUpload(id);
}
