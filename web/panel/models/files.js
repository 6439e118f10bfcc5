// Files in conversations, as the panel shows them: what a file message says about its file, its
// size in words, the box a picture takes while it loads, and whose files load without asking.
import { KIND_FILE, MAX_FILE_BYTES, algorithmText, readFileTags, unsupportedAlgorithm } from '../../shared/file-message.js';
import { clockText, isAudioType, voiceOf } from '../../shared/voice-note.js';

export { MAX_FILE_BYTES, algorithmText, unsupportedAlgorithm };

export const isFileRecord = (r) => r?.kind === KIND_FILE;

/** The file a record names (see readFileTags), or null when its message cannot be opened. */
export const fileOf = (r) => (isFileRecord(r) ? readFileTags(r.tags, r.text) : null);

/** "812 B", "14 KB", "3.4 MB" (binary multiples, as the 25 MiB cap is). */
export function sizeText(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n < 0) return '';
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${Math.round(n / 1024)} KB`;
  const mb = n / (1024 * 1024);
  return `${mb < 10 ? mb.toFixed(1) : Math.round(mb)} MB`;
}

/** The refusal shown for a file over the cap, before anything is uploaded. */
export function tooLargeText(name, bytes) {
  return `${name} is ${sizeText(bytes)}: files larger than 25 MB cannot be sent`;
}

/**
 * The box a picture takes on screen, from its `dim` (width and height at most `max`, the ratio
 * kept); a square of `max / 2` when the message names no size.
 */
export function pictureBox(dim, max = 260) {
  if (!dim) return { width: max / 2, height: max / 2 };
  const scale = Math.min(1, max / dim.width, max / dim.height);
  return { width: Math.max(1, Math.round(dim.width * scale)), height: Math.max(1, Math.round(dim.height * scale)) };
}

/**
 * Whether a conversation's files are fetched as they arrive: fetching shows the file's server the
 * user's address, so only where the bridge does not call the conversation a request (a contact,
 * someone the user has written to or accepted, a group of known people).
 */
export const fetchesFrom = (state, key) => !state.requests.has(key);

/** A file message's line in the conversation list. */
export function fileLine(r) {
  const info = fileOf(r);
  if (!info) return 'File';
  if (isAudioType(info.type)) {
    const { duration } = voiceOf(r.tags);
    return duration ? `Voice message (${clockText(duration)})` : 'Voice message';
  }
  return `${info.image ? 'Picture' : 'File'}: ${info.name}`;
}

/** The short label of a file's kind on its card: its extension, else its type's second half. */
export function fileBadge(info) {
  const ext = /\.([a-z0-9]{1,5})$/i.exec(info.name)?.[1];
  return (ext || info.type.split('/')[1] || 'file').slice(0, 5).toUpperCase();
}
