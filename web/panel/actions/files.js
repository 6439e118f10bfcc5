// Files in conversations: sending (each file its own upload, shown with its progress and a Cancel
// button until the file message is stored), and opening received ones (fetched and decrypted by the
// bridge, kept as object URLs for this page's life).
import { call } from '../core/bridge-call.js';
import { redraw, redrawSoon } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { MAX_FILE_BYTES, tooLargeText } from '../models/files.js';
import { timerFor } from './disappearing.js';

// Uploads under way: uploadId -> {id, peerPkHex, name, sent, total}.
export const uploads = new Map();
// Opened files: record id -> {status: 'loading' | 'ready' | 'error', url?, name?, type?, image?, err?}.
export const opened = new Map();

let uploadCount = 0;

/** Sends each file to the peer; a file over the cap is refused here, before any upload. */
export async function sendFiles(peerPkHex, files) {
  const jobs = [];
  for (const file of files) {
    if (file.size > MAX_FILE_BYTES) {
      toast(tooLargeText(file.name || 'That file', file.size), 5000);
      continue;
    }
    jobs.push(sendOne(peerPkHex, file));
  }
  await Promise.all(jobs);
}

async function sendOne(peerPkHex, file) {
  const id = `up-${Date.now()}-${++uploadCount}`;
  uploads.set(id, { id, peerPkHex, name: file.name || 'file', sent: 0, total: file.size });
  redraw('thread');
  const expiresIn = timerFor(peerPkHex);
  const res = await call('sendFile', { to: peerPkHex, file, uploadId: id, ...(expiresIn ? { expiresIn } : {}) });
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

/** Fetches, checks and decrypts a record's file once; a failure stays as its error. */
export async function openFile(record) {
  if (opened.has(record.id)) return;
  opened.set(record.id, { status: 'loading' });
  redrawSoon('thread');
  const res = await call('openFile', { url: record.text, tags: record.tags });
  opened.set(
    record.id,
    res.ok && res.blob instanceof Blob
      ? { status: 'ready', url: URL.createObjectURL(res.blob), name: res.name, type: res.type, image: res.image, size: res.size }
      : { status: 'error', err: res.err || 'the file could not be opened' },
  );
  redrawSoon('thread');
}

/** Lets go of every opened file (at sign-out: the next identity sees none of them). */
export function forgetFiles() {
  for (const file of opened.values()) if (file.url) URL.revokeObjectURL(file.url);
  opened.clear();
  for (const id of uploads.keys()) cancelUpload(id);
}
