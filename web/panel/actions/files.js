// Files in conversations: sending (each file its own upload, shown with its progress and a Cancel
// button until the file message is stored), and opening received ones (fetched, decrypted and, for
// a picture, decoded by the bridge), kept in `core/opened-files.js` within its memory budget.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed, changedSoon } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { fileReady, isOpened, releaseAll, startFile, usedFile } from '../core/opened-files.js';
import { MAX_FILE_BYTES, fileOf, tooLargeText } from '../models/files.js';
import { fileIdentity } from '../../shared/file-message.js';
import { timerFor } from './disappearing.js';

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
  const id = `up-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
  const uploads = state.uploads;
  uploads.set(id, { id, peerPkHex, name: file.name || 'file', sent: 0, total: file.size });
  changed('files');
  const expiresIn = timerFor(peerPkHex);
  const res = await call('sendFile', { to: peerPkHex, file, uploadId: id, ...(expiresIn ? { expiresIn } : {}), ...(voice ? { voice } : {}) });
  uploads.delete(id);
  changed('files');
  if (!res.ok && res.err !== 'cancelled') toast(`${file.name || 'The file'} was not sent: ${res.err || 'the upload failed'}`, 5000);
  return res;
}

export const cancelUpload = (id) => call('cancelUpload', { uploadId: id });

/** The bridge's progress of an upload (the kestro-upload event). */
export function uploadProgress({ uploadId, sent, total } = {}) {
  const up = state.uploads.get(uploadId);
  if (!up) return;
  up.sent = Number(sent) || 0;
  up.total = Number(total) || up.total;
  changedSoon('files');
}

/** The name of the file a record names, or null when its message cannot be opened. */
export function fileKeyOf(record) {
  const info = fileOf(record);
  return info ? fileIdentity(info) : null;
}

/** The opened file a record names, marked as just used. */
export const openedFor = (record) => usedFile(fileKeyOf(record));

/**
 * Fetches, checks, decrypts and (a picture) decodes a record's file, once for every message that
 * names it; a failure stays as its error. `maxSide`: a picture's largest side wanted, in pixels.
 */
export function openFile(record, { maxSide } = {}) {
  const key = fileKeyOf(record);
  if (!key) return Promise.resolve();
  const got = openedFor(record);
  if (got) return got.job;
  const file = startFile(key);
  changedSoon('files');
  file.job = call('openFile', { url: record.text, tags: record.tags, senderPkHex: record.senderPkHex, maxSide }).then((res) => {
    if (!isOpened(key, file)) {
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
      Object.assign(file, { status: 'ready', picture, url, name: res.name, type: res.type, image: res.image, size: res.size, pictureErr: res.pictureErr || null });
      fileReady(key, file, cost);
    }
    changedSoon('files');
  });
  return file.job;
}

/** At the end of a session: every opened file let go of, every upload under way cancelled. */
export function forgetFiles() {
  releaseAll();
  for (const id of state.uploads.keys()) cancelUpload(id);
}
