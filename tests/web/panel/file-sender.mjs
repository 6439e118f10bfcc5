// Another Nostr client that sends files like the NIP-17 clients do: encrypts, uploads to a Blossom
// server, sends kind 15 in a gift wrap, and reads the file messages sent to it.
import { createCipheriv, createDecipheriv, createHash, randomBytes } from 'node:crypto';
import { finalizeEvent } from 'nostr-tools/pure';
import { unwrapEvent } from 'nostr-tools/nip59';
import { npubEncode } from 'nostr-tools/nip19';
import { uploadBlob } from 'blossom-client-sdk/actions/upload';
import { createUploadAuth } from 'blossom-client-sdk/auth';
import { relayUrls } from '../../support/config.mjs';
import { handWrap, newKey, nowS, publishRaw, queryRaw } from '../bridge/support.mjs';
import { startBlossom } from '../../support/services.mjs';
import { startPanelStack } from './support.mjs';

const [R1] = relayUrls;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The other client: encrypts and uploads like the NIP-17 clients do, sends kind 15 in a gift wrap,
// and reads what was sent to it.
export function fileSender(blossom) {
  const key = newKey();
  return {
    ...key,
    npub: npubEncode(key.pkHex),
    // `beforeSend` runs once the blob is on the server, before the message goes out.
    // `to` is one key, or every other member of a group.
    // `copies`: that many messages name the one uploaded file.
    // `extra`: more tags (a recording's duration and waveform).
    async sendFile(to, bytes, { type, name, dim, beforeSend, copies = 1, extra = [] }) {
      const members = [].concat(to);
      const fileKey = randomBytes(32);
      const nonce = randomBytes(16);
      const c = createCipheriv('aes-256-gcm', fileKey, nonce);
      const blob = Buffer.concat([c.update(bytes), c.final(), c.getAuthTag()]);
      const sign = async (draft) => finalizeEvent(draft, key.sk);
      const put = await uploadBlob(blossom.url, new Blob([blob]), { onAuth: (_server, hash) => createUploadAuth(sign, hash) });
      const tags = [
        ...members.map((pk) => ['p', pk]),
        ['file-type', type],
        ['encryption-algorithm', 'aes-gcm'],
        ['decryption-key', fileKey.toString('hex')],
        ['decryption-nonce', nonce.toString('hex')],
        ['x', sha(blob)],
        ['ox', sha(bytes)],
        ['size', String(bytes.length)],
        ...(dim ? [['dim', `${dim[0]}x${dim[1]}`]] : []),
        ['name', name],
        ...extra,
      ];
      await beforeSend?.({ x: sha(blob) });
      const wraps = [];
      for (let i = 0; i < copies; i++) wraps.push(...members.map((pk) => handWrap({ authorSk: key.sk, recipientPk: pk, kind: 15, content: put.url, tags, createdAt: nowS() - copies + 1 + i })));
      await publishRaw(R1, wraps);
      return { x: sha(blob), url: put.url };
    },
    async filesFrom(fromPk) {
      const wraps = await queryRaw(R1, { kinds: [1059], '#p': [key.pkHex] });
      return wraps.map((w) => unwrapEvent(w, key.sk)).filter((r) => r.kind === 15 && r.pubkey === fromPk);
    },
  };
}


/** The panel's loopback stack with the Blossom file server its build names; `env.blossom`. */
export async function startFilesStack() {
  const env = await startPanelStack();
  try {
    env.blossom = await startBlossom();
  } catch (e) {
    await env.stop();
    throw e;
  }
  const stopPanel = env.stop;
  env.stop = async () => {
    await env.blossom.stop();
    await stopPanel();
  };
  return env;
}

const tagOf = (tags, name) => tags.find((t) => t[0] === name)?.[1];

/**
 * What another client does with a file message it received: fetches the blob, checks its digest,
 * decrypts it and checks the file's digest; the file's bytes.
 */
export async function openSentFile(rumor) {
  const blob = Buffer.from(await (await fetch(rumor.content)).arrayBuffer());
  if (sha(blob) !== tagOf(rumor.tags, 'x')) throw new Error('the blob is not the one the message names');
  const key = Buffer.from(tagOf(rumor.tags, 'decryption-key'), 'hex');
  const d = createDecipheriv('aes-256-gcm', key, Buffer.from(tagOf(rumor.tags, 'decryption-nonce'), 'hex'));
  d.setAuthTag(blob.subarray(blob.length - 16));
  const bytes = Buffer.concat([d.update(blob.subarray(0, blob.length - 16)), d.final()]);
  const ox = tagOf(rumor.tags, 'ox');
  if (ox && sha(bytes) !== ox) throw new Error('the file is not the one the message names');
  return bytes;
}
