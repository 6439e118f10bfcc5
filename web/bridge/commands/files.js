// Files in conversations and the user's file servers: a file sent is encrypted under a fresh key,
// uploaded to the first of the user's Blossom servers that takes it and announced to the conversation
// in a file message (kind 15), sent like a chat message; a file received is fetched, checked against
// its digests and decrypted here, a picture decoded in a worker, never by the engine's own image
// decoders (files/opening.js). The server list is edited like the relay list and published
// (kind 10063). A profile picture is uploaded as it is (pictures are public) and its address kept.
import { isRoomKey } from '../../shared/conversation-key.js';
import { encryptFile, sha256Hex } from '../files/crypto.js';
import { createFileOpener } from '../files/opening.js';
import { createPictureDecoder } from '../files/pictures.js';
import {
  KIND_FILE,
  MAX_FILE_BYTES,
  algorithmText,
  cleanType,
  fetchableUrl,
  fileTags,
  readFileTags,
  unsupportedAlgorithm,
} from '../../shared/file-message.js';
import { newestByAuthor } from '../relays/replaceable.js';
import { KIND_SERVER_LIST, serversOf } from '../files/servers.js';
import { hex64 } from '../core/keys.js';
import { MAX_SERVERS } from '../files/servers.js';
import { uploadBlob } from '../files/upload.js';
import { expiryTag } from './messages.js';
import { isAudioType, voiceTags } from '../../shared/voice-note.js';

const TOO_LARGE = 'files larger than 25 MiB cannot be sent';
const PICTURE_TYPES = /^image\/(png|jpeg|gif|webp)$/;

// The width and height of an image, or null when it does not decode as one.
async function imageSize(blob) {
  if (typeof createImageBitmap !== 'function') return null;
  try {
    const bitmap = await createImageBitmap(blob);
    const dim = { width: bitmap.width, height: bitmap.height };
    bitmap.close?.();
    return dim.width > 0 && dim.height > 0 ? dim : null;
  } catch {
    return null;
  }
}

/**
 * @param {object} deps
 * @param {ReturnType<import('../files/servers.js').createServerSettings>} deps.servers
 * @param {boolean} deps.loopbackHttp  a test build: its file servers are plain http on this machine
 */
export function fileCommands({ sendRumor, servers, loopbackHttp, pictures = createPictureDecoder() }) {
  const uploads = new Map(); // uploadId -> AbortController
  const opener = createFileOpener({ pictures });

  // Uploads `bytes` to the first server of the user's list that takes it, in the list's order,
  // telling the page how far it got; a cancel ends the whole upload.
  async function upload(ctx, me, { bytes, sha256, type, uploadId }) {
    const [nostr, blossom] = await Promise.all([ctx.libs.nostr(), ctx.libs.blossom()]);
    const list = servers.listFor(me.pkHex);
    if (!list.length) throw new Error('no file server in the list');
    const controller = new AbortController();
    const id = uploadId === undefined || uploadId === null ? null : String(uploadId);
    if (id) uploads.set(id, controller);
    let failure;
    try {
      for (const server of list) {
        try {
          const done = await uploadBlob({
            server,
            bytes,
            sha256,
            type,
            blossom,
            now: ctx.now,
            signal: controller.signal,
            sign: async (draft) => nostr.finalizeEvent(draft, me.sk),
            onProgress: (sent, total) => id && ctx.emit('kestro-upload', { uploadId: id, sent, total }),
          });
          if (!fetchableUrl(done.url, { loopbackHttp })) throw new Error('the file server gave no address for the file');
          return done;
        } catch (e) {
          if (controller.signal.aborted) throw new Error('cancelled');
          failure ??= e;
        }
      }
      throw failure;
    } finally {
      if (id) uploads.delete(id);
    }
  }

  function serverList(pk) {
    return { ok: true, servers: servers.listFor(pk), max: MAX_SERVERS };
  }

  function changeServers(ctx, me, next) {
    servers.save(me.pkHex, next);
    servers.publishOwn(ctx).catch(() => {});
    return serverList(me.pkHex);
  }

  return {
    async sendFile(payload, ctx) {
      const me = ctx.signedIn();
      const file = payload.file;
      if (!(file instanceof Blob)) throw new Error('no file to send');
      if (file.size > MAX_FILE_BYTES) throw new Error(TOO_LARGE);
      if (!file.size) throw new Error('the file is empty');
      // A name that does not resolve fails before anything is uploaded.
      const to = String(payload.to ?? '');
      if (!isRoomKey(to)) await ctx.resolve(to);
      ctx.signedIn();
      const type = cleanType(file.type);
      const plain = new Uint8Array(await file.arrayBuffer());
      const sealed = await encryptFile(plain);
      const dim = type.startsWith('image/') ? await imageSize(file) : null;
      const done = await upload(ctx, me, { bytes: sealed.cipher, sha256: sealed.x, type: 'application/octet-stream', uploadId: payload.uploadId });
      ctx.signedIn();
      const tags = fileTags({ type, key: sealed.key, nonce: sealed.nonce, x: sealed.x, ox: sealed.ox, size: plain.byteLength, dim, name: file.name });
      // The timer counts from the moment the message goes out, not from when the upload began.
      if (isAudioType(type) && payload.voice) tags.push(...voiceTags(payload.voice));
      const expiry = expiryTag(ctx, payload.expiresIn);
      if (expiry) tags.push(expiry);
      return sendRumor(ctx, { to, kind: KIND_FILE, content: done.url, tags });
    },

    async cancelUpload(payload) {
      const controller = uploads.get(String(payload.uploadId ?? ''));
      controller?.abort();
      return { ok: true, cancelled: Boolean(controller) };
    },

    async openFile(payload, ctx) {
      ctx.signedIn();
      const algorithm = unsupportedAlgorithm(payload.tags);
      if (algorithm) throw new Error(algorithmText(algorithm));
      const file = readFileTags(payload.tags, payload.url);
      if (!file) throw new Error('the message does not say how to open the file');
      const fetchable = (url) => fetchableUrl(url, { loopbackHttp });
      file.fallbacks = file.fallbacks.filter(fetchable);
      // An address the rule refuses is never asked, whatever other addresses the message names.
      if (!fetchable(file.url)) {
        if (!file.fallbacks.length) throw new Error('the file is not at an https address');
        file.url = file.fallbacks.shift();
      }
      if (file.size !== null && file.size > MAX_FILE_BYTES) throw new Error('the file is too large');
      // A picture comes back scaled to the size it is shown at (its pixels are what the page holds).
      const maxSide = Math.min(4096, Math.max(16, Math.round(Number(payload.maxSide) || 1024)));
      // When no address serves it: the sender's own file servers (their kind 10063), by the blob's
      // hash (BUD-03), asked of the user's relays only.
      const sender = hex64(payload.senderPkHex);
      const elsewhere = async () => {
        if (!sender) return [];
        const found = await newestByAuthor(ctx, { kind: KIND_SERVER_LIST, authors: [sender], relays: ctx.relays, prefix: 'bs-' });
        return serversOf(found.get(sender), { loopbackHttp }).map((server) => server + file.x);
      };
      return opener.open(file, { maxSide, elsewhere });
    },

    async blossomList(_payload, ctx) {
      return serverList(ctx.signedIn().pkHex);
    },

    async blossomAdd(payload, ctx) {
      const me = ctx.signedIn();
      return changeServers(ctx, me, servers.added(me.pkHex, payload.url));
    },

    async blossomRemove(payload, ctx) {
      const me = ctx.signedIn();
      return changeServers(ctx, me, servers.removed(me.pkHex, String(payload.url ?? '')));
    },

    async uploadPicture(payload, ctx) {
      const me = ctx.signedIn();
      const file = payload.file;
      if (!(file instanceof Blob)) throw new Error('no picture to upload');
      const type = cleanType(file.type);
      if (!PICTURE_TYPES.test(type)) throw new Error('a picture is a PNG, JPEG, GIF or WebP image');
      if (file.size > MAX_FILE_BYTES) throw new Error('pictures larger than 25 MiB cannot be uploaded');
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (!(await imageSize(file))) throw new Error('that file is not a picture');
      const done = await upload(ctx, me, { bytes, sha256: await sha256Hex(bytes), type, uploadId: payload.uploadId });
      return { ok: true, url: done.url };
    },
  };
}
